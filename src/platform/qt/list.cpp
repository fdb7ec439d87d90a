// List controls. A one-page list shows exactly the rows of its queue and
// never scrolls by itself: every scroll the user asks for (keys at the edges,
// page keys, the wheel, the scroll bar) becomes the program's scroll event,
// and the scroll bar's thumb snaps back to where the program put it. Lists
// that scroll horizontally and lists of dialogs hold their whole queue.
#include "platform/qt/frontend.hpp"
#include "platform/qt/view.hpp"

#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv::qt {

using rt::runtime;
namespace ev = rt::ev;
namespace key = rt::key;

namespace {

Qt::Alignment alignment(rt::Align a) {
    switch (a) {
    case rt::Align::Right:
    case rt::Align::Decimal:
        return Qt::AlignRight | Qt::AlignVCenter;
    case rt::Align::Center:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

bool alerted(const rt::Control& c, int code) {
    return std::find(c.alertKeys.begin(), c.alertKeys.end(), code) != c.alertKeys.end();
}

void selectRow(ListParts& lp, int row) {
    QItemSelectionModel* sel = lp.table->selectionModel();
    if (row >= 0 && row < lp.model->rowCount())
        sel->setCurrentIndex(lp.model->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        sel->clear();
}

// What a column needs in the font in use: its whole header, and room for
// as many characters as its picture shows (digits for numbers, letters of
// average width for texts). The designed widths were made for another font
// and cut headers ("Countr") while giving number columns room to spare.
int neededWidth(const View& v, const ListParts& lp, int column) {
    const rt::ListColumn& col = lp.columns[static_cast<std::size_t>(column)];
    int header = lp.table->horizontalHeader()->isHidden()
                     ? 0
                     : lp.table->horizontalHeader()->sectionSizeHint(column);
    int cell = v.units.px(col.width);
    try {
        rt::Picture pic = rt::Picture::parse(col.picture);
        QFontMetrics fm(lp.table->font());
        int text = pic.kind == rt::Picture::Kind::Number
                       ? fm.horizontalAdvance(QString(pic.width, QLatin1Char('0')))
                       : v.units.px(4 * pic.width);
        int margin =
            2 *
            (lp.table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, lp.table) + 1);
        cell = text + margin;
    } catch (const std::invalid_argument&) {
        // No picture: the designed width.
    }
    return std::max(header, cell);
}

// Each column of a one-page list as wide as it needs; the list scrolls
// sideways when they are wider together than the list, and the last one
// takes what room is left.
void fitColumns(const View& v, ListParts& lp) {
    for (int i = 0; i < static_cast<int>(lp.columns.size()); ++i)
        lp.table->setColumnWidth(i, neededWidth(v, lp, i));
}

int columnsWidth(const ListParts& lp) {
    int total = 0;
    for (int i = 0; i < static_cast<int>(lp.columns.size()); ++i)
        total += lp.table->horizontalHeader()->sectionSize(i);
    return total;
}

} // namespace

QWidget* FrontEnd::createList(View& v, rt::Control& c) {
    ListParts& lp = v.lists[c.number];
    try {
        lp.columns = rt::parseListFormat(c.format);
    } catch (const std::invalid_argument&) {
        lp.columns.clear();
    }
    if (lp.columns.empty()) lp.columns.push_back({});
    bool scrolls = c.hscroll || std::any_of(lp.columns.begin(), lp.columns.end(),
                                            [](auto& col) { return col.scrollWidth > 0; });
    bool page = !scrolls && v.w->kind() != rt::WindowKind::Dialog;

    auto* box = new QWidget(v.content);
    auto* table = new PageTable(page, box);
    lp.table = table;
    lp.model = new QStandardItemModel(0, static_cast<int>(lp.columns.size()), table);
    table->setModel(lp.model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setWordWrap(false);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    lp.rowHeight = QFontMetrics(v.font).height() + 2;
    table->verticalHeader()->setMinimumSectionSize(1);
    table->verticalHeader()->setDefaultSectionSize(lp.rowHeight);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    bool headers = false;
    for (std::size_t i = 0; i < lp.columns.size(); ++i) {
        const rt::ListColumn& col = lp.columns[i];
        auto* head = new QStandardItem(QString::fromStdString(col.header));
        head->setTextAlignment(alignment(col.headerAlign));
        lp.model->setHorizontalHeaderItem(static_cast<int>(i), head);
        table->setColumnWidth(static_cast<int>(i), v.units.px(col.width));
        headers = headers || !col.header.empty();
    }
    if (!headers) table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(page);
    table->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (page) {
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        table->setAutoScroll(false);
        // The program's thumb: 0 to 100, set by the program, never moved by Qt.
        auto* bar = new QScrollBar(Qt::Vertical, box);
        bar->setRange(0, 100);
        bar->setSingleStep(1);
        bar->setPageStep(10);
        bar->setTracking(false);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setContextMenuPolicy(Qt::NoContextMenu); // its "Scroll here" would bypass the actions
        lp.bar = bar;
        rt::Window* win = v.w;
        connect(bar, &QScrollBar::actionTriggered, this, [this, win, n = c.number](int action) {
            View* lv = view(win);
            rt::Control* ctl = win->control(n);
            if (lv && ctl && !updating_) scrollAction(*lv, *ctl, action);
        });
        tag(bar, v, c.number);
    }
    tag(table, v, c.number);
    tag(table->viewport(), v, c.number);

    rt::Window* win = v.w;
    connect(table->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, win, n = c.number](const QModelIndex& current) {
                View* lv = view(win);
                rt::Control* ctl = win->control(n);
                if (updating_ || !lv || !ctl) return;
                ctl->selected = current.isValid() ? current.row() + 1 : 0;
                userPost(*lv, ev::NewSelection, n);
            });
    // A screen reader selects a row without moving the current one: the
    // program hears of it as of a click on the row. Looked at once the
    // current row has followed, which a click moves right after this.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this, win, n = c.number] {
                if (updating_) return;
                QMetaObject::invokeMethod(
                    this, [this, win, n] { selectedFromOutside(win, n); }, Qt::QueuedConnection);
            });
    return box;
}

