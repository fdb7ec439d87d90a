// The warning catalogue against its exact texts, and the saved error.
#include "common/warnings.hpp"
#include "platform/headless/headless.hpp"

#include "scripted_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

using namespace qv;
using rt::Icon;
namespace b = rt::button;

namespace {

// Runs `body` on a thread of its own, as a procedure does, until it ends or halts.
void onThread(rt::Headless& h, std::function<void()> body) {
    rt::runtime().start("test", std::move(body), 25000);
    h.run();
}

// The trailing blanks are part of the test: the messages have to show "Creates Duplicate Key (40)"
// without them.
const rt::Error duplicate{40, "Creates Duplicate Key   ", "", ""};
const rt::Error notFound{2, "File Not Found", "", ""};
// With code 90 a message takes the driver's own text and code in place of the runtime's, both
// trimmed: "no such table: VexTestPer (HY000/1)".
const rt::Error driverFault{90, "File System Error", "HY000/1  ", "no such table: VexTestPer   "};

// One row is one showing of a warning. A number has several rows where the answer or the error
// changes the result: 2 returns on Yes and halts on No, and 15 has a different text when the
// record was changed elsewhere.
struct CatalogueCase {
    int number;
    // Inserted without trailing blanks, so "VexTestSta   " is followed directly by the full stop
    // in the message. A text that has no place for a parameter ignores it, as 30 does with p2.
    const char* p1;
    const char* p2;
    rt::Error error; // the runtime's error when the warning is shown
    // Often differs from defaultButton on purpose: 16 is answered No while its default is Cancel,
    // so the result must come from the answer.
    int answer;
    const char* caption;
    const char* text;
    Icon icon;
    // The sum of the button constants offered, for example Yes + No + Cancel.
    int buttons;
    int defaultButton;
    const char* stopText; // nullptr: the warning returns the answer
};

const Icon info = Icon::Information;
const Icon excl = Icon::Exclamation;

// clang-format off
const CatalogueCase catalogueCases[] = {
    {1, "VexTestSta   ", "", {47, "Invalid Record Declaration", "", ""}, b::Ok, "Invalid File",
     "Error: (Invalid Record Declaration (47)) accessing VexTestSta.  Press OK to end this application.",
     info, b::Ok, b::Ok, "Invalid File!"},
    {2, "VexTestSta", "", {46, "Keys Need To Be Rebuilt", "", ""}, b::Yes, "Invalid Key",
     "VexTestSta key file is invalid.  Do you want to rebuild the key?",
     excl, b::Yes + b::No, b::Yes, nullptr},
    {2, "VexTestSta", "", {46, "Keys Need To Be Rebuilt", "", ""}, b::No, "Invalid Key",
     "VexTestSta key file is invalid.  Do you want to rebuild the key?",
     excl, b::Yes + b::No, b::Yes, "Invalid Key!"},
    {3, "VexTestSta", "", driverFault, b::Ok, "Key Rebuild Error",
     "Error: (no such table: VexTestPer (HY000/1)) repairing key for VexTestSta.  Press OK to end this application.",
     info, b::Ok, b::Ok, "Error Rebuilding Key!"},
    {4, "person.inp", "", notFound, b::Ok, "File Creation Error",
     "Error: (File Not Found (2)) creating person.inp.  Press OK to end this application.",
     info, b::Ok, b::Ok, "File Creation Error!"},
    {5, "VexTestSta", "", notFound, b::Ok, "File Creation Error",
     "Error: (File Not Found (2)) opening created file:VexTestSta.  Press OK to end this application.",
     info, b::Ok, b::Ok, "File Creation Error!"},
    {11, "PER:State  ", "State  ", {}, b::Ok, "Field Contents Error",
     "The value for PER:State must be found in the State file.",
     info, b::Ok, b::Ok, nullptr},
    {14, "", "", duplicate, b::Ok, "Record Insert Error",
     "An error was experienced during the update of record.  Error: Creates Duplicate Key (40).",
     info, b::Ok, b::Ok, nullptr},
    {15, "Duplicate key  ", "", duplicate, b::Ok, "Update Operation Error",
     "An error (Creates Duplicate Key (40)) was experienced when attempting to update a record from the file.  Probable Cause: Duplicate key.",
     info, b::Ok, b::Ok, nullptr},
    {15, "Duplicate key", "", {}, b::Ok, "Update Operation Error",
     "This record was changed by another station.", info, b::Ok, b::Ok, nullptr},
    {15, "Duplicate key", "", {89, "Record Changed By Another Station", "", ""}, b::Ok,
     "Update Operation Error", "This record was changed by another station.",
     info, b::Ok, b::Ok, nullptr},
    {16, "", "", {}, b::No, "Record Update Error",
     "An error was experienced changing this record.  Do you want to try to save again?",
     info, b::Yes + b::No + b::Cancel, b::Cancel, nullptr},
    {17, "VexTestPer", "", driverFault, b::Ok, "Delete Operation Error",
     "An error (no such table: VexTestPer (HY000/1)) was experienced when attempting to delete a record from the file VexTestPer.",
     info, b::Ok, b::Ok, nullptr},
    {18, "", "", {}, b::Yes, "Record Update Error",
     "An error was experienced deleting this record.  Do you want to try to save again?",
     info, b::Yes + b::No + b::Cancel, b::Cancel, nullptr},
    {24, "PER:PerID", "", duplicate, b::Ok, "Duplicate Key Error",
     "Adding this record creates a duplicate entry for the key:PER:PerID",
     info, b::Ok, b::Ok, nullptr},
    {25, "", "", duplicate, b::Retry, "Auto Increment Error",
     "Attempts to automatically number this record have failed.  Error: Creates Duplicate Key (40).",
     info, b::Retry + b::Cancel, b::Cancel, nullptr},
    {30, "VexTestSta     ", "", {2, "File Not Found    ", "", ""}, b::Ok, "File Access Error",
     "File (VexTestSta) could not be opened.  Error: File Not Found (2).",
     info, b::Ok, b::Ok, nullptr},
    {32, "", "", {}, b::Cancel, "Confirm Delete",
     "You've selected to delete the highlighted record.  Press OK to confirm deletion of this record.",
     excl, b::Ok + b::Cancel, b::Cancel, nullptr},
    {34, "Update ", "Person ", driverFault, b::Ok, "Transaction Framing Error",
     "Error: (no such table: VexTestPer (HY000/1)) attempting to frame the UPDATE transaction on Person.  Update transaction cancelled.",
     info, b::Ok, b::Ok, nullptr},
    {35, "LocationInput", "", {33, "Record Not Available", "", ""}, b::Ok, "Record Retrieval Error",
     "Error: (Record Not Available (33)) attempting to access a record from the LocationInput file.  Returning to previous window.",
     info, b::Ok, b::Ok, nullptr},
    {36, "", "", {80, "Function Not Supported", "", ""}, b::Ok, "View Open Error",
     "Error: (Function Not Supported (80)) attempting to open the current VIEW. Filter and Range Limits ignored.",
     info, b::Ok, b::Ok, nullptr},
    {38, "", "", {}, b::Ok, "Record Was Not Updated",
     "This record was changed by another station. Those changes will now be displayed. Use the Ditto Button or Ctrl+' to recall your changes.",
     info, b::Ok, b::Ok, nullptr},
    {39, "6", "7", {}, b::Ok, "Record Saved Under Another Number",
     "Another station took or changed record 6 while you were adding this one.  Your record was saved as number 7.",
     info, b::Ok, b::Ok, nullptr},
    // An inserted text is never read as a template.
    {30, "{E}{P2}", "x", notFound, b::Ok, "File Access Error",
     "File ({E}{P2}) could not be opened.  Error: File Not Found (2).",
     info, b::Ok, b::Ok, nullptr},
};
// clang-format on

// What one warning showed and how it ended.
struct Outcome {
    // Copied out of the Headless object, which is gone by the time show() returns.
    std::vector<rt::Headless::Shown> shown;
    // Remains -1 when the warning halts the program, because showWarning then never gives a value
    // to assign.
    int returned = -1;
    std::optional<rt::Halted> halted;
    std::string stderrText;
};

// Shows one warning in a fresh headless session with a single queued answer and gathers everything
// observable about it. It makes no checks itself, so the tests can use it for returning and
// halting warnings alike.
Outcome show(const rt::Error& error, int answer, int number, std::string_view p1 = {},
             std::string_view p2 = {}) {
    rt::Headless h;
    // Queued before the thread starts, because the warning waits for its answer inside the run.
    h.answer(answer);
    Outcome out;
    testing::internal::CaptureStderr();
    // The error state is the thread's own, as it is for the procedure that met it.
    onThread(h, [&] {
        rt::setError(error);
        out.returned = common::showWarning(number, p1, p2);
    });
    // The capture ends here on both paths, before a caller's ASSERT could leave the test with it
    // still active.
    out.stderrText = testing::internal::GetCapturedStderr();
    out.shown = h.messages();
    out.halted = rt::runtime().halted();
    return out;
}

TEST(Catalogue, EveryWarningShowsItsExactTextCaptionIconAndButtons) {
    // Collects the numbers that have a row, so that the loop at the end can find catalogue entries
    // without one.
    std::set<int> covered;
    for (const CatalogueCase& c : catalogueCases) {
        SCOPED_TRACE("warning " + std::to_string(c.number));
        covered.insert(c.number);
        Outcome o = show(c.error, c.answer, c.number, c.p1, c.p2);
        // An ASSERT, since the lines below index the first box; it also rejects a warning that
        // shows a second one.
        ASSERT_EQ(o.shown.size(), 1u);
        EXPECT_EQ(o.shown[0].caption, c.caption);
        EXPECT_EQ(o.shown[0].text, c.text);
        EXPECT_EQ(o.shown[0].icon, c.icon);
        EXPECT_EQ(o.shown[0].buttons, c.buttons);
        EXPECT_EQ(o.shown[0].defaultButton, c.defaultButton);
        if (c.stopText) {
            ASSERT_TRUE(o.halted);
            EXPECT_EQ(o.halted->status, 1) << "a program ended by a failure says so";
            EXPECT_EQ(o.halted->text, c.stopText);
            // Only the end is compared, which leaves room for other output ahead of the stop text.
            // A warning that returns must write nothing at all.
            EXPECT_THAT(o.stderrText, testing::EndsWith(std::string(c.stopText) + "\n"));
            EXPECT_EQ(o.returned, -1);
        } else {
            EXPECT_FALSE(o.halted);
            EXPECT_EQ(o.returned, c.answer);
            EXPECT_EQ(o.stderrText, "");
        }
    }
    // Checks the opposite direction: the rows above prove their own numbers, and this proves that
    // the catalogue holds no others.
    for (const common::Warning& w : common::catalogue())
        EXPECT_TRUE(covered.count(w.number)) << w.number;
    // The rows use 20 different numbers. A new warning fails here and in the loop above until it
    // has a row and this count is raised.
    EXPECT_EQ(common::catalogue().size(), 20u) << "only the warnings the program uses";
}

TEST(Catalogue, AnUnknownNumberIsAProgrammingError) {
    EXPECT_EQ(common::findWarning(6), nullptr);
    // Called without a headless session or a runtime thread, so the exception has to come before
    // any box is shown.
    EXPECT_THROW(common::showWarning(6), std::invalid_argument);
}

TEST(Catalogue, TheErrorTextIsCutTo150Characters) {
    // The limit covers the composed error text, code included: the 300 letters fill all 150
    // places, and the " (40)" that would follow them is lost.
    std::string longText(300, 'x');
    Outcome o = show({40, longText, "", ""}, b::Ok, common::warning::RecordInsertError);
    ASSERT_EQ(o.shown.size(), 1u);
    EXPECT_EQ(o.shown[0].text, "An error was experienced during the update of record.  Error: " +
                                   std::string(150, 'x') + ".");
    // A cut never leaves half a character behind.
    std::string accents;
    // Each character takes two bytes, so this makes 200 bytes, and the limit counts bytes.
    for (int i = 0; i < 100; ++i)
        accents += "\xC3\xA9"; // é
    // The leading x shifts the characters to odd offsets. Byte 150 then falls inside one of them;
    // without the x the cut would land exactly between two characters and test nothing.
    o = show({90, "", "1", "x" + accents}, b::Ok, common::warning::RecordInsertError);
    // Skips the 7 characters of "Error: ". The search is case-sensitive, so the earlier "An error"
    // does not match.
    std::string e = o.shown[0].text.substr(o.shown[0].text.find("Error: ") + 7);
    // 1 byte for the x and 148 for 74 whole characters make 149; the 150th byte would be half a
    // character and is dropped.
    EXPECT_EQ(e, "x" + accents.substr(0, 148) + ".");
}

// Covers the error that saveError keeps across a rollback. It is saved on the test's own thread
// and used by a warning on the runtime's thread, so unlike the current error it is not tied to one
// thread. It also outlasts a test, so each test has to end with a warning that uses it up.
class SavedError : public testing::Test {
  protected:
    // Runs before the first fixture object is made, so the driver is registered by the time the
    // table member is constructed.
    static void SetUpTestSuite() { test::useScriptedSqlDriver(); }
    void SetUp() override { test::script() = {}; }
    rt::Table table{test::stateDecl(), nullptr, nullptr};

