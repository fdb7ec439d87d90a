// The join settings against the real ODBC driver: what it answers through the
// Person table, what the user chooses, and the options string that results.
#include "dictionary/dictionary.hpp"
#include "platform/headless/headless.hpp"
#include "dictionary/globals.hpp"
#include "shell/shell.hpp"

#include "support/test_dsns.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>

using namespace qv;

namespace {

// Runs shell::SetJoins on a runtime thread, as the frame does, against a real data source and
// compares the options string before and after. open() puts a string in force and returns the
// waiting window, choose() plays the user, and a click or key ends the procedure, which sets
// returned_. The result is left in dict::globals().driverOptions, and the Person table's use count
// shows whether the window gave the table back.
constexpr int Ok = 1, Cancel = 2, JoinOption = 3, NestingOption = 11, UsePrimary = 16;
// Radios by their window numbers.
constexpr int DB2 = 4, Microsoft = 7, Watcom = 8, JoinDefault = 10;
constexpr int Full = 12, Partial = 13, NestingNone = 14, NestingDefault = 15;

using test::haveDsn;

// What a user does in the window: pick radios, tick or clear the box.
struct Choices {
    // Applied in this order, so a later radio of the same group replaces an earlier one: Watcom,
    // DB2, Partial ends as DB2 with partial nesting.
    std::vector<int> radios;
    // Empty leaves the box as the driver's answer set it, while false clears it and still sends
    // the click.
    std::optional<bool> usePrimary;
};

// Each value is set before its click, because the window reacts to the click and must already find
// the new value.
void choose(rt::Headless& h, rt::Window& w, const Choices& c) {
    for (int radio : c.radios) {
        // The radio itself is never clicked. Its value, such as D for DB2, goes into the parent
        // option that holds the choice for the whole group.
        rt::Control& r = *w.control(radio);
        // As the front-ends do: the option takes the radio's value and is accepted.
        w.control(r.parent)->var.setText(r.value);
        h.click(w, r.parent);
    }
    if (c.usePrimary) {
        w.control(UsePrimary)->var.setNumber(*c.usePrimary ? 1 : 0);
        h.click(w, UsePrimary);
    }
}

class JoinSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp also keeps the test body from running, so no test
        // works with a half-prepared table.
        if (!haveDsn("QvTestSqlite")) GTEST_SKIP() << "no QvTestSqlite data source";
        ASSERT_TRUE(shell::startUp());
        dict::globals().connectString.assign("QvTestSqlite");
        // The window opens the Person table: one of the declared shape,
        // whatever another test left in the shared database.
        dict::tables().person.create();
        // create() reports through the runtime's error code, so it is read straight after the
        // call.
        ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
    }

    // Opens the window with `options` in force, as the driver reads them at open.
    rt::Window& open(std::string_view options) {
        dict::globals().driverOptions.assign(options);
        // One test may open the window several times, and a value left from the last round would
        // hide a procedure that never came back.
        returned_ = false;
        rt::runtime().start(
            "frame",
            [this] {
                // Does not return while the window is open, so the flag after it proves that the
                // click really ended the procedure.
                shell::SetJoins();
                returned_ = true;
            },
            25000);
        // Lets the thread open its window and wait for input. The returned reference is good only
        // until that window closes, so read its controls before clicking Ok or Cancel.
        h_.run();
        return h_.get(shell::window::JoinSettings);
    }

    rt::Headless h_;
    bool returned_ = false;
};

