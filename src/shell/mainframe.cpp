// The main procedure: choose a data source, connect by opening State behind a
// small waiting window, then run the MDI frame until it closes. Browses and
// views start on threads of their own; toolbar clicks go to the active child.
#include "common/procedure.hpp"
#include "shell/shell.hpp"

#include "platform/runtime/runtime.hpp"
#include "populate/populate.hpp"

#include <stdexcept>

namespace qv::shell {

namespace {

// The single-table browses keep the larger stack they were sized with.
constexpr std::size_t BrowseStack = 50000;
constexpr std::size_t ViewStack = 25000;

// In menu order. The browse and view procedures are not part of the program
// yet: their items start nothing until they are filled in here.
constexpr StartItem starts[] = {
    {-8, "BrowsePerson", BrowseStack, nullptr},
    {-9, "BrowseEmployee", BrowseStack, nullptr},
    {-10, "BrowseLocation", BrowseStack, nullptr},
    {-11, "BrowseState", BrowseStack, nullptr},
    {-12, "ChildParent", ViewStack, nullptr},
    {-13, "ChildParentParent", ViewStack, nullptr},
    {-14, "ChildParentGP", ViewStack, nullptr},
    {-15, "Complex", ViewStack, nullptr},
    {-17, "BrowseMultiPerson", ViewStack, nullptr},
    {-18, "BrowseMultiEmployee", ViewStack, nullptr},
    {-19, "BrowseMultiLocation", ViewStack, nullptr},
    {-20, "BrowseMultiState", ViewStack, nullptr},
    {-21, "MultiChildParent", ViewStack, nullptr},
    {-22, "MultiChildParentParent", ViewStack, nullptr},
    {-23, "MultiChildParentGP", ViewStack, nullptr},
    {-24, "MultiComplex", ViewStack, nullptr},
};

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

    void act(int item) {
        if (item == item::PopulateDatabase) {
            populate::PopulateDatabase();
            return;
        }
        if (item == item::SetJoinType) {
            SetJoins();
            return;
        }
        for (const StartItem& s : starts)
            if (s.menu == item && s.run)
                rt::runtime().start(std::string(s.procedure), s.run, s.stackSize);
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
