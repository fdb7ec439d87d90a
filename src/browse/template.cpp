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

namespace ev = rt::ev;
namespace key = rt::key;
using dict::request::Select;

class Browse final : public list::ListWindow {
public:
    explicit Browse(const Instance& in) : Browse(in, controlsOf(in), common::table(in.primary)) {}

private:
    Browse(const Instance& in, Controls n, rt::Table& primary)
        : ListWindow(
              {.procedure = in.procedure, .tables = in.tables, .list = n.list, .sheet = n.sheet},
              viewDecl(in, primary)),
          in_(in), n_(n), primary_(primary) {}

    const Instance& in_;
    const Controls n_;
    rt::Table& primary_;
    std::optional<ListActions> actions_;

    bool selectMode() const { return requestAtEntry == Select; }

    static rt::ViewDecl viewDecl(const Instance& in, rt::Table& primary) {
        rt::ViewDecl d{&primary, {}, {}};
        for (const auto* part : {&in.shown, &in.extra})
            for (std::string_view f : *part) d.shows.push_back(f);
        return d;
    }

    list::ListSetup listSetup() override {
        list::ListSetup s{.window = &win(), .list = n_.list, .sheet = n_.sheet, .view = &view_,
                          .orders = list::ordersOf(in_.tabs), .sqlFilter = in_.sqlFilter,
                          .tableName = in_.tableName, .rowButtons = {n_.change, n_.erase},
                          .selectMode = selectMode(), .popup = [this] { actions_->popupMenu(); }};
        for (std::string_view f : in_.shown) s.shown.push_back({&primary_, f});
        for (std::string_view f : in_.extra) s.extra.push_back({&primary_, f});
        return s;
    }

    void opened() override {
        rt::Window& w = win();
        actions_.emplace(ListOwner{.window = &w, .list = &list(), .primary = &primary_,
                                   .view = &view_, .form = in_.form, .n = n_,
                                   .selectMode = selectMode(), .request = &request,
                                   .response = &response, .requestAtEntry = requestAtEntry});
        if (in_.select() && !selectMode()) {
            w.hide(n_.select);
            w.disable(n_.select);
        }
        for (int k : {key::MouseLeft2, key::CtrlEnter, key::Delete, key::Insert})
            w.alert(n_.list, k);
    }

    void claimForList() override { actions_->claimToolbar(); }
    void toolbarButton(int b) override { actions_->toolbarButton(b); }
    void listEvent(int e) override { actions_->listEvent(e); }
    void controlEvent(int f, int e) override {
        if (e == ev::Accepted) actions_->button(f);
    }
};

} // namespace

std::function<void()> procedure(std::string_view name) {
    return common::procedureOf<Browse>(instance(name));
}

} // namespace qv::browse
