// Controls of a window: created once when it opens, placed in dialog units
// and refreshed from the model whenever the program redisplays them.
#include "platform/qt/frontend.hpp"
#include "platform/qt/view.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>

namespace qv::qt {

namespace ev = rt::ev;
using rt::ControlType;

namespace {

// "&Name" without its access-key marks, for labels that have no buddy.
QString plain(std::string_view s) {
    QString t = qs(s);
    t.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    t.remove(QLatin1Char('&'));
    t.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return t;
}

bool sameValue(const rt::Var& v, std::string_view value) {
    if (!v) return false;
    return rt::isText(v.type) ? rt::compareTrimmed(v.text(), value) == 0
                              : v.number() == rt::parseNumber(value);
}

// A radio's value; without one, its place among its option's radios.
std::string radioValue(const rt::Window& w, const rt::Control& radio) {
    if (!radio.value.empty()) return radio.value;
    int n = 0;
    for (auto& [k, c] : w.controls())
        if (c.type == ControlType::Radio && c.parent == radio.parent && k <= radio.number) ++n;
    return std::to_string(n);
}

bool focusable(ControlType t) {
    switch (t) {
    case ControlType::Entry:
    case ControlType::Combo:
    case ControlType::Spin:
    case ControlType::Text:
    case ControlType::List:
    case ControlType::Button:
    case ControlType::Check:
    case ControlType::Radio:
        return true;
    default:
        return false;
    }
}

} // namespace

// Why an entry refused what was typed: a tip at the entry, and the frame's
// status line, which stays readable after the tip has gone.
void FrontEnd::tellRefusal(View& v, int control, const std::string& why) {
    QWidget* edit = v.widgets[control];
    if (!edit || why.empty()) return;
    edit->setToolTip(qs(why)); // until the program shows the entry again
    // Once the focus has come back: a tip goes away at the next focus change.
    QMetaObject::invokeMethod(
        this,
        [at = QPointer<QWidget>(edit), text = qs(why)] {
            if (at && at->isVisible())
                QToolTip::showText(at->mapToGlobal(QPoint(0, at->height())), text, at);
        },
        Qt::QueuedConnection);
    if (QMainWindow* main = frameWindow()) main->statusBar()->showMessage(qs(why), 10000);
}

// A click that a window whose thread is busy elsewhere does not take: the
// widget shows the model again, as if never clicked.
void FrontEnd::refuseClick(View& v, int control) {
    v.w->input(ev::Accepted, control); // dropped, with its beep
    Guard g(*this);
    for (auto& [n, each] : v.w->controls())
        refreshControl(v, each);
}

void FrontEnd::createControls(View& v) {
    rt::Window& w = *v.w;
    for (auto& [n, c] : w.controls())
        createControl(v, c);
    for (auto& [n, c] : w.controls()) {
        if (c.type == ControlType::Tab) {
            if (auto* sheet = qobject_cast<QTabWidget*>(v.widgets[c.parent]))
                sheet->addTab(new QWidget, qs(c.text));
        } else if (c.type == ControlType::Prompt) {
            // A prompt's access key moves the focus to the control after it;
            // a prompt with none of its own ("ID 2:" over a key part the form
            // does not edit) names nothing, not the next prompt's entry.
            auto next = w.controls().upper_bound(n);
            while (next != w.controls().end() && !focusable(next->second.type) &&
                   next->second.type != ControlType::Prompt &&
                   next->second.type != ControlType::String)
                ++next;
            if (next != w.controls().end() && focusable(next->second.type))
                if (auto* label = qobject_cast<QLabel*>(v.widgets[n])) {
                    auto l = v.lists.find(next->first);
                    QWidget* buddy = l != v.lists.end() ? l->second.table : v.widgets[next->first];
                    label->setBuddy(buddy);
                    // A screen reader names the control by its prompt.
                    if (buddy && buddy->accessibleName().isEmpty())
                        buddy->setAccessibleName(
                            QString(qs(c.text))
                                .remove(QRegularExpression(QStringLiteral("&(?!&)"))));
                }
        }
    }
    // Sheets and groups are backgrounds: whatever stands on them stays clickable.
    for (ControlType back : {ControlType::Group, ControlType::Option, ControlType::Sheet})
        for (auto& [n, c] : w.controls())
            if (c.type == back && v.widgets.count(n)) v.widgets[n]->lower();
    for (auto& [n, c] : w.controls())
        refreshControl(v, c);
}

void FrontEnd::commitEntries(View& v) {
    for (auto& [n, widget] : v.widgets)
        if (auto* edit = qobject_cast<QLineEdit*>(widget); edit && edit->isModified())
            Q_EMIT edit->editingFinished();
}

void FrontEnd::createControl(View& v, rt::Control& c) {
    QWidget* parent = v.content;
    rt::Window* win = v.w;
    const int number = c.number;
    QWidget* widget = nullptr;
    switch (c.type) {
    case ControlType::Prompt:
    case ControlType::String: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        // A text placed at the window's very edge keeps off the border.
        if (c.at.x == 0) label->setIndent(v.units.px(3));
        widget = label;
        break;
    }
    case ControlType::Line: {
        auto* line = new QFrame(parent);
        line->setFrameShape(c.at.w >= c.at.h ? QFrame::HLine : QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        widget = line;
        break;
    }
    case ControlType::Entry:
    case ControlType::Combo:
    case ControlType::Spin:
    case ControlType::Text: {
        auto* edit = new QLineEdit(parent);
        edit->setReadOnly(c.readOnly);
        if (c.readOnly)
            // A screen reader's editable-text calls pass by read-only: the model's text comes back.
            connect(edit, &QLineEdit::textChanged, this, [this, win, number] {
                View* rv = view(win);
                if (!rv || updating_) return;
                if (rt::Control* ctl = win->control(number)) refreshControl(*rv, *ctl);
            });
        if (!c.picture.empty()) {
            try {
                rt::Picture pic = rt::Picture::parse(c.picture);
                if (pic.width > 0) edit->setMaxLength(pic.width);
                if (pic.kind == rt::Picture::Kind::Number)
                    edit->setValidator(new QRegularExpressionValidator(
                        QRegularExpression(pic.leadingMinus ? QStringLiteral(" *-?[0-9]*")
                                                            : QStringLiteral(" *[0-9]*")),
                        edit));
            } catch (const std::invalid_argument&) {
                // No limit for a picture the runtime does not know.
            }
        }
        // Text set from outside, by a screen reader say, is the user's as
        // much as typed text is; set while the entry has no focus, nothing
        // would hand it over later, so it is handed over at once. (Typing
        // leaves the entry modified already, and is handed over when done.)
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            // A read-only line's text is the program's, never handed over.
            if (updating_ || edit->isReadOnly() || edit->isModified()) return;
            edit->setModified(true);
            if (!edit->hasFocus()) Q_EMIT edit->editingFinished();
        });
        connect(edit, &QLineEdit::editingFinished, this, [this, win, number, edit] {
            // Only what the user changed is handed over, and only once.
            View* entryView = view(win);
            rt::Control* ctl = win->control(number);
            if (updating_ || !entryView || !ctl || edit->isReadOnly() || !edit->isModified())
                return;
            if (win->blocked()) return; // the text waits in the entry; nothing is taken late
            win->setFocusFromUser(number);
            if (win->enter(number, edit->text().toStdString())) {
                edit->setModified(false);
                return;
            }
            // Refused where it was typed: the focus stays, so the user's next
            // keys mend the text instead of landing in the next field (but
            // another window the user went to keeps the focus it got).
            QWidget* now = QApplication::focusWidget();
            if (!now || now == edit || entryView->content->isAncestorOf(now)) edit->setFocus();
            edit->selectAll();
            tellRefusal(*entryView, number, ctl->refusal);
        });
        // A key the entry does not take (a letter in a number) is told too.
        if (edit->validator())
            connect(edit, &QLineEdit::inputRejected, this, [this, win, number] {
                View* entryView = view(win);
                rt::Control* ctl = win->control(number);
                if (updating_ || !entryView || !ctl || win->blocked()) return;
                QApplication::beep();
                tellRefusal(*entryView, number,
                            rt::Picture::parse(ctl->picture)
                                .refusal("x", ctl->var ? ctl->var.type : rt::FieldType::String));
            });
        widget = edit;
        break;
    }
    case ControlType::Button: {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        // However it is pressed (its mnemonic or a screen reader leave the
        // focus where it was), what was typed into an entry is taken first.
        connect(b, &QPushButton::clicked, this, [this, win, number] {
            if (View* bv = view(win); bv && !updating_) {
                commitEntries(*bv);
                if (view(win)) userPost(*bv, ev::Accepted, number);
            }
        });
        widget = b;
        break;
    }
    case ControlType::Check: {
        auto* box = new QCheckBox(parent);
        // toggled, not clicked: a screen reader's Toggle emits no click.
        connect(box, &QCheckBox::toggled, this, [this, win, number](bool on) {
            View* bv = view(win);
            rt::Control* ctl = win->control(number);
            if (updating_ || !bv || !ctl) return;
            if (win->blocked()) return refuseClick(*bv, number);
            if (ctl->var) ctl->var.setText(on ? ctl->trueValue : ctl->falseValue);
            userPost(*bv, ev::Accepted, number);
        });
        widget = box;
        break;
    }
    case ControlType::Option:
    case ControlType::Group:
        widget = new QGroupBox(parent);
        break;
    case ControlType::Radio: {
        auto* radio = new QRadioButton(parent);
        QButtonGroup*& group = v.options[c.parent];
        if (!group) group = new QButtonGroup(parent);
        group->addButton(radio);
        const int option = c.parent;
        connect(radio, &QRadioButton::toggled, this, [this, win, number, option](bool on) {
            View* bv = view(win);
            if (!on) return; // the one that was chosen before
            rt::Control* ctl = win->control(number);
            rt::Control* opt = win->control(option);
            if (updating_ || !bv || !ctl || !opt) return;
            if (win->blocked()) return refuseClick(*bv, number);
            if (opt->var) opt->var.setText(radioValue(*win, *ctl));
            userPost(*bv, ev::Accepted, option);
        });
        widget = radio;
        break;
    }
    case ControlType::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setTextVisible(false); // the window says the percentage in its own words
        widget = bar;
        break;
    }
    case ControlType::Sheet: {
        auto* sheet = new QTabWidget(parent);
        connect(sheet, &QTabWidget::currentChanged, this, [this, win, number](int index) {
            View* sv = view(win);
            rt::Control* ctl = win->control(number);
            if (updating_ || !sv || !ctl || index < 0) return;
            if (win->blocked()) return refuseClick(*sv, number);
            win->post(ev::TabChanging, number);
            ctl->choice = index + 1;
            win->post(ev::NewSelection, number);
            Guard g(*this); // what stands on the tabs follows the choice at once
            for (auto& [n, each] : win->controls())
                refreshControl(*sv, each);
        });
        widget = sheet;
        break;
    }
    case ControlType::List:
        widget = createList(v, c);
        break;
    default:
        return; // tabs live in their sheet; menus and images show nothing here
    }
    tag(widget, v, number);
    v.widgets[number] = widget;
}

