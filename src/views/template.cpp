// The view browse procedure: a window with one read-only list over a joined
// view on the list engine, driven by its scroll events, the sheet's tabs, the
// locator of the default order and the frame toolbar. It calls no form and
// changes no record; the line under the list shows the SQL behind the page.
#include "views/view_browse.hpp"

#include "common/instances.hpp"
#include "common/toolbar.hpp"
#include "dictionary/dictionary.hpp"
#include "list/list_window.hpp"
#include "list/window_events.hpp"
#include "platform/runtime/runtime.hpp"
#include "views/joined_views.hpp"

#include <stdexcept>

namespace qv::views {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;

class ViewBrowse final : public list::ListWindow {
public:
    explicit ViewBrowse(const Instance& in) : ViewBrowse(in, controlsOf(in)) {}

private:
    ViewBrowse(const Instance& in, Controls n)
        : ListWindow(
              {.procedure = in.procedure, .tables = in.tables, .list = n.list, .sheet = n.sheet},
              viewDecl(in)),
          in_(in), n_(n) {}

    const Instance& in_;
    const Controls n_;
    const std::string popupText_; // a view browse offers nothing on the right button

    // The join options in force when the window opens serve it until it
    // closes: its pages never change their SQL half-way, and two windows of
    // one view opened under different options can be compared side by side.
    static rt::ViewDecl viewDecl(const Instance& in) {
        rt::ViewDecl d = views::viewDecl(joinedView(in.procedure));
        d.options = dict::globals().driverOptions.trimmed();
        return d;
    }

    static list::RowField rowField(std::string_view name) {
        rt::Table* t = tableOfField(name);
        if (!t) throw std::logic_error("no table holds " + std::string(name));
        return {t, name};
    }

    list::ListSetup listSetup() override {
        list::ListSetup s{.window = &win(), .list = n_.list, .sheet = n_.sheet, .view = &view_,
                          .orders = list::ordersOf(in_.tabs), .tableName = in_.tableName,
                          .popup = [this] { popupMenu(); }};
        for (std::string_view f : in_.shown) s.shown.push_back(rowField(f));
        for (std::string_view f : in_.extra) s.extra.push_back(rowField(f));
        return s;
    }

    void opened() override { win().alert(n_.list, key::MouseLeft2); }

    void claimForList() override {
        // Buttons that do nothing here are not left enabled by the window before.
        static constexpr tb::Follows idle[] = {
            {tb::Insert, 0}, {tb::Change, 0}, {tb::Delete, 0}, {tb::Select, 0}};
        tb::claimForList(win(), n_.help, idle);
    }

    // The others do nothing in a view browse.
    void toolbarButton(int b) override { tb::navigate(win(), n_.list, b); }

    void listEvent(int e) override { list::listEvent(list(), e, [this] { listKey(); }); }

    void controlEvent(int f, int e) override {
        rt::Window& w = win();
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

    void afterEvent() override { showSql(); }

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
    return common::procedureOf<ViewBrowse>(instance(name));
}

} // namespace qv::views