void FrontEnd::selectedFromOutside(rt::Window* win, int n) {
    View* lv = view(win);
    rt::Control* ctl = lv ? win->control(n) : nullptr;
    if (!lv || !ctl || !lv->lists.count(n)) return;
    ListParts& parts = lv->lists[n];
    QModelIndexList rows = parts.table->selectionModel()->selectedRows();
    if (rows.size() != 1 || rows.front().row() + 1 == ctl->selected) return;
    int row = rows.front().row();
    {
        Guard g(*this);
        selectRow(parts, row);
    }
    ctl->selected = row + 1;
    userPost(*lv, ev::NewSelection, n);
}

void FrontEnd::layoutList(View& v, rt::Control& c) {
    ListParts& lp = v.lists[c.number];
    QWidget* box = v.widgets[c.number];
    QSize s = box->size();
    int barWidth = lp.bar && c.vscroll ? lp.bar->sizeHint().width() : 0;
    lp.table->setGeometry(0, 0, s.width() - barWidth, s.height());
    if (lp.bar) {
        lp.bar->setGeometry(s.width() - barWidth, 0, barWidth, s.height());
        lp.bar->setVisible(c.vscroll);
    }
    // The rows that really fit: the viewport is what the frame and header leave.
    QHeaderView* head = lp.table->horizontalHeader();
    int header = head->isHidden() ? 0 : std::max(head->minimumHeight(), head->sizeHint().height());
    int room = s.height() - 2 * lp.table->frameWidth() - header;
    if (lp.table->page()) {
        // Whether the columns scroll sideways decides the rows that fit: the
        // scroll bar takes a row's room or more.
        QHeaderView* h = lp.table->horizontalHeader();
        h->setStretchLastSection(false);
        fitColumns(v, lp);
        bool sideways = columnsWidth(lp) > s.width() - barWidth - 2 * lp.table->frameWidth();
        lp.table->setHorizontalScrollBarPolicy(sideways ? Qt::ScrollBarAlwaysOn
                                                        : Qt::ScrollBarAlwaysOff);
        h->setStretchLastSection(!sideways);
        if (sideways) room -= lp.table->horizontalScrollBar()->sizeHint().height();
    }
    c.itemCapacity = std::max(1, room / lp.rowHeight);
}

void FrontEnd::refreshList(View& v, rt::Control& c) {
    ListParts& lp = v.lists[c.number];
    if (lp.queue != c.queue || (c.queue && c.queue->version() != lp.version)) {
        lp.queue = c.queue;
        lp.version = c.queue ? c.queue->version() : 0;
        lp.model->setRowCount(0);
        if (const rt::Queue* q = c.queue) {
            const rt::Layout& layout = q->layout();
            std::size_t columns = std::min(lp.columns.size(), layout.count());
            for (std::size_t pos = 1; pos <= q->count(); ++pos) {
                // A copy: Var writes through its pointer, and the row is the queue's.
                std::vector<std::byte> row(q->at(pos), q->at(pos) + layout.size());
                QList<QStandardItem*> items;
                for (std::size_t i = 0; i < columns; ++i) {
                    rt::Var value = rt::Var::of(row.data(), layout[i]);
                    auto* item = new QStandardItem(
                        QString::fromStdString(showValue(value, lp.columns[i].picture)));
                    item->setTextAlignment(alignment(lp.columns[i].align));
                    items.push_back(item);
                }
                lp.model->appendRow(items);
            }
        }
        for (std::size_t i = 0; i < lp.columns.size(); ++i)
            if (lp.columns[i].scrollWidth > 0) {
                int col = static_cast<int>(i);
                lp.table->setColumnWidth(
                    col, std::max(v.units.px(lp.columns[i].width), lp.table->contentWidth(col)));
            }
    }
    if (lp.table->currentIndex().row() != c.selected - 1 ||
        lp.table->selectionModel()->selectedRows().size() != (c.selected > 0 ? 1 : 0))
        selectRow(lp, c.selected - 1);
    if (lp.bar) {
        lp.thumb = std::clamp(c.thumb, 0, 100);
        lp.bar->setValue(lp.thumb);
    }
}