TEST_F(JoinSettings, ShowsTheDriversAnswersAndWritesTheChoice) {
    struct Case {
        const char* what;
        const char* before;    // the options the driver answers from
        std::string shownJoin; // preselected choices
        std::string shownNesting;
        int shownPrimary;
        Choices choices;
        int button;
        const char* after;
    };
    // The letters belong to their group: F is FirstSQL as a join type but full as nesting. Ok
    // rebuilds the string from the selected choices, so firstsql comes back as FirstSQL. Nesting
    // is always written, with full as TRUE and none as FALSE, and UsePrimary only when ticked. The
    // (Default) join leaves out its part but not the space after it. The Cancel case has two
    // spaces in its text, which a rebuilt string would lose.
    const Case cases[] = {
        {"driver defaults, no change",
         "",
         "M",
         "F",
         0,
         {},
         Ok,
         "/JoinType=Microsoft /Nesting=TRUE"},
        {"the documented example",
         "/JoinType=Microsoft /Nesting=Partial /UsePrimary=TRUE",
         "M",
         "P",
         1,
         {},
         Ok,
         "/JoinType=Microsoft /Nesting=Partial /UsePrimary=TRUE"},
        {"an unknown join type comes back as Watcom",
         "/JoinType=Sybase /Nesting=FALSE",
         "W",
         "N",
         0,
         {},
         Ok,
         "/JoinType=Watcom /Nesting=FALSE"},
        {"an unknown nesting comes back as none",
         "/JoinType=DB2 /Nesting=Sometimes",
         "D",
         "N",
         0,
         {},
         Ok,
         "/JoinType=DB2 /Nesting=FALSE"},
        {"answers are compared in upper case",
         "/JoinType=firstsql /Nesting=partial",
         "F",
         "P",
         0,
         {},
         Ok,
         "/JoinType=FirstSQL /Nesting=Partial"},
        {"inner and none",
         "/JoinType=Inner /UsePrimary=true",
         "I",
         "F",
         1,
         {},
         Ok,
         "/JoinType=Inner /Nesting=TRUE /UsePrimary=TRUE"},
        {"join type none", "/JoinType=None", "N", "F", 0, {}, Ok, "/JoinType=None /Nesting=TRUE"},
        {"(Default) join and full nesting keep the leading space",
         "/JoinType=DB2",
         "D",
         "F",
         0,
         {{JoinDefault, Full}, false},
         Ok,
         " /Nesting=TRUE"},
        {"(Default) nesting is the same as none",
         "",
         "M",
         "F",
         0,
         {{NestingDefault}, true},
         Ok,
         "/JoinType=Microsoft /Nesting=FALSE /UsePrimary=TRUE"},
        {"choices replace what the driver said",
         "/JoinType=Watcom /Nesting=TRUE /UsePrimary=TRUE",
         "W",
         "F",
         1,
         {{DB2, NestingNone}, false},
         Ok,
         "/JoinType=DB2 /Nesting=FALSE"},
        {"Cancel leaves the string exactly as it was",
         "/JoinType=Inner  /Nesting=Partial",
         "I",
         "P",
         0,
         {{Microsoft, Full}, true},
         Cancel,
         "/JoinType=Inner  /Nesting=Partial"},
        {"the last choice of a radio counts",
         "",
         "M",
         "F",
         0,
         {{Watcom, DB2, Partial}, false},
         Ok,
         "/JoinType=DB2 /Nesting=Partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rt::Window& w = open(c.before);
        EXPECT_EQ(w.control(JoinOption)->var.trimmed(), c.shownJoin);
        EXPECT_EQ(w.control(NestingOption)->var.trimmed(), c.shownNesting);
        EXPECT_EQ(w.control(UsePrimary)->var.number(), c.shownPrimary);
        EXPECT_EQ(w.focus(), Ok);
        EXPECT_EQ(dict::tables().person.useCount, 1) << "held while the window is open";
        choose(h_, w, c.choices);
        h_.click(w, c.button);
        // Stops the whole table of cases, since the next one would open a second window while this
        // procedure is still running.
        ASSERT_TRUE(returned_);
        // trimmed() removes blanks at the end only, so the leading space of the (Default) case is
        // part of the comparison.
        EXPECT_EQ(dict::globals().driverOptions.trimmed(), c.after);
        // The response is the same after Ok and after Cancel, so a caller can't tell them apart by
        // it. Only the options string shows the difference.
        EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
        // The window was the only user here, so giving the table back must also close it.
        EXPECT_EQ(dict::tables().person.useCount, 0);
        EXPECT_FALSE(dict::tables().person.isOpen());
    }
}

TEST_F(JoinSettings, OkAgainWithTheSameChoicesGivesTheSameString) {
    // Rebuilt from nothing each time: the old text is never appended to.
    for (const char* start : {"/JoinType=Microsoft /Nesting=Partial /UsePrimary=TRUE",
                              " /Nesting=FALSE", "/JoinType=Watcom /Nesting=TRUE"}) {
        SCOPED_TRACE(start);
        h_.click(open(start), Ok);
        std::string first = dict::globals().driverOptions.trimmed();
        // Compared with the first result and not with the starting text, because the driver may
        // supply a join type that the start leaves out.
        h_.click(open(first), Ok);
        EXPECT_EQ(dict::globals().driverOptions.trimmed(), first);
        // The longest string the choices can make: 19 characters for /JoinType=Microsoft, 16 for
        // /Nesting=Partial, 16 for /UsePrimary=TRUE and two spaces give 53.
        EXPECT_LE(dict::globals().driverOptions.trimmed().size(), 53u);
    }
}

TEST_F(JoinSettings, EscLeavesLikeCancel) {
    rt::Window& w = open("/JoinType=Inner /Nesting=Partial");
    // Every setting is changed first, so a string that stays the same shows that Esc dropped real
    // changes.
    choose(h_, w, {{DB2, Full}, true});
    h_.key(w, rt::key::Esc);
    ASSERT_TRUE(returned_);
    EXPECT_EQ(dict::globals().driverOptions.trimmed(), "/JoinType=Inner /Nesting=Partial");
    EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
}

TEST_F(JoinSettings, AnotherHolderKeepsThePersonTableOpen) {
    // Plays a browse that already has the table in use. The window adds its own use and takes back
    // only that one, so the count returns to 1 and the table stays open.
    dict::TableUse browse;
    browse.use(dict::tables().person);
    h_.click(open(""), Cancel);
    EXPECT_EQ(dict::tables().person.useCount, 1);
    EXPECT_TRUE(dict::tables().person.isOpen());
}

} // namespace
