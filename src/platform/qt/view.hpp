// What the Qt front-end keeps per model window: the widgets that show it and
// the scale from dialog units to pixels. Internal to the front-end.
#pragma once

#include "platform/runtime/picture.hpp"
#include "platform/runtime/queue.hpp"
#include "platform/runtime/window.hpp"

#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QScrollBar>
#include <QString>
#include <QTableView>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

class QAction;
class QButtonGroup;
class QMainWindow;
class QMdiArea;
class QMdiSubWindow;
class QScrollBar;
class QStandardItemModel;

namespace qv::qt {

namespace rt = qv::rt;

// Dialog units of a font: x = average letter width / 4, y = height / 8.
struct Units {
    double x = 1, y = 1;
    static Units of(const QFont& f);
    int px(int du) const { return static_cast<int>(std::lround(du * x)); }
    int py(int du) const { return static_cast<int>(std::lround(du * y)); }
    int dx(int pixels) const { return static_cast<int>(std::lround(pixels / x)); }
    int dy(int pixels) const { return static_cast<int>(std::lround(pixels / y)); }
};

// The font a window asks for, with the old system font mapped to one we have.
QFont windowFont(const rt::Font& f);

// A table that never scrolls by itself: the program decides what a page holds.
class PageTable : public QTableView {
  public:
    explicit PageTable(bool page, QWidget* parent) : QTableView(parent), page_(page) {}
    // Sideways only: the columns may be wider than the list.
    void scrollTo(const QModelIndex& index, ScrollHint hint) override {
        int top = verticalScrollBar()->value();
        QTableView::scrollTo(index, hint);
        if (page_) verticalScrollBar()->setValue(top);
    }
    bool page() const { return page_; }
    int contentWidth(int column) const { return sizeHintForColumn(column); }

  private:
    bool page_;
};

struct ListParts {
    PageTable* table = nullptr;
    QScrollBar* bar = nullptr; // one-page lists only
    QStandardItemModel* model = nullptr;
    std::vector<rt::ListColumn> columns;
    const rt::Queue* queue = nullptr;
    std::uint64_t version = ~std::uint64_t{0};
    int rowHeight = 0;
    int thumb = 0; // the program's thumb, which every scroll action snaps back to
    int wheel = 0; // wheel delta not yet worth a notch
};

struct View {
    rt::Window* w = nullptr;
    QPointer<QWidget> top;      // what is taken off the screen when the window closes
    QWidget* content = nullptr; // the client area: controls are placed here
    QMdiSubWindow* sub = nullptr;
    QFont font;
    Units units;
    std::map<int, QWidget*> widgets;
    std::map<int, QAction*> toolActions; // the frame's toolbar buttons
    std::map<int, QAction*> menuActions; // frame menu items that stand as controls too
    std::map<int, ListParts> lists;
    std::map<int, QButtonGroup*> options;
    std::unique_ptr<QTimer> timer;
    int timerInterval = -1; // milliseconds; -1 = no timer
    bool answered = false;  // message boxes and popup menus
    bool painted = false;   // once since it opened: its thread may start work

    // The frame
    QMainWindow* main = nullptr;
    QMdiArea* mdi = nullptr;
};

// The widget that stands for a window's client area; its size hint is the
// window's designed size so that sub-windows and dialogs open at that size.
class Content : public QWidget {
  public:
    using QWidget::QWidget;
    QSize hint;
    QSize sizeHint() const override { return hint; }
};

// Takes Ctrl+F4 from a child's window menu: the frame closes its active child.
void leaveKeysToFrame(QMdiSubWindow* sub);

// A toolbar or button image by its file name: a theme icon, else a drawn one.
QIcon iconFor(std::string_view file);

inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Text of a value as a control shows it: by its picture, else as it is.
std::string showValue(const rt::Var& v, const std::string& picture);

} // namespace qv::qt
