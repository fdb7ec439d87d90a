#include "list/list_window.hpp"

#include "common/instances.hpp"
#include "common/toolbar.hpp"
#include "list/window_events.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv::list {

namespace ev = rt::ev;
namespace tb = common::toolbar;

ListWindow::ListWindow(WindowSetup setup, rt::ViewDecl view)
    : view_(std::move(view)), setup_(setup) {}

ListWindow::~ListWindow() {
    // The row queue goes before the window does.
    if (hasWindow())
        if (rt::Control* l = win().control(setup_.list)) l->queue = nullptr;
}

void ListWindow::run() {
    guard([&] {
        prepare();
        loop();
    });
    if (hasWindow()) tb::release(win());
}

void ListWindow::prepare() {
    for (std::string_view t : setup_.tables) tables.use(common::table(t));
    rt::Window& w = load(common::windowId(setup_.procedure));
    list_.emplace(listSetup());
    w.open();
    w.minWidth = w.at.w;
    w.minHeight = w.at.h;
    common::AttachResizer(resizer_, 2);
    list().AddRows = 1;
    list().RowCount = 0;
    opened();
}

void ListWindow::loop() {
    rt::Window& w = win();
    while (w.accept()) {
        if (!windowEvent()) {
            if (toolbarMode_ == 2) claimToolbar();
            if (int b = w.accepted(); toolbarMode_ == 2 && tb::isButton(b))
                toolbarButton(b);
            else
                fieldEvent();
        }
        afterEvent();
    }
}

bool ListWindow::windowEvent() {
    return list::windowEvent(win(), list(), resizer_, initialised_, [this] { claimToolbar(); });
}

void ListWindow::fieldEvent() {
    rt::Window& w = win();
    int f = w.field(), e = w.event();
    if (f == setup_.list) return listEvent(e);
    if (f == setup_.sheet) {
        if (e == ev::Accepted || e == ev::NewSelection || e == ev::TabChanging || e == ev::Selected)
            list().RefreshList();
        return;
    }
    controlEvent(f, e);
}

void ListWindow::claimToolbar() {
    claimForList();
    toolbarMode_ = 2;
}

} // namespace qv::list