    // Saves `e` as a failed transaction step would, then the rollback succeeds.
    void saveAfter(const rt::Error& e) {
        // A test may save twice, and the check below expects exactly one rollback from this call
        // alone.
        test::script().log.clear();
        rt::setError(e);
        // Has to copy the current error before it rolls back, because the rollback's own result
        // replaces it.
        common::saveError(table);
        EXPECT_EQ(test::script().log, std::vector<std::string>{"rollback"});
        EXPECT_EQ(rt::errorCode(), 0) << "the rollback's own outcome is now current";
    }
};

TEST_F(SavedError, TheNextWarningShowsTheSavedErrorAndTheOneAfterTheCurrentAgain) {
    saveAfter(duplicate);
    EXPECT_EQ(common::savedError().code, 40);
    // Differs from the saved error, so the number in the message, 40 or 33, tells which of the two
    // was used.
    rt::Error later{33, "Record Not Available", "", ""};
    Outcome first = show(later, b::Ok, common::warning::RecordInsertError);
    EXPECT_EQ(first.shown[0].text, "An error was experienced during the update of record.  Error: "
                                   "Creates Duplicate Key (40).");
    EXPECT_EQ(common::savedError().code, 0) << "consumed by the warning";
    Outcome second = show(later, b::Ok, common::warning::RecordInsertError);
    EXPECT_EQ(
        second.shown[0].text,
        "An error was experienced during the update of record.  Error: Record Not Available (33).");
}

TEST_F(SavedError, AnyWarningConsumesIt) {
    saveAfter(duplicate);
    // This warning's text mentions no error, yet showing it still uses up the saved one.
    show({}, b::Cancel, common::warning::ConfirmDelete);
    // With nothing saved and a blank current error the message falls back to "No Error (0)"; a
    // leftover saved error would show 40.
    Outcome o = show({}, b::Ok, common::warning::RecordInsertError);
    EXPECT_EQ(o.shown[0].text,
              "An error was experienced during the update of record.  Error: No Error (0).");
}

TEST_F(SavedError, ADriverErrorKeepsTheDriversTextAndCodeAsANumber) {
    // The driver code is padded on both sides and still has to be read as the number 1062, which
    // then stands in the message where 90 would.
    saveAfter({90, "File System Error", " 1062  ", "Duplicate entry '7' for key 'PRIMARY'   "});
    EXPECT_EQ(common::savedError().driverCode, 1062);
    Outcome o = show({}, b::Ok, common::warning::DeleteOperationError, "VexTestPer");
    EXPECT_EQ(o.shown[0].text,
              "An error (Duplicate entry '7' for key 'PRIMARY' (1062)) was experienced when "
              "attempting to delete a record from the file VexTestPer.");
}

TEST_F(SavedError, TextsAreKeptTo254Characters) {
    // Both texts exceed the limit, so each has to be cut on its own.
    saveAfter({90, std::string(300, 'a'), "5", std::string(300, 'b')});
    EXPECT_EQ(common::savedError().text, std::string(254, 'a'));
    EXPECT_EQ(common::savedError().driverText, std::string(254, 'b'));
    // Uses up the saved error so that it does not reach the first warning of a later test.
    show({}, b::Ok, common::warning::RecordInsertError);
}

TEST_F(SavedError, TheSavedCodeDecidesBetweenTheTwoTextsOfWarning15) {
    saveAfter({89, "Record Changed By Another Station", "", ""});
    // The current error is 40, which alone would give the long text; the saved 89 takes precedence
    // and selects the short one.
    Outcome changed = show(duplicate, b::Ok, common::warning::UpdateOperationError, "Cause");
    EXPECT_EQ(changed.shown[0].text, "This record was changed by another station.");

    saveAfter(duplicate);
    // The reverse case: a blank current error alone selects the short text, as a catalogue row
    // shows, so the long one can only come from the saved 40.
    Outcome failed = show({}, b::Ok, common::warning::UpdateOperationError, "Cause");
    EXPECT_EQ(failed.shown[0].text,
              "An error (Creates Duplicate Key (40)) was experienced when attempting to update a "
              "record from the file.  Probable Cause: Cause.");
}

} // namespace
