// The view browse procedure: a window with one read-only list over a joined
// view on the list engine, driven by its scroll events, the sheet's tabs, the
// locator of the default order and the frame toolbar. It calls no form and
// changes no record.
#include "views/view_browse.hpp"

#include "common/instances.hpp"
#include "common/toolbar.hpp"
#include "dictionary/dictionary.hpp"
#include "list/list_window.hpp"
#include "platform/runtime/runtime.hpp"
#include "views/joined_views.hpp"

#include <stdexcept>

namespace qv::views {

namespace {

namespace key = rt::key;
namespace tb = common::toolbar;

class ViewBrowse final : public list::ListWindow {
public:
    explicit ViewBrowse(const Instance& in)
        : ListWindow({.procedure = in.procedure, .tables = in.tables, .n = controlsOf(in),
                      .orders = list::ordersOf(in.tabs), .tableName = in.tableName},
                     viewDecl(in)),
          in_(in) {}

private:
    const Instance& in_;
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

    void setUp(list::ListSetup& s) override {
        for (std::string_view f : in_.shown) s.shown.push_back(rowField(f));
        for (std::string_view f : in_.extra) s.extra.push_back(rowField(f));
    }

    void opened() override { win().alert(controls().list, key::MouseLeft2); }

    void claimForList() override {
        // Buttons that do nothing here are not left enabled by the window before.
        static constexpr tb::Follows idle[] = {
            {tb::Insert, 0}, {tb::Change, 0}, {tb::Delete, 0}, {tb::Select, 0}};
        tb::claimForList(win(), controls().help, idle);
    }

    // The others do nothing in a view browse.
    void toolbarButton(int b) override { tb::navigate(win(), controls().list, b); }

    void popupMenu() override {
        if (list().RowCount > 0) rt::runtime().popup(popupText_); // whatever it returns
    }

    void listKey() override {
        int code = rt::runtime().keyCode();
        bool defaultOrder = list().SortOrder == in_.tabs.size();
        if (list().RowCount > 0 && code != key::MouseLeft2 && defaultOrder) list().Locate();
        list().PostSelectionEvent();
    }
};

} // namespace

std::function<void()> procedure(std::string_view name) {
    return common::procedureOf<ViewBrowse>(instance(name));
}

} // namespace qv::views
