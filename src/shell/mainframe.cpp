// The main procedure: choose a data source, connect by opening State behind a
// small waiting window, then run the MDI frame until it closes. Browses and
// views start on threads of their own; toolbar clicks go to the active child.
#include "common/procedure.hpp"
#include "shell/shell.hpp"

#include "platform/runtime/runtime.hpp"
#include "populate/populate.hpp"
#include "reports/report.hpp"
#include "browse/browse.hpp"
#include "views/view_browse.hpp"

#include <stdexcept>

namespace qv::shell {

namespace {

// The single-table browses keep the larger stack they were sized with.
constexpr std::size_t BrowseStack = 50000;
constexpr std::size_t ViewStack = 25000;

// In menu order: the table browses and the view browses of both Browse menus.
constexpr StartItem starts[] = {
    {-8, "BrowsePerson", BrowseStack},
    {-9, "BrowseEmployee", BrowseStack},
    {-10, "BrowseLocation", BrowseStack},
    {-11, "BrowseState", BrowseStack},
    {-12, "ChildParent", ViewStack},
    {-13, "ChildParentParent", ViewStack},
    {-14, "ChildParentGP", ViewStack},
    {-15, "Complex", ViewStack},
    {-17, "BrowseMultiPerson", ViewStack},
    {-18, "BrowseMultiEmployee", ViewStack},
    {-19, "BrowseMultiLocation", ViewStack},
    {-20, "BrowseMultiState", ViewStack},
    {-21, "MultiChildParent", ViewStack},
    {-22, "MultiChildParentParent", ViewStack},
    {-23, "MultiChildParentGP", ViewStack},
    {-24, "MultiComplex", ViewStack},
};

// A table browse or a view browse, by its name.
std::function<void()> procedureNamed(std::string_view name) {
    if (std::function<void()> p = browse::procedure(name)) return p;
    return views::procedure(name);
}

const rt::WindowDef& definition(std::string_view id) {
    const rt::WindowDef* def = rt::findWindowDef(id);
    if (!def) throw std::logic_error("the shell's windows are not registered");
    return *def;
}

class MainFrame : public common::Procedure {
  public:
    void run() {
        guard([&] {
            prepare();
            frameLoop();
        });
    }

  private:
    bool frameInitialised_ = false;
    std::size_t late_ = 0; // events that reached the frame while it was busy

    void prepare() {
        if (!GetDataSource()) leave();
        connect();
        load(window::Frame).open();
    }

    // Opening State makes the driver connect; the table-open check reports a
    // failure and ends the program while the waiting window is shown.
    void connect() {
        rt::runtime().setCursor(rt::Cursor::Wait);
        rt::Window wait(definition(window::Connecting));
        wait.open();
        while (wait.accept()) {
            if (wait.event() != rt::ev::OpenWindow) continue;
            tables.use(dict::tables().state);
            wait.post(rt::ev::CloseWindow);
        }
        wait.close();
        rt::runtime().setCursor(rt::Cursor::Arrow);
    }

    void refresh() {
        if (win().acceptAll()) return;
        win().display();
        forceRefresh = false;
    }

    void frameLoop() {
        rt::Window& w = win();
        while (w.accept()) {
            // A menu command given while the frame was busy (on its way before
            // the items went grey) is not carried out late; toolbar clicks
            // still reach the child they were meant for.
            bool late = late_ > 0;
            if (late) --late_;
            if (late && served(w.accepted())) continue;
            switch (w.event()) {
            case rt::ev::OpenWindow:
                if (!frameInitialised_) {
                    refresh();
                    frameInitialised_ = true;
                }
                break;
            case rt::ev::GainFocus:
                forceRefresh = true;
                refresh();
                frameInitialised_ = true;
                break;
            default:
                if (int b = w.accepted(); b >= toolbar::First && b <= toolbar::Last) {
                    // No active child, no window to post to: the click is lost.
                    rt::runtime().postToThread(rt::runtime().activeThread, rt::ev::Accepted, b);
                    continue;
                }
            }
            act(w.accepted());
        }
    }

    static bool served(int item) {
        return (item >= item::LastServed && item <= item::PopulateDatabase) ||
               item == item::JoinReport;
    }

    // Populate Database, Set Join Type and the report run in the frame's
    // thread: the frame serves no other command until they return, and
    // shows it.
    template <typename F> void busy(F&& run) {
        rt::Window& w = win();
        w.disable(item::LastServed, item::PopulateDatabase);
        w.disable(item::JoinReport);
        run();
        w.enable(item::LastServed, item::PopulateDatabase);
        w.enable(item::JoinReport);
        late_ = w.pending().size();
    }

    // The tables may hold other rows now: the active child's lists read them
    // again at once, as when the user comes back to it (the other children
    // do when the user comes back to them).
    static void rebuildActiveChild() {
        if (int t = rt::runtime().activeThread) rt::runtime().postToThread(t, rt::ev::GainFocus);
    }

    void act(int item) {
        if (item == item::PopulateDatabase) {
            busy([] { populate::PopulateDatabase(); });
            return rebuildActiveChild();
        }
        if (item == item::SetJoinType) {
            busy([] { SetJoins(); });
            return rebuildActiveChild();
        }
        if (item == item::JoinReport) return busy([] { reports::JoinReport(); });
        for (const StartItem& s : starts)
            if (s.menu == item)
                if (std::function<void()> p = procedureNamed(s.procedure))
                    rt::runtime().start(std::string(s.procedure), std::move(p), s.stackSize);
    }
};

} // namespace

std::span<const StartItem> startTable() {
    return starts;
}

void Main() {
    MainFrame m;
    m.run();
}

} // namespace qv::shell
