/*
 * Runs a window that holds one engine-driven list, from loading to closing. run() prepares the
 * window and the engine, then loops over events: the shared window handling sees each one first,
 * and what it leaves goes to a toolbar button, the list, the sheet or another control. That
 * handling claims the toolbar through a callback, after which toolbarMode_ stays 2 and the loop
 * claims it again before each event it passes on. The engine exists only after setUp() has
 * returned, so setUp() must not call list().
 */
#include "list/list_window.hpp"

#include "common/instances.hpp"
#include "common/toolbar.hpp"
#include "list/window_events.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv::list {

namespace ev = rt::ev;
namespace tb = common::toolbar;

ListWindow::ListWindow(WindowSetup setup, rt::ViewDecl view)
    : view_(std::move(view)), setup_(std::move(setup)) {}

ListWindow::~ListWindow() {
    // The row queue goes before the window does.
    if (hasWindow())
        if (rt::Control* l = win().control(setup_.n.list)) l->queue = nullptr;
}

void ListWindow::run() {
    guard([&] {
        prepare();
        loop();
    });
    // Release stands outside the guarded steps and asks hasWindow() first, because prepare() opens
    // the tables before there is a window.
    if (hasWindow()) tb::release(win());
}

void ListWindow::prepare() {
    for (std::string_view t : setup_.tables) tables.use(common::table(t));
    rt::Window& w = load(common::windowId(setup_.procedure));
    const Controls& n = setup_.n;
    ListSetup s{.window = &w, .list = n.list, .sheet = n.sheet, .view = &view_,
                .orders = setup_.orders, .tableName = setup_.tableName,
                .popup = [this] { popupMenu(); }, .sqlLine = n.sql};
    // The owner fills in s before the engine is built from it; s is moved away on the next line.
    setUp(s);
    list_.emplace(std::move(s));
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
        if (windowEvent()) continue;
        if (toolbarMode_ == 2) claimToolbar();
        if (int b = w.accepted(); toolbarMode_ == 2 && tb::isButton(b))
            toolbarButton(b);
        else
            fieldEvent();
    }
}

bool ListWindow::windowEvent() {
    return list::windowEvent(win(), list(), resizer_, initialised_, [this] { claimToolbar(); });
}

void ListWindow::fieldEvent() {
    rt::Window& w = win();
    int f = w.field(), e = w.event();
    if (f == setup_.n.list) return list::listEvent(list(), e, [this] { listKey(); });
    if (f == setup_.n.sheet) {
        if (e == ev::Accepted || e == ev::NewSelection || e == ev::TabChanging || e == ev::Selected)
            list().RefreshList();
        return;
    }
    controlEvent(f, e);
}

void ListWindow::controlEvent(int f, int e) {
    rt::Window& w = win();
    const Controls& n = setup_.n;
    if (e != ev::Accepted || !f) return;
    // The line is read-only; should text reach it all the same, it shows the SQL again.
    if (f == n.sql) return list().ShowSql();
    if (f != n.close && f != n.help) return button(f);
    const rt::Control* c = w.control(f);
    // Close and Help do nothing while disabled; other buttons have already gone to button()
    // without this test.
    if (!c || c->disabled) return;
    list().RereadHighlighted();
    if (f == n.close) {
        response = dict::response::Cancelled;
        w.post(ev::CloseWindow);
    }
}

void ListWindow::claimToolbar() {
    claimForList();
    toolbarMode_ = 2;
}

} // namespace qv::list
