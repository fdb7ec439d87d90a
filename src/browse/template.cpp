// The browse procedure: a window with one list on the list engine, driven by
// the popup menu, the list's hot keys and the frame toolbar, calling the
// table's record form to insert, change and delete.
#include "browse/browse.hpp"

#include "common/procedure.hpp"
#include "common/rescode.hpp"
#include "common/toolbar.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/runtime/runtime.hpp"

#include <stdexcept>

namespace qv::browse {

namespace {

namespace ev = rt::ev;
namespace key = rt::key;
namespace tb = common::toolbar;
using dict::request::Insert;
using dict::request::Change;
using dict::request::Delete;
using dict::request::Select;
using dict::response::Cancelled;
using dict::response::Completed;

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
                          .popup = [this] { popupMenu(); }};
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
        rt::Window& w = load(upper(in_.procedure) + "$QUICKWINDOW");
        list_.emplace(setup());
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

    static std::string upper(std::string_view s) { return rt::upper(s); }

    void loop() {
        rt::Window& w = win();
        while (w.accept()) {
            if (windowEvent()) continue;
            if (toolbarMode_ == 2) {
                claimToolbar();
                if (int b = w.accepted(); tb::isButton(b)) {
                    toolbarButton(b);
                    continue;
                }
            }
            fieldEvent();
        }
    }

    bool windowEvent() {
        rt::Window& w = win();
        switch (w.event()) {
        case ev::CloseDown:
            common::ReleaseResizer(resizer_);
            return true;
        case ev::OpenWindow:
            claimToolbar();
            if (!initialised_) {
                list().RefreshList();
                initialised_ = true;
            }
            w.select(n_.list);
            return true;
        case ev::GainFocus:
            // The toolbar follows the window the user came back to.
            claimToolbar();
            list().ForceRefresh = 1;
            list().RefreshList();
            initialised_ = true;
            return true;
        case ev::Sized:
            common::ResizeControls(resizer_);
            list().ForceRefresh = 1;
            list().RefreshList();
            return true;
        case ev::Rejected:
            rt::runtime().beep(150, 16);
            w.display(w.field());
            w.select(w.field());
            return true;
        default:
            return false;
        }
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
        if (e != ev::Accepted || !f) return;
        const rt::Control* c = w.control(f);
        bool button = f == n_.select || f == n_.insert || f == n_.change || f == n_.erase ||
                      f == n_.close || f == n_.help;
        if (!button || !c || c->disabled) return; // an empty list has no record to change
        list().RereadHighlighted();
        if (f == n_.select || f == n_.close) {
            response = f == n_.select ? Completed : Cancelled;
            w.post(ev::CloseWindow);
        } else if (f != n_.help) {
            edit(f == n_.insert ? Insert : f == n_.change ? Change : Delete);
        }
    }

    // ------------------------------------------------------------ the toolbar

    void claimToolbar() {
        rt::Window& w = win();
        auto disabled = [&](int control) {
            const rt::Control* c = control ? w.control(control) : nullptr;
            return !c || c->disabled;
        };
        for (int b = tb::Bottom; b <= tb::Locate; ++b) tb::setDisabled(b, false);
        tb::setDisabled(tb::Help, disabled(n_.help));
        tb::setDisabled(tb::Select, disabled(n_.select));
        tb::setDisabled(tb::Insert, disabled(n_.insert));
        tb::setDisabled(tb::Change, disabled(n_.change));
        tb::setDisabled(tb::Delete, disabled(n_.erase));
        tb::setDisabled(tb::History, true);
        toolbarMode_ = 2;
        static constexpr std::pair<int, std::string_view> tips[] = {
            {tb::Down, "Go to the Next Record"},  {tb::Bottom, "Go to the Last Page"},
            {tb::Top, "Go to the First Page"},    {tb::PageDown, "Go to the Next Page"},
            {tb::PageUp, "Go to the Prior Page"}, {tb::Up, "Go to the Prior Record"},
            {tb::Insert, "Insert a new Record"}};
        for (auto [b, tip] : tips) tb::setTip(b, tip);
        tb::redisplay();
    }