bool FrontEnd::shownInModel(const rt::Window& w, const rt::Control& c) const {
    const rt::Control* at = &c;
    for (int depth = 0; at && depth < 16; ++depth) {
        if (at->hidden) return false;
        const rt::Control* parent = at->parent ? w.control(at->parent) : nullptr;
        if (parent && parent->type == ControlType::Tab) {
            std::vector<int> tabs = w.tabsOf(parent->parent);
            auto pos = std::find(tabs.begin(), tabs.end(), parent->number);
            const rt::Control* sheet = w.control(parent->parent);
            if (sheet && pos != tabs.end() && pos - tabs.begin() + 1 != sheet->choice) return false;
        }
        at = parent;
    }
    return true;
}

bool FrontEnd::enabledInModel(const rt::Window& w, const rt::Control& c) const {
    const rt::Control* at = &c;
    for (int depth = 0; at && depth < 16; ++depth) {
        if (at->disabled) return false;
        at = at->parent ? w.control(at->parent) : nullptr;
    }
    return true;
}

// The sheet a control stands on: the one its tab belongs to, else the shown
// sheet drawn around it (a browse's list lies on its sheet without a tab).
const rt::Control* FrontEnd::sheetOf(const rt::Window& w, const rt::Control& c) const {
    const rt::Control* at = &c;
    for (int depth = 0; at && depth < 16; ++depth) {
        if (at->type == ControlType::Sheet) return at;
        at = at->parent ? w.control(at->parent) : nullptr;
    }
    auto inside = [](const rt::Rect& in, const rt::Rect& out) {
        return in.x >= out.x && in.y >= out.y && in.x + in.w <= out.x + out.w &&
               in.y + in.h <= out.y + out.h;
    };
    for (auto& [n, s] : w.controls())
        if (s.type == ControlType::Sheet && shownInModel(w, s) && inside(c.at, s.at)) return &s;
    return nullptr;
}

