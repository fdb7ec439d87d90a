// The manual keeps to the program: every window has its page, every menu
// path, link and key a page names exists, every warning of the catalogue
// stands on the messages page in the program's words, and F1, the toolbar's
// Help and the Help menu ask the front-end for the right page.
#include "odbc_ini.hpp"

#include "common/toolbar.hpp"
#include "common/warnings.hpp"
#include "platform/headless/headless.hpp"
#include "platform/help/manual.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

using namespace qv;
namespace key = rt::key;

namespace {

const manual::Manual& pages() {
    static const manual::Manual m = manual::readFolder(QV_MANUAL_DIR);
    return m;
}

// The windows the runtime opens itself, which the user can ask help in.
const std::vector<std::string> runtimeWindows{"$MESSAGE", "$WAITNOTICE"};
const std::vector<std::string> helpTopics{std::string(rt::help::Contents),
                                          std::string(rt::help::HowTo)};

std::vector<std::string> programWindows() {
    EXPECT_TRUE(shell::startUp());
    std::vector<std::string> ids;
    for (const rt::WindowDef* d : rt::windowDefs())
        ids.emplace_back(d->id);
    ids.insert(ids.end(), runtimeWindows.begin(), runtimeWindows.end());
    return ids;
}

bool names(const manual::Page& p, std::string_view id) {
    return std::any_of(p.windows.begin(), p.windows.end(),
                       [&](const std::string& w) { return rt::equalsNoCase(w, id); });
}

std::string withoutAccessKey(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c != '&') out += c;
    return out;
}

// A menu path ("Edit > Populate Database") down the frame's menu tree.
bool isMenuPath(const std::vector<rt::MenuDef>& menu, std::string_view path) {
    std::size_t sep = path.find(" > ");
    std::string_view head = path.substr(0, sep);
    for (const rt::MenuDef& m : menu) {
        if (m.text.empty() || withoutAccessKey(m.text) != head) continue;
        if (sep == std::string_view::npos) return m.items.empty() && !m.submenu;
        if (isMenuPath(m.items, path.substr(sep + 3))) return true;
    }
    return false;
}

} // namespace

TEST(Manual, EveryWindowOfTheProgramHasItsPageAndEveryPageNamesRealWindows) {
    std::vector<std::string> ids = programWindows();
    for (const std::string& id : ids) {
        const manual::Page* p = pages().pageFor(id);
        EXPECT_TRUE(p && names(*p, id)) << "no page names the window " << id;
    }
    for (const std::string& t : helpTopics) {
        const manual::Page* p = pages().pageFor(t);
        EXPECT_TRUE(p && names(*p, t)) << "no page for the help topic " << t;
    }
    // A window named twice would open one of its pages by chance.
    std::map<std::string, std::string> owner;
    for (const manual::Page& p : pages().pages())
        for (const std::string& w : p.windows) {
            bool real = std::any_of(ids.begin(), ids.end(),
                                    [&](const std::string& i) { return rt::equalsNoCase(i, w); }) ||
                        std::find(helpTopics.begin(), helpTopics.end(), w) != helpTopics.end();
            EXPECT_TRUE(real) << p.file << " names " << w << ", which the program does not have";
            auto [at, fresh] = owner.emplace(rt::upper(w), p.file);
            EXPECT_TRUE(fresh) << w << " is named by " << at->second << " and " << p.file;
        }
    EXPECT_NE(pages().page(manual::ContentsPage), nullptr);
    EXPECT_NE(pages().page(manual::HowToPage), nullptr);
}

// A page names its window as the window names itself. The import windows
// are titled "Processing Records" when they open, whatever they are defined
// with.
TEST(Manual, EveryWindowsPageCarriesTheWindowsTitle) {
    programWindows();
    for (const rt::WindowDef* d : rt::windowDefs()) {
        const manual::Page* p = pages().pageFor(d->id);
        if (!p || d->title.empty()) continue;
        std::string title = std::string(d->id).ends_with("$PROGRESSWINDOW") &&
                                    std::string(d->id).starts_with("BUILD")
                                ? "Processing Records"
                                : std::string(d->title);
        // Lines wrap where they will: spaces and line ends alike.
        std::string text = std::regex_replace(p->text, std::regex(R"(\s+)"), " ");
        EXPECT_NE(text.find(title), std::string::npos) << p->file << " lacks " << title;
    }
}