    void toolbarButton(int b) {
        rt::Window& w = win();
        static constexpr std::pair<int, int> moves[] = {
            {tb::Bottom, ev::ScrollBottom}, {tb::Top, ev::ScrollTop},  {tb::PageDown, ev::PageDown},
            {tb::PageUp, ev::PageUp},       {tb::Down, ev::ScrollDown}, {tb::Up, ev::ScrollUp},
            {tb::Locate, ev::Locate}};
        for (auto [button, event] : moves)
            if (b == button) return w.post(event, n_.list);
        if (b == tb::Help) return rt::runtime().setKey(key::F1); // help is the system's
        if (b == tb::Select) {
            const rt::Control* s = n_.select ? w.control(n_.select) : nullptr;
            if (!s || s->disabled) return;
            list().RereadHighlighted();
            response = Completed;
            return w.post(ev::CloseDown);
        }
        if (b == tb::Insert || b == tb::Change || b == tb::Delete) {
            tb::setDisabled(tb::Change, !w.control(n_.change) || w.control(n_.change)->disabled);
            tb::setDisabled(tb::Delete, !w.control(n_.erase) || w.control(n_.erase)->disabled);
            int target = b == tb::Insert ? n_.insert : b == tb::Change ? n_.change : n_.erase;
            w.post(ev::Accepted, target);
        }
    }

    // ------------------------------------------------------------ menu and keys

    void popupMenu() {
        bool rows = list().RowCount > 0;
        std::string text;
        if (in_.select()) text = rows && selectMode() ? "&Select" : "~&Select";
        std::string edit = rows ? "&Insert|&Change|&Delete" : "&Insert|~&Change|~&Delete";
        text = text.empty() ? edit : edit + "|-|" + text;
        // Items by number, separators not counted: Insert, Change, Delete, Select.
        const int targets[] = {n_.insert, n_.change, n_.erase, n_.select};
        int chosen = rt::runtime().popup(text);
        if (chosen >= 1 && chosen <= 4 && targets[chosen - 1])
            win().post(ev::Accepted, targets[chosen - 1]);
    }

    void listKey() {
        rt::Window& w = win();
        int code = rt::runtime().keyCode();
        if (list().RowCount == 0) {
            if (code == key::Insert) w.post(ev::Accepted, n_.insert);
        } else if (code == key::MouseLeft2) {
            if (selectMode()) return w.post(ev::Accepted, n_.select);
            w.post(ev::Accepted, n_.change);
            list().LoadRow();
        } else if (code == key::Insert || code == key::Delete || code == key::CtrlEnter) {
            w.post(ev::Accepted, code == key::Insert   ? n_.insert
                                 : code == key::Delete ? n_.erase
                                                       : n_.change);
        } else {
            list().Locate();
        }
        list().PostSelectionEvent();
    }

    // ------------------------------------------------------------ the record form

    void edit(std::int32_t req) {
        if (req == Insert) {
            primary_.forgetCurrent();
            primary_.clear();
        }
        request = req;
        runForm();
        if (req == Delete) {
            if (response == Completed && list().RowCount > 0) {
                list().queue().erase(static_cast<std::size_t>(list().CurrentRow));
                --list().RowCount;
            }
            list().RebuildMode = 2;
            list().RebuildPage();
        } else if (response == Completed) {
            list().LocateMode = 3;
            list().LocateRecord();
        } else {
            list().RebuildMode = 2;
            list().RebuildPage();
        }
        list().PostSelectionEvent();
        win().select(n_.list);
        request = requestAtEntry;
        response = Cancelled;
        list().RefreshList();
    }

    void runForm() {
        view_.close();
        const std::function<void()>* form = browse::form(in_.form);
        for (;;) {
            dict::Globals& g = dict::globals();
            g.request = request;
            g.navigation = 0;
            g.response = Cancelled;
            if (form) (*form)();
            response = g.response;
            int nav = g.navigation;
            if (nav == 0) {
                list().ReopenView();
                return;
            }
            if (nav == tb::Insert && request == Change) request = Insert;
            switch (nav) {
            case tb::Insert:
            case tb::Down:
                if (request == Insert) {
                    primary_.forgetCurrent();
                    primary_.clear();
                } else {
                    move(ev::ScrollDown);
                }
                break;
            case tb::Up: move(ev::ScrollUp); break;
            case tb::PageDown: move(ev::PageDown); break;
            case tb::PageUp: move(ev::PageUp); break;
            case tb::Top: move(ev::ScrollTop); break;
            case tb::Bottom: move(ev::ScrollBottom); break;
            default: break;
            }
        }
    }

    // Moves from the record the form left in the record buffer, then reloads
    // the highlighted record for the next call of the form.
    void move(int event) {
        list::Engine& l = list();
        l.ReopenView();
        l.LocateMode = 3;
        l.LocateRecord();
        l.RefreshList();
        l.CurrentEvent = event;
        if (event == ev::ScrollUp || event == ev::ScrollDown)
            l.MoveOneRow();
        else if (event == ev::PageUp || event == ev::PageDown)
            l.MovePage();
        else
            l.MoveToEnd();
        win().control(n_.list)->selected = l.CurrentRow;
        l.HandleNewSelection();
        if (l.RowCount > 0) view_.reget(l.rowPosition(l.CurrentRow));
        view_.close();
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