// Ctrl+Tab and Ctrl+Shift+Tab: the next or previous tab that can be chosen,
// round the end; the sheet reports the change as a click on the tab would.
bool FrontEnd::stepTab(View& v, const rt::Control& from, int direction) {
    const rt::Control* sheet = sheetOf(*v.w, from);
    auto* tabs = sheet ? qobject_cast<QTabWidget*>(v.widgets[sheet->number]) : nullptr;
    if (!tabs || !enabledInModel(*v.w, *sheet) || tabs->count() < 2) return false;
    int n = tabs->count(), index = tabs->currentIndex();
    for (int step = 1; step < n; ++step) {
        int next = ((index + direction * step) % n + n) % n;
        if (tabs->isTabEnabled(next) && tabs->isTabVisible(next)) {
            tabs->setCurrentIndex(next);
            break;
        }
    }
    return true;
}

void FrontEnd::placeControl(View& v, rt::Control& c) {
    QWidget* widget = v.widgets[c.number];
    const Units& u = v.units;
    int x = c.at.x == rt::DefaultPos ? 0 : c.at.x, y = c.at.y == rt::DefaultPos ? 0 : c.at.y;
    QRect r(u.px(x), u.py(y), u.px(c.at.w), u.py(c.at.h));
    if (c.at.w <= 0 || c.at.h <= 0) { // the size of its text
        QSize hint = widget->sizeHint();
        if (c.at.w <= 0) r.setWidth(hint.width());
        if (c.at.h <= 0) r.setHeight(hint.height());
    }
    widget->setGeometry(r);
    if (c.type == ControlType::List) layoutList(v, c);
}