TEST(Manual, EveryMenuPathAPageNamesIsAnItemOfTheFramesMenus) {
    programWindows();
    const rt::WindowDef* frame = rt::findWindowDef(shell::window::Frame);
    ASSERT_NE(frame, nullptr);
    std::size_t seen = 0;
    for (const manual::Page& p : pages().pages())
        for (const std::string& path : manual::menuPaths(p.text)) {
            ++seen;
            EXPECT_TRUE(isMenuPath(frame->menu, path)) << p.file << ": **" << path << "**";
        }
    EXPECT_GT(seen, 0u);
    // And the checker itself tells a wrong path from a right one.
    EXPECT_TRUE(isMenuPath(frame->menu, "Edit > Populate Database"));
    EXPECT_FALSE(isMenuPath(frame->menu, "Edit > Populate"));
    EXPECT_FALSE(isMenuPath(frame->menu, "Edit"));
}

TEST(Manual, EveryLinkLeadsToAPageAndTheContentsLeadToEveryPage) {
    std::set<std::string> fromContents;
    for (const manual::Page& p : pages().pages())
        for (const std::string& l : manual::links(p.text)) {
            EXPECT_NE(pages().page(l), nullptr) << p.file << " links to " << l;
            if (p.file == manual::ContentsPage) fromContents.insert(l);
        }
    for (const manual::Page& p : pages().pages()) {
        if (p.file != manual::ContentsPage) {
            EXPECT_TRUE(fromContents.count(p.file)) << "the contents do not list " << p.file;
        }
        EXPECT_FALSE(p.title.empty()) << p.file << " has no title";
    }
}

// The messages page quotes each warning as the program words it, with the
// texts it inserts written in ‹ ›.
TEST(Manual, EveryWarningOfTheCatalogueStandsOnTheMessagesPageInItsOwnWords) {
    const manual::Page* page = pages().pageFor("$MESSAGE");
    ASSERT_NE(page, nullptr);
    auto quoted = [&](std::string_view tpl) {
        std::string re;
        for (std::size_t i = 0; i < tpl.size(); ++i) {
            if (tpl[i] == '{') {
                i = tpl.find('}', i);
                re += "‹[^›]*›";
                continue;
            }
            if (std::string_view("\\^$.|?*+()[]{}").find(tpl[i]) != std::string_view::npos)
                re += '\\';
            re += tpl[i];
        }
        return std::regex_search(page->text, std::regex("\"" + re + "\""));
    };
    for (const common::Warning& w : common::catalogue()) {
        SCOPED_TRACE(w.caption);
        EXPECT_NE(page->text.find("## " + std::string(w.caption) + "\n"), std::string::npos);
        EXPECT_TRUE(quoted(w.text)) << w.text;
        if (!w.changedText.empty()) {
            EXPECT_TRUE(quoted(w.changedText)) << w.changedText;
        }
    }
}

class ManualInTheProgram : public test::PrivateOdbcIni {};

