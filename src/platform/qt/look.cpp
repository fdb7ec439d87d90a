// Fonts, dialog units, value texts and icons of the Qt front-end.
#include "platform/qt/frontend.hpp"
#include "platform/qt/view.hpp"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPolygon>

#include <stdexcept>
#include <string>

namespace qv::qt {

Units Units::of(const QFont& f) {
    // The average width the way dialog units have always measured it: over
    // the 52 letters, rounded to whole pixels (the font's own average is the
    // average over all its glyphs and comes out a pixel narrower).
    QFontMetrics fm(f);
    int letters = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    int average = (letters / 26 + 1) / 2;
    return {average / 4.0, fm.height() / 8.0};
}

QFont windowFont(const rt::Font& f) {
    // The old system font is not here; DejaVu Sans 9 pt comes closest in size.
    if (rt::equalsNoCase(f.name, "MS Sans Serif") || f.name.empty())
        return QFont(QStringLiteral("DejaVu Sans"), 9);
    return QFont(QString::fromUtf8(f.name.data(), static_cast<qsizetype>(f.name.size())),
                 f.points > 0 ? f.points : 9);
}

std::string showValue(const rt::Var& v, const std::string& picture) {
    if (!v) return {};
    if (!picture.empty()) {
        try {
            return rt::Picture::parse(picture).format(v);
        } catch (const std::invalid_argument&) {
            // An unknown picture shows the plain value.
        }
    }
    return rt::isText(v.type) ? v.trimmed() : std::to_string(v.number());
}

namespace {

struct IconRow {
    std::string_view file;  // the name the window definitions use
    const char* theme;      // freedesktop icon name; null: always drawn
    std::string_view glyph; // what the drawn image shows
};

// The images of buttons are drawn, never the theme's: a button tells by its
// image whether it works, and the theme's images differ so in lightness
// that its dark ones still looked enabled when dimmed, its pale arrows
// disabled when they were not.
// clang-format off
constexpr IconRow iconRows[] = {
    {"VCRFIRST.ICO", nullptr, "first"},
    {"VCRPRIOR.ICO", nullptr, "prior"},
    {"VCRUP.ICO", nullptr, "up"},
    {"FIND.ICO", nullptr, "find"},
    {"VCRDOWN.ICO", nullptr, "down"},
    {"VCRNEXT.ICO", nullptr, "next"},
    {"VCRLAST.ICO", nullptr, "last"},
    {"MARK.ICO", nullptr, "\u2713"},
    {"INSERT.ICO", nullptr, "+"},
    {"EDIT.ICO", nullptr, "E"},
    {"DELETE.ICO", nullptr, "\u00d7"},
    {"DITTO.ICO", nullptr, "\""},
    {"HELP.ICO", nullptr, "?"},
    {"CONNECT.ICO", nullptr, "program"},
};
// clang-format on

// data/quorvane.svg, two tables joined, drawn: Qt here has no SVG renderer.
QPixmap drawnProgram(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x40, 0x6f));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
    QColor left(0x5b, 0x8f, 0xd6, 217), right(0x9c, 0xc3, 0xf0, 217); // 85% opaque
    p.setBrush(left);
    p.drawEllipse(QPointF(24, 32), 15, 15);
    p.setBrush(right);
    p.drawEllipse(QPointF(40, 32), 15, 15);
    QPainterPath a, b; // the overlap: the joined rows
    a.addEllipse(QPointF(24, 32), 15, 15);
    b.addEllipse(QPointF(40, 32), 15, 15);
    p.setBrush(Qt::white);
    p.drawPath(a.intersected(b));
    return pm;
}

QPixmap drawn(std::string_view glyph, const QColor& ink) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    const QPolygon left{QPoint(12, 2), QPoint(12, 14), QPoint(4, 8)};
    const QPolygon right{QPoint(4, 2), QPoint(4, 14), QPoint(12, 8)};
    if (glyph == "first") {
        p.drawRect(2, 2, 2, 12);
        p.drawPolygon(left.translated(2, 0));
    } else if (glyph == "prior") {
        p.drawPolygon(left);
    } else if (glyph == "up") {
        p.drawPolygon(QPolygon{QPoint(2, 12), QPoint(14, 12), QPoint(8, 4)});
    } else if (glyph == "down") {
        p.drawPolygon(QPolygon{QPoint(2, 4), QPoint(14, 4), QPoint(8, 12)});
    } else if (glyph == "next") {
        p.drawPolygon(right);
    } else if (glyph == "last") {
        p.drawPolygon(right.translated(-2, 0));
        p.drawRect(12, 2, 2, 12);
    } else if (glyph == "find") { // a magnifying glass
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ink, 2));
        p.drawEllipse(QPointF(6.5, 6.5), 4, 4);
        p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 10), QPointF(14, 14));
    } else {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(pm.rect(), Qt::AlignCenter,
                   QString::fromUtf8(glyph.data(), static_cast<qsizetype>(glyph.size())));
    }
    return pm;
}

// Its own dimmed image, whatever the style would make of the normal one.
QIcon drawnIcon(std::string_view glyph) {
    if (glyph == "program") return programIcon();
    QIcon icon;
    icon.addPixmap(drawn(glyph, QColor(32, 64, 128)), QIcon::Normal);
    icon.addPixmap(drawn(glyph, QColor(176, 176, 176)), QIcon::Disabled);
    return icon;
}

} // namespace

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 22, 32, 48, 64})
        icon.addPixmap(drawnProgram(size));
    return icon;
}

QIcon iconFor(std::string_view file) {
    if (file.empty()) return {};
    // Outside a desktop session Qt knows no icon theme; the freedesktop one
    // Debian installs is the natural fallback before the drawn glyphs.
    if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor")
        QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    for (const IconRow& r : iconRows)
        if (rt::equalsNoCase(r.file, file))
            return r.theme ? QIcon::fromTheme(QString::fromLatin1(r.theme), drawnIcon(r.glyph))
                           : drawnIcon(r.glyph);
    return drawnIcon(file.substr(0, 1));
}

} // namespace qv::qt