bool FrontEnd::listKey(View& v, rt::Control& c, int code, char ch) {
    ListParts& lp = v.lists[c.number];
    if (lp.bar) {
        int row = lp.table->currentIndex().row(), rows = lp.model->rowCount();
        int event = 0;
        switch (code) {
        case key::Up:
            event = row <= 0 ? ev::ScrollUp : 0;
            break;
        case key::Down:
            event = rows == 0 || row >= rows - 1 ? ev::ScrollDown : 0;
            break;
        case key::PgUp:
            event = ev::PageUp;
            break;
        case key::PgDn:
            event = ev::PageDown;
            break;
        case key::Home: // a one-page list has no columns to go home in: the first page
        case key::Ctrl + key::Home:
            event = ev::ScrollTop;
            break;
        case key::End:
        case key::Ctrl + key::End:
            event = ev::ScrollBottom;
            break;
        default:
            break;
        }
        if (event) {
            userPost(v, event, c.number);
            return true;
        }
    }
    if (ch) { // a character for the list's locator
        userPost(v, v.w->def().alertEvent, c.number);
        return true;
    }
    return false;
}

bool FrontEnd::listMouse(View& v, rt::Control& c, QObject* o, QEvent* e) {
    ListParts& lp = v.lists[c.number];
    if (e->type() == QEvent::Wheel) {
        if (!lp.bar) return false; // a whole-queue list scrolls itself
        lp.wheel += static_cast<QWheelEvent*>(e)->angleDelta().y();
        for (; lp.wheel >= 120; lp.wheel -= 120)
            userPost(v, ev::ScrollUp, c.number);
        for (; lp.wheel <= -120; lp.wheel += 120)
            userPost(v, ev::ScrollDown, c.number);
        return true;
    }
    if (o != lp.table->viewport()) return false;
    auto* m = static_cast<QMouseEvent*>(e);
    bool onRow = lp.table->indexAt(m->position().toPoint()).isValid();
    // Left clicks below the last row would take the highlight off the row the
    // program set; they do nothing, as a double click there does.
    if (m->button() == Qt::LeftButton && !onRow) return true;
    if (e->type() == QEvent::MouseButtonDblClick && m->button() == Qt::LeftButton) {
        runtime().setKey(key::MouseLeft2);
        userPost(v, alerted(c, key::MouseLeft2) ? v.w->def().alertEvent : ev::Accepted, c.number);
        return true;
    }
    if (e->type() != QEvent::MouseButtonPress) return false;
    if (m->button() == Qt::RightButton) {
        int row = lp.table->indexAt(m->position().toPoint()).row();
        if (row >= 0) {
            c.selected = row + 1;
            Guard g(*this);
            selectRow(lp, row);
        }
        lp.table->setFocus();
        runtime().setKey(key::MouseRight);
        userPost(v, ev::NewSelection, c.number);
        return true;
    }
    if (m->button() == Qt::LeftButton) runtime().setKey(key::MouseLeft);
    return false;
}

void FrontEnd::scrollAction(View& v, rt::Control& c, int action) {
    ListParts& lp = v.lists[c.number];
    int event = 0;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        event = ev::ScrollDown;
        break;
    case QAbstractSlider::SliderSingleStepSub:
        event = ev::ScrollUp;
        break;
    case QAbstractSlider::SliderPageStepAdd:
        event = ev::PageDown;
        break;
    case QAbstractSlider::SliderPageStepSub:
        event = ev::PageUp;
        break;
    case QAbstractSlider::SliderToMinimum:
        event = ev::ScrollTop;
        break;
    case QAbstractSlider::SliderToMaximum:
        event = ev::ScrollBottom;
        break;
    case QAbstractSlider::SliderMove:
        if (lp.bar->isSliderDown()) return; // still dragging: the thumb follows the mouse
        // Released: the program reads where the thumb was dropped.
        c.thumb = lp.bar->sliderPosition();
        event = ev::ScrollDrag;
        break;
    default:
        return;
    }
    lp.bar->setSliderPosition(lp.thumb); // undone: the value Qt applies next is the program's
    userPost(v, event, c.number);
}

} // namespace qv::qt