// A window's F1 and the toolbar's Help ask for the page of that window,
// also a form's over its browse; the Help menu for the contents, the search
// and the page on help. And the keys the pages name are keys the program
// answers: the procedures' own are among the alert keys of their windows.
TEST_F(ManualInTheProgram, HelpAsksForThePageOfTheWindowInUseAndThePagesKeysExist) {
    useDataSources({{"Manual"}});
    rt::Headless h;
    std::set<int> alerted;
    auto collect = [&](rt::Window& w) {
        for (auto& [n, c] : w.controls())
            alerted.insert(c.alertKeys.begin(), c.alertKeys.end());
    };
    auto asked = [&] { return h.helpTopics.empty() ? std::string() : h.helpTopics.back(); };
    int status = shell::run([&](const shell::MainProcedure& main) -> int {
        rt::runtime().start("Main", main, 50000);
        h.run();
        rt::Window& dialog = h.get(shell::window::DataSource);
        h.doubleClick(dialog, 2, 1);
        rt::Window& frame = h.get(shell::window::Frame);

        h.menu(-29);
        EXPECT_EQ(asked(), rt::help::Contents);
        h.menu(-30);
        EXPECT_EQ(asked(), rt::help::Search);
        h.menu(-31);
        EXPECT_EQ(asked(), rt::help::HowTo);

        h.menu(-8); // Browse the Person file
        rt::Window& browse = h.get("BROWSEPERSON$QUICKWINDOW");
        collect(browse);
        h.key(browse, key::F1);
        EXPECT_EQ(asked(), "BROWSEPERSON$QUICKWINDOW");
        h.helpTopics.clear();
        h.menu(common::toolbar::Help);
        EXPECT_EQ(asked(), "BROWSEPERSON$QUICKWINDOW");

        h.key(browse, key::Insert);
        rt::Window& form = h.get("UPDATEPERSON$QUICKWINDOW");
        collect(form);
        h.key(form, key::F1);
        EXPECT_EQ(asked(), "UPDATEPERSON$QUICKWINDOW");
        h.helpTopics.clear();
        h.menu(common::toolbar::Help);
        EXPECT_EQ(asked(), "UPDATEPERSON$QUICKWINDOW") << "the form's page, not its browse's";
        h.key(form, key::Esc);
        EXPECT_EQ(h.find("UPDATEPERSON$QUICKWINDOW"), nullptr);

        h.menu(-15); // Complex
        rt::Window& view = h.get("COMPLEX$QUICKWINDOW");
        h.key(view, key::F1);
        EXPECT_EQ(asked(), "COMPLEX$QUICKWINDOW");

        h.menu(-12 - 8); // Browse Multi Key Component Files > Browse the State file
        rt::Window& multi = h.get("BROWSEMULTISTATE$QUICKWINDOW");
        collect(multi);

        h.menu(shell::item::SetJoinType);
        rt::Window& joins = h.get(shell::window::JoinSettings);
        h.key(joins, key::F1);
        EXPECT_EQ(asked(), shell::window::JoinSettings);
        h.click(joins, 2);

        for (const std::string& id : h.helpTopics) {
            const manual::Page* p = pages().pageFor(id);
            EXPECT_NE(p, nullptr) << id;
            if (p && id != rt::help::Search) {
                EXPECT_TRUE(names(*p, id)) << id << " opens " << p->file;
            }
        }
        h.closeWindow(frame);
        return 0;
    });
    EXPECT_EQ(status, 0);

    // Every key a page names, by what answers it.
    enum class By { Procedure, FrontEnd, AccessKey };
    struct Known {
        std::string_view name;
        By by;
        int code = 0;
    };
    const Known known[] = {
        {"Insert", By::Procedure, key::Insert},
        {"Delete", By::Procedure, key::Delete},
        {"Ctrl+Enter", By::Procedure, key::CtrlEnter},
        {"Ctrl+'", By::Procedure, key::Ditto},
        // Both front-ends: help, closing, the focus, the lists' moves, the
        // sheets' tabs, the standard actions' keys, the help window's history.
        {"F1", By::FrontEnd},
        {"Esc", By::FrontEnd},
        {"Enter", By::FrontEnd},
        {"Tab", By::FrontEnd},
        {"Shift+Tab", By::FrontEnd},
        {"Ctrl+Tab", By::FrontEnd},
        {"Ctrl+Shift+Tab", By::FrontEnd},
        {"Up", By::FrontEnd},
        {"Down", By::FrontEnd},
        {"Page Up", By::FrontEnd},
        {"Page Down", By::FrontEnd},
        {"Home", By::FrontEnd},
        {"End", By::FrontEnd},
        {"Ctrl+Home", By::FrontEnd},
        {"Ctrl+End", By::FrontEnd},
        {"Ctrl+C", By::FrontEnd},
        {"Ctrl+X", By::FrontEnd},
        {"Ctrl+V", By::FrontEnd},
        {"Ctrl+Q", By::FrontEnd},
        {"Ctrl+F4", By::FrontEnd},
        {"Ctrl+F6", By::FrontEnd},
        {"Ctrl+Shift+F6", By::FrontEnd},
        {"Alt+Left", By::FrontEnd},
        {"Alt+Right", By::FrontEnd},
        {"Alt+S", By::AccessKey},
    };
    std::string accessKeys;
    for (const rt::WindowDef* d : rt::windowDefs()) {
        for (const rt::ControlDef& c : d->controls)
            accessKeys += std::string(c.text) + " ";
        std::function<void(const std::vector<rt::MenuDef>&)> menus = [&](const auto& ms) {
            for (const rt::MenuDef& m : ms) {
                accessKeys += std::string(m.text) + " ";
                menus(m.items);
            }
        };
        menus(d->menu);
    }
    for (const manual::Page& p : pages().pages())
        for (const std::string& name : manual::keyNames(p.text)) {
            auto k = std::find_if(std::begin(known), std::end(known),
                                  [&](const Known& x) { return x.name == name; });
            if (k == std::end(known)) {
                ADD_FAILURE() << p.file << " names the key " << name
                              << ", which the program does not know";
                continue;
            }
            if (k->by == By::Procedure) {
                EXPECT_TRUE(alerted.count(k->code)) << name << " is no window's key";
            }
            if (k->by == By::AccessKey) {
                std::string letter = "&" + std::string(1, name.back());
                EXPECT_NE(rt::upper(accessKeys).find(rt::upper(letter)), std::string::npos)
                    << name << " is no text's access key";
            }
        }
}