void FrontEnd::refreshOption(View& v, int option) {
    rt::Window& w = *v.w;
    const rt::Control* opt = w.control(option);
    auto g = v.options.find(option);
    if (!opt || g == v.options.end()) return;
    // An exclusive group cannot show "none chosen"; a value no radio has is possible.
    g->second->setExclusive(false);
    for (auto& [n, c] : w.controls())
        if (c.type == ControlType::Radio && c.parent == option)
            if (auto* r = qobject_cast<QRadioButton*>(v.widgets[n]))
                r->setChecked(sameValue(opt->var, radioValue(w, c)));
    g->second->setExclusive(true);
}

void FrontEnd::refreshControl(View& v, rt::Control& c) {
    rt::Window& w = *v.w;
    if (c.type == ControlType::Tab) {
        auto* sheet = qobject_cast<QTabWidget*>(v.widgets[c.parent]);
        std::vector<int> tabs = w.tabsOf(c.parent);
        auto pos = std::find(tabs.begin(), tabs.end(), c.number);
        if (!sheet || pos == tabs.end()) return;
        int index = static_cast<int>(pos - tabs.begin());
        sheet->setTabText(index, qs(c.text));
        sheet->setTabVisible(index, !c.hidden);
        sheet->setTabEnabled(index, !c.disabled);
        return;
    }
    auto it = v.widgets.find(c.number);
    if (it == v.widgets.end()) return;
    QWidget* widget = it->second;
    std::string shown = c.var ? showValue(c.var, c.picture) : c.text;
    switch (c.type) {
    case ControlType::Prompt: {
        auto* label = static_cast<QLabel*>(widget);
        label->setText(label->buddy() ? qs(c.text) : plain(c.text));
        break;
    }
    case ControlType::String:
        static_cast<QLabel*>(widget)->setText(qs(shown));
        break;
    case ControlType::Entry:
    case ControlType::Combo:
    case ControlType::Spin:
    case ControlType::Text:
        if (auto* edit = static_cast<QLineEdit*>(widget); c.showsRefused()) {
            // Refused text stays on show, selected, until the user mends it.
            if (edit->text() != qs(*c.refused)) edit->setText(qs(*c.refused));
            edit->setModified(true);
            edit->selectAll();
        } else if (edit->text() != qs(shown)) {
            edit->setText(qs(shown));
            edit->setModified(false);
            if (c.readOnly) edit->setCursorPosition(0); // a long line shows its start
        }
        break;
    case ControlType::Button: {
        auto* b = static_cast<QPushButton*>(widget);
        b->setText(qs(c.text));
        if (!c.icon.empty() && b->property("qvIcon").toString() != qs(c.icon)) {
            b->setIcon(iconFor(c.icon));
            b->setProperty("qvIcon", qs(c.icon));
        }
        break;
    }
    case ControlType::Check: {
        auto* box = static_cast<QCheckBox*>(widget);
        box->setText(qs(c.text));
        box->setChecked(sameValue(c.var, c.trueValue));
        break;
    }
    case ControlType::Option:
    case ControlType::Group:
        static_cast<QGroupBox*>(widget)->setTitle(qs(c.text));
        if (c.type == ControlType::Option) refreshOption(v, c.number);
        break;
    case ControlType::Radio:
        static_cast<QRadioButton*>(widget)->setText(qs(c.text));
        refreshOption(v, c.parent);
        break;
    case ControlType::Progress:
        static_cast<QProgressBar*>(widget)->setValue(static_cast<int>(
            std::clamp<std::int64_t>(c.var ? c.var.number() : c.progress, 0, 100)));
        break;
    case ControlType::Sheet: {
        auto* sheet = static_cast<QTabWidget*>(widget);
        if (c.choice >= 1 && c.choice <= sheet->count()) sheet->setCurrentIndex(c.choice - 1);
        break;
    }
    case ControlType::List:
        refreshList(v, c);
        break;
    default:
        break;
    }
    widget->setToolTip(qs(c.showsRefused() ? c.refusal : c.tip));
    placeControl(v, c);
    widget->setVisible(shownInModel(w, c));
    widget->setEnabled(enabledInModel(w, c));
}

} // namespace qv::qt
