// The browse procedure: a window with one list on the list engine, driven by
// the popup menu, the list's hot keys and the frame toolbar, calling the
// table's record form to insert, change and delete.
#include "browse/actions.hpp"

#include "common/instances.hpp"
#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "common/toolbar.hpp"
#include "list/window_events.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/runtime/runtime.hpp"

#include <stdexcept>

namespace qv::browse {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
using dict::request::Select;

rt::Table& table(std::string_view label) {
    rt::Table* t = dict::tables().byLabel(label);
    if (!t) throw std::logic_error("no table " + std::string(label));
    return *t;
}

class Browse : public common::Procedure {
public:
    explicit Browse(const Instance& in)
        : in_(in), n_(controlsOf(in)), primary_(table(in.primary)), view_(viewDecl()) {}
    ~Browse() {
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
    rt::Table& primary_;
    rt::View view_;
    std::optional<list::Engine> list_;
    std::optional<ListActions> actions_;
    common::Resizer resizer_;
    bool initialised_ = false;
    int toolbarMode_ = 0;

    list::Engine& list() { return *list_; }
    bool selectMode() const { return requestAtEntry == Select; }

    rt::ViewDecl viewDecl() const {
        rt::ViewDecl d{&primary_, {}, {}};
        for (const auto* part : {&in_.shown, &in_.extra})
            for (std::string_view f : *part) d.shows.push_back(f);
        return d;
    }

    list::ListSetup setup() {
        list::ListSetup s{.window = &win(), .list = n_.list, .sheet = n_.sheet, .view = &view_,
                          .sqlFilter = in_.sqlFilter, .tableName = in_.tableName,
                          .rowButtons = {n_.change, n_.erase}, .selectMode = selectMode(),
                          .popup = [this] { actions_->popupMenu(); }};
        // Sort order k is tab k + 1, and the first tab the last sort order.
        for (std::size_t t = 1; t <= in_.tabs.size(); ++t) {
            const Tab& tab = in_.tabs[t % in_.tabs.size()];
            s.orders.push_back({tab.key, tab.filter, tab.locator});
        }
        for (std::string_view f : in_.shown) s.shown.push_back({&primary_, f});
        for (std::string_view f : in_.extra) s.extra.push_back({&primary_, f});
        return s;
    }

    void prepare() {
        for (std::string_view t : in_.tables) tables.use(table(t));
        rt::Window& w = load(common::windowId(in_.procedure));
        list_.emplace(setup());
        actions_.emplace(ListOwner{.window = &w, .list = &*list_, .primary = &primary_,
                                   .view = &view_, .form = in_.form, .n = n_,
                                   .selectMode = selectMode(), .request = &request,
                                   .response = &response, .requestAtEntry = requestAtEntry});
        w.open();
        w.minWidth = w.at.w;
        w.minHeight = w.at.h;
        common::AttachResizer(resizer_, 2);
        list().AddRows = 1;
        list().RowCount = 0;
        if (in_.select() && !selectMode()) {
            w.hide(n_.select);
            w.disable(n_.select);
        }
        for (int k : {key::MouseLeft2, key::CtrlEnter, key::Delete, key::Insert})
            w.alert(n_.list, k);
    }

    void loop() {
        rt::Window& w = win();
        while (w.accept()) {
            if (windowEvent()) continue;
            if (toolbarMode_ == 2) {
                claimToolbar();
                if (int b = w.accepted(); tb::isButton(b)) {
                    actions_->toolbarButton(b);
                    continue;
                }
            }
            fieldEvent();
        }
    }

    bool windowEvent() {
        return list::windowEvent(win(), list(), resizer_, initialised_, [this] { claimToolbar(); });
    }

    void fieldEvent() {
        rt::Window& w = win();
        int f = w.field(), e = w.event();
        if (f == n_.list) return actions_->listEvent(e);
        if (f == n_.sheet) {
            if (e == ev::Accepted || e == ev::NewSelection || e == ev::TabChanging ||
                e == ev::Selected)
                list().RefreshList();
            return;
        }
        if (e == ev::Accepted) actions_->button(f);
    }

    void claimToolbar() {
        actions_->claimToolbar();
        toolbarMode_ = 2;
    }
};

} // namespace

std::function<void()> procedure(std::string_view name) {
    const Instance* in = instance(name);
    if (!in) return {};
    return [in] {
        Browse b(*in);
        b.run();
    };
}

} // namespace qv::browse
