// The data-source dialog over the real driver manager, with a private odbc.ini.
#include "odbc_ini.hpp"

#include "platform/headless/headless.hpp"
#include "platform/runtime/queue.hpp"
#include "dictionary/globals.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace qv;

namespace {

// These numbers must match the controls in the dialog's window definition; the clicks, keys and
// selections below find their targets by them.
constexpr int List = 2, Cancel = 3, Ok = 4;

// The dialog runs on a runtime thread and reports through `result_` and `returned_`, which a test
// reads after the headless front-end has run. `returned_` is separate because a false `result_`
// alone could also mean that the dialog is still open.
class DataSourceDialog : public test::PrivateOdbcIni {
  protected:
    // The globals outlive a single test, so a connect string chosen earlier has to be cleared.
    void SetUp() override {
        PrivateOdbcIni::SetUp();
        shell::registerWindows();
        dict::globals().reset();
    }

    // Runs the dialog on a thread of its own up to its first wait.
    rt::Window& open() {
        rt::runtime().start(
            "chooser",
            [this] {
                result_ = shell::GetDataSource();
                returned_ = true;
            },
            25000);
        // Lets the new thread work until the dialog waits for input; only then is there a window
        // to get. The reference returned is good only while the dialog is open.
        h_.run();
        return h_.get(shell::window::DataSource);
    }

    static std::vector<std::string> rows(rt::Window& w) {
        std::vector<std::string> out;
        rt::Queue& q = *w.control(List)->queue;
        for (std::size_t i = 1; i <= q.count(); ++i) {
            // The list's text is the first field of each row, cut out of the row's bytes by offset
            // and width; its padding is trimmed.
            const rt::Field& f = q.layout()[0];
            out.push_back(std::string(
                rt::trimRight({reinterpret_cast<const char*>(q.at(i)) + f.offset, f.width})));
        }
        return out;
    }

    rt::Headless h_;
    bool result_ = false;
    bool returned_ = false;
};

TEST_F(DataSourceDialog, ListsTheDataSourcesAlphabeticallyWithoutRegardToCase) {
    useDataSources({{"zeta"}, {"Alpha"}, {"beta"}});
    rt::Window& w = open();
    EXPECT_EQ(rows(w),
              (std::vector<std::string>{"Alpha (SQLite3)", "beta (SQLite3)", "zeta (SQLite3)"}));
    EXPECT_EQ(w.control(List)->selected, 1);
    EXPECT_EQ(rt::runtime().cursor(), rt::Cursor::Arrow);
    // Closing the dialog lets its thread finish while the fixture, whose members it writes to,
    // still exists.
    h_.click(w, Cancel);
}

TEST_F(DataSourceDialog, OkEnterAndDoubleClickPickTheSelectedRow) {
    struct Case {
        const char* how;
        std::function<void(rt::Headless&, rt::Window&)> act;
        const char* chosen;
    };
    const Case cases[] = {
        {"OK on the first row, as it opens", [](auto& h, auto& w) { h.click(w, Ok); }, "Alpha"},
        {"OK after selecting row 3",
         [](auto& h, auto& w) {
             h.selectRow(w, List, 3);
             h.click(w, Ok);
         },
         "zeta"},
        {"Enter after selecting row 2",
         [](auto& h, auto& w) {
             h.selectRow(w, List, 2);
             h.key(w, rt::key::Enter);
         },
         "beta"},
        {"Enter on the first row, as it opens", [](auto& h, auto& w) { h.key(w, rt::key::Enter); },
         "Alpha"},
        {"double click on row 2", [](auto& h, auto& w) { h.doubleClick(w, List, 2); }, "beta"},
    };
    useDataSources({{"zeta"}, {"Alpha"}, {"beta"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The cases share one fixture, so the last choice and the last `returned_` must go, or a
        // dialog that never closed would pass on the earlier result.
        dict::globals().reset();
        returned_ = false;
        rt::Window& w = open();
        c.act(h_, w);
        ASSERT_TRUE(returned_);
        EXPECT_TRUE(result_);
        EXPECT_EQ(dict::globals().connectString.trimmed(), c.chosen);
        // The global keeps its full width of 80, padded with blanks; the choice is the bare name,
        // without the driver that the list shows.
        EXPECT_EQ(dict::globals().connectString.view().size(), 80u);
        EXPECT_EQ(h_.find(shell::window::DataSource), nullptr);
    }
}

TEST_F(DataSourceDialog, CancelEscAndTheCloseBoxChooseNothing) {
    const std::pair<const char*, std::function<void(rt::Headless&, rt::Window&)>> cases[] = {
        {"Cancel", [](auto& h, auto& w) { h.click(w, Cancel); }},
        {"Esc", [](auto& h, auto& w) { h.key(w, rt::key::Esc); }},
        {"Esc on the Cancel button",
         [](auto& h, auto& w) {
             w.setFocusFromUser(Cancel);
             h.key(w, rt::key::Esc);
         }},
        {"close box", [](auto& h, auto& w) { h.closeWindow(w); }},
    };
    useDataSources({{"zeta"}, {"Alpha"}});
    for (auto& [how, act] : cases) {
        SCOPED_TRACE(how);
        dict::globals().reset();
        returned_ = false;
        // Starts as true so that the false expected below can only come from the dialog.
        result_ = true;
        rt::Window& w = open();
        // With a row picked on purpose, an empty connect string shows that the selection was
        // dropped, not that there was none.
        h_.selectRow(w, List, 2);
        act(h_, w);
        ASSERT_TRUE(returned_);
        EXPECT_FALSE(result_);
        EXPECT_EQ(dict::globals().connectString.trimmed(), "");
    }
}

TEST_F(DataSourceDialog, NoDataSourcesGivesAnEmptyListAndOkABlankConnectString) {
    useDataSources({});
    // The old value makes the blank result meaningful: OK has to overwrite it, not leave it alone.
    dict::globals().connectString.assign("left over");
    rt::Window& w = open();
    EXPECT_TRUE(rows(w).empty());
    h_.click(w, Ok);
    ASSERT_TRUE(returned_);
    EXPECT_TRUE(result_) << "the failure shows when the first table is opened";
    EXPECT_EQ(dict::globals().connectString.trimmed(), "");
}

TEST_F(DataSourceDialog, OkWithNoRowSelectedNeverPicksTheLastRowRead) {
    useDataSources({{"zeta"}, {"Alpha"}});
    rt::Window& w = open();
    // Rows count from 1, so 0 means none is selected. OK still succeeds, but with a blank name
    // instead of a row left in the queue's entry.
    w.control(List)->selected = 0;
    h_.click(w, Ok);
    ASSERT_TRUE(returned_);
    EXPECT_TRUE(result_);
    EXPECT_EQ(dict::globals().connectString.trimmed(), "");
}

TEST_F(DataSourceDialog, LongNamesAreCutTo59Characters) {
    // The list shows all 70 characters and the driver, 80 in all. The connect string stops at 59
    // although the global has room for 80, so its width is not what cuts the name.
    const std::string name(70, 'n');
    useDataSources({{name}});
    rt::Window& w = open();
    ASSERT_EQ(rows(w).size(), 1u);
    EXPECT_EQ(rows(w)[0], name + " (SQLite3)");
    h_.click(w, Ok);
    ASSERT_TRUE(returned_);
    EXPECT_EQ(dict::globals().connectString.trimmed(), name.substr(0, 59));
}

} // namespace
