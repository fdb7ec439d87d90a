// The view browse procedure: a window with one read-only list over a joined
// view on the list engine, driven by its scroll events, the sheet's tabs, the
// locator of the default order and the frame toolbar. It calls no form and
// changes no record; the line under the list shows the SQL behind the page.
#include "views/view_browse.hpp"

#include "common/instances.hpp"
#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "common/toolbar.hpp"
#include "list/window_events.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/runtime/runtime.hpp"
#include "views/joined_views.hpp"

#include <stdexcept>

namespace qv::views {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;

rt::Table& table(std::string_view label) {
    rt::Table* t = dict::tables().byLabel(label);
    if (!t) throw std::logic_error("no table " + std::string(label));
    return *t;
}

class ViewBrowse : public common::Procedure {
public:
    explicit ViewBrowse(const Instance& in) : in_(in), n_(controlsOf(in)), view_(viewDecl()) {}
    ~ViewBrowse() {
        // The row queue goes before the window does.
        if (hasWindow())
            if (rt::Control* l = win().control(n_.list)) l->queue = nullptr;
    }

    void run() {
        guard([&] {
            prepare();
            loop();
        });
        if (hasWindow()) tb::release(win());
    }

private:
    const Instance& in_;
    const Controls n_;
    rt::View view_;
    std::optional<list::Engine> list_;
    common::Resizer resizer_;
    bool initialised_ = false;
    int toolbarMode_ = 0;
    const std::string popupText_; // a view browse offers nothing on the right button

    list::Engine& list() { return *list_; }

    // The join options in force when the window opens serve it until it
    // closes: its pages never change their SQL half-way, and two windows of
    // one view opened under different options can be compared side by side.
    rt::ViewDecl viewDecl() const {
        rt::ViewDecl d = views::viewDecl(joinedView(in_.procedure));
        d.options = dict::globals().driverOptions.trimmed();
        return d;
    }

    static list::RowField rowField(std::string_view name) {
        rt::Table* t = tableOfField(name);
        if (!t) throw std::logic_error("no table holds " + std::string(name));
        return {t, name};
    }

    list::ListSetup setup() {
        list::ListSetup s{.window = &win(), .list = n_.list, .sheet = n_.sheet, .view = &view_,
                          .tableName = in_.tableName, .popup = [this] { popupMenu(); }};
        // Sort order k is tab k + 1, and the first tab the last sort order.
        for (std::size_t t = 1; t <= in_.tabs.size(); ++t) {
            const Tab& tab = in_.tabs[t % in_.tabs.size()];
            s.orders.push_back({tab.key, {}, tab.locator});
        }
        for (std::string_view f : in_.shown) s.shown.push_back(rowField(f));
        for (std::string_view f : in_.extra) s.extra.push_back(rowField(f));
        return s;
    }

    void prepare() {
        for (std::string_view t : in_.tables) tables.use(table(t));
        rt::Window& w = load(common::windowId(in_.procedure));
        list_.emplace(setup());
        w.open();
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        common::AttachResizer(resizer_, 2);
        list().AddRows = 1;
        list().RowCount = 0;
        w.alert(n_.list, key::MouseLeft2);
    }

    void loop() {
        rt::Window& w = win();
        while (w.accept()) {
            if (!windowEvent()) {
                if (toolbarMode_ == 2) claimToolbar();
                if (int b = w.accepted(); toolbarMode_ == 2 && tb::isButton(b))
                    tb::navigate(w, n_.list, b); // the others do nothing in a view browse
                else
                    fieldEvent();
            }
            showSql();
        }
    }

    bool windowEvent() {
        return list::windowEvent(win(), list(), resizer_, initialised_, [this] { claimToolbar(); });
    }

    void fieldEvent() {
        rt::Window& w = win();
        int f = w.field(), e = w.event();
        if (f == n_.list) {
            switch (e) {
            case ev::NewSelection: list().HandleNewSelection(); break;
            case ev::ScrollUp:
            case ev::ScrollDown:
            case ev::PageUp:
            case ev::PageDown:
            case ev::ScrollTop:
            case ev::ScrollBottom: list().HandleScroll(e); break;
            case ev::AlertKey: listKey(); break;
            case ev::ScrollDrag: list().HandleThumbDrag(); break;
            default: break;
            }
            return;
        }
        if (f == n_.sheet) {
            if (e == ev::Accepted || e == ev::NewSelection || e == ev::TabChanging ||
                e == ev::Selected)
                list().RefreshList();
            return;
        }
        if (e != ev::Accepted) return;
        if (f == n_.sql) {
            // Text the user typed into the line: it shows the SQL again.
            w.setText(n_.sql, sqlLine(view_.sent()));
            return;
        }
        const rt::Control* c = w.control(f);
        if ((f != n_.close && f != n_.help) || !c || c->disabled) return;
        list().RereadHighlighted();
        if (f == n_.close) {
            response = dict::response::Cancelled;
            w.post(ev::CloseWindow);
        }
    }

    void claimToolbar() {
        // Buttons that do nothing here are not left enabled by the window before.
        static constexpr tb::Follows idle[] = {
            {tb::Insert, 0}, {tb::Change, 0}, {tb::Delete, 0}, {tb::Select, 0}};
        tb::claimForList(win(), n_.help, idle);
        toolbarMode_ = 2;
    }

    void popupMenu() {
        if (list().RowCount > 0) rt::runtime().popup(popupText_); // whatever it returns
    }

    void listKey() {
        int code = rt::runtime().keyCode();
        bool defaultOrder = list().SortOrder == in_.tabs.size();
        if (list().RowCount > 0 && code != key::MouseLeft2 && defaultOrder) list().Locate();
        list().PostSelectionEvent();
    }

    // The line under the list follows the statement the view sent last.
    void showSql() {
        rt::Window& w = win();
        rt::Control* c = w.control(n_.sql);
        if (!c) return;
        rt::SentSql sent = view_.sent();
        std::string line = sqlLine(sent);
        if (line == c->text) return;
        c->tip = sqlTip(sent);
        w.setText(n_.sql, std::move(line));
    }
};

} // namespace

std::function<void()> procedure(std::string_view name) {
    const Instance* in = instance(name);
    if (!in) return {};
    return [in] {
        ViewBrowse b(*in);
        b.run();
    };
}

} // namespace qv::views
