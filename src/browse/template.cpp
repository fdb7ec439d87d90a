// The browse procedure: a window with one list on the list engine, driven by
// the popup menu, the list's hot keys and the frame toolbar, calling the
// table's record form to insert, change and delete.
#include "browse/actions.hpp"

#include "common/instances.hpp"
#include "dictionary/dictionary.hpp"
#include "list/list_window.hpp"
#include "platform/runtime/runtime.hpp"

namespace qv::browse {

namespace {

namespace key = rt::key;
using dict::request::Select;

// Feeds one instance row to the list window through its hooks and leaves the reaction to buttons
// and keys to ListActions.
class Browse final : public list::ListWindow {
public:
    // The controls and the table are worked out first because the base class needs them before
    // this class's own members exist.
    explicit Browse(const Instance& in) : Browse(in, controlsOf(in), common::table(in.primary)) {}

private:
    Browse(const Instance& in, Controls n, rt::Table& primary)
        : ListWindow({.procedure = in.procedure, .tables = in.tables, .n = n,
                      .orders = list::ordersOf(in.tabs), .tableName = in.tableName},
                     viewDecl(in, primary)),
          in_(in), n_(n), primary_(primary) {}

    const Instance& in_;
    const Controls n_;
    rt::Table& primary_;
    // Empty until opened() fills it; the hooks below use it unchecked, so none of them may run
    // earlier.
    std::optional<ListActions> actions_;

    bool selectMode() const { return requestAtEntry == Select; }

    // Static because it runs for the base constructor's argument, when no member can be read yet.
    static rt::ViewDecl viewDecl(const Instance& in, rt::Table& primary) {
        rt::ViewDecl d{&primary, {}, {}};
        for (const auto* part : {&in.shown, &in.extra})
            for (std::string_view f : *part) d.shows.push_back(f);
        return d;
    }

    void setUp(list::ListSetup& s) override {
        s.sqlFilter = in_.sqlFilter;
        s.rowButtons = {n_.change, n_.erase};
        s.selectMode = selectMode();
        for (std::string_view f : in_.shown) s.shown.push_back({&primary_, f});
        for (std::string_view f : in_.extra) s.extra.push_back({&primary_, f});
    }

    void opened() override {
        rt::Window& w = win();
        // Request and response are passed by address, so what ListActions writes is the browse's
        // own result.
        actions_.emplace(ListOwner{.window = &w, .list = &list(), .primary = &primary_,
                                   .view = &view_, .form = in_.form, .n = n_,
                                   .selectMode = selectMode(), .request = &request,
                                   .response = &response, .requestAtEntry = requestAtEntry});
        // Disabling matters as well as hiding: ListActions tests the disabled flag before it
        // accepts Select.
        if (in_.select() && !selectMode()) {
            w.hide(n_.select);
            w.disable(n_.select);
        }
        // These are the keys listKey() tests for; a new hot key must be added in both places.
        for (int k : {key::MouseLeft2, key::CtrlEnter, key::Delete, key::Insert})
            w.alert(n_.list, k);
    }

    void claimForList() override { actions_->claimToolbar(); }
    void toolbarButton(int b) override { actions_->toolbarButton(b); }
    void listKey() override { actions_->listKey(); }
    void popupMenu() override { actions_->popupMenu(); }
    void button(int f) override { actions_->button(f); }
};

} // namespace

// An unknown name gives an empty function, to be tested before it is called.
std::function<void()> procedure(std::string_view name) {
    return common::procedureOf<Browse>(instance(name));
}

} // namespace qv::browse
