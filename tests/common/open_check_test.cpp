// The table-open check: every branch over a scripted SQL table, and the
// input files over the real text driver through the use protocol.
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/headless/headless.hpp"
#include "platform/text/text.hpp"

#include "../support/scratch_dir.hpp"
#include "scripted_driver.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qv;
namespace b = rt::button;

namespace {

// Runs common::openCheck against a table of scripted cases, then opens two input tables through
// dict::TableUse with the text driver and real files. Each case loads the shared script, queues
// the button answers and runs the check on a runtime thread. The test then compares the driver's
// log, the message boxes and the way the check ended: it either returned or halted the program
// with a stop text. The script is one object shared by all cases, so it has to be set anew before
// each run, and the answers have to be queued before the thread starts.
struct OpenCase {
    const char* what;
    // An open beyond the end of this list succeeds with 0, so a surplus retry shows up as an extra
    // log line rather than as an error.
    std::deque<int> opens; // the driver's answers to open, in turn
    // 0 is success. With 90 the scripted driver adds its own text and state, which the messages
    // show without the padding as "database is locked (HY000/5)".
    int create = 0;
    int buildKeys = 0;
    bool createAllowed = true;
    bool skipCreate = false;
    // Left empty, each expected message is answered OK. Once one box needs another button, the
    // answers to all boxes are listed in order, as in Yes to the rebuild and then OK to the
    // failure.
    std::vector<int> answers;
    // The scripted driver logs open, create, buildKeys, send and rollback but not close, so a
    // close never appears here.
    std::vector<std::string> log;      // what the check asked of the driver
    std::vector<std::string> messages; // "caption: text", in order
    const char* stopText = nullptr;    // nullptr: the check returns with the table open
    bool standardMode = true;
    // Matters only when standardMode is false: 0x22 then reaches the driver as "open 34", while
    // the standard cases log "open 66".
    int accessMode = 0;
};

// Has to stay above openCases: both are initialised at run time in order of definition, and the
// table's messages append this string.
const std::string endApp = ".  Press OK to end this application.";

// clang-format off
const OpenCase openCases[] = {
    {.what = "opens", .opens = {0}, .log = {"open 66"}},
    {.what = "already open counts as open", .opens = {52}, .log = {"open 66"}},
    {.what = "not the standard mode: the explicit access mode", .opens = {0}, .log = {"open 34"},
     .standardMode = false, .accessMode = 0x22},
    {.what = "locked: recovered and retried once", .opens = {32, 0},
     .log = {"open 66", "send Recover=10", "open 66"}},
    {.what = "locked twice: not retried again", .opens = {32, 32},
     .log = {"open 66", "send Recover=10", "open 66"},
     .messages = {"File Access Error: File (VexTestSta) could not be opened.  Error: File Is Already Locked (32)."},
     .stopText = "Disk Error"},
    {.what = "missing: created and opened", .opens = {2, 0}, .log = {"open 66", "create", "open 66"}},
    {.what = "missing: creation fails", .opens = {2}, .create = 90, .log = {"open 66", "create"},
     .messages = {"File Creation Error: Error: (database is locked (HY000/5)) creating VexTestSta" + endApp},
     .stopText = "File Creation Error!"},
    {.what = "missing: created but does not open", .opens = {2, 47},
     .log = {"open 66", "create", "open 66"},
     .messages = {"File Creation Error: Error: (Invalid Record Declaration (47)) opening created file:VexTestSta" + endApp},
     .stopText = "File Creation Error!"},
    {.what = "missing: creation not allowed", .opens = {2}, .createAllowed = false, .log = {"open 66"},
     .messages = {"File Creation Error: Error: (File Not Found (2)) creating VexTestSta" + endApp},
     .stopText = "File Creation Error!"},
    {.what = "missing: creation skipped", .opens = {2}, .skipCreate = true, .log = {"open 66"},
     .messages = {"File Access Error: File (VexTestSta) could not be opened.  Error: File Not Found (2)."},
     .stopText = "Disk Error"},
    {.what = "invalid table", .opens = {47}, .log = {"open 66"},
     .messages = {"Invalid File: Error: (Invalid Record Declaration (47)) accessing VexTestSta" + endApp},
     .stopText = "Invalid File!"},
    {.what = "invalid keys: rebuilt and reopened", .opens = {46, 0}, .answers = {b::Yes},
     .log = {"open 66", "buildKeys", "open 66"},
     .messages = {"Invalid Key: VexTestSta key file is invalid.  Do you want to rebuild the key?"}},
    {.what = "invalid keys: not rebuilt", .opens = {46}, .answers = {b::No}, .log = {"open 66"},
     .messages = {"Invalid Key: VexTestSta key file is invalid.  Do you want to rebuild the key?"},
     .stopText = "Invalid Key!"},
    {.what = "invalid keys: the rebuild fails", .opens = {46}, .buildKeys = 90,
     .answers = {b::Yes, b::Ok}, .log = {"open 66", "buildKeys"},
     .messages = {"Invalid Key: VexTestSta key file is invalid.  Do you want to rebuild the key?",
                  "Key Rebuild Error: Error: (database is locked (HY000/5)) repairing key for VexTestSta" + endApp},
     .stopText = "Error Rebuilding Key!"},
    {.what = "invalid keys: rebuilt but still does not open", .opens = {46, 46},
     .answers = {b::Yes, b::Ok}, .log = {"open 66", "buildKeys", "open 66"},
     .messages = {"Invalid Key: VexTestSta key file is invalid.  Do you want to rebuild the key?",
                  "File Access Error: File (VexTestSta) could not be opened.  Error: Keys Need To Be Rebuilt (46)."},
     .stopText = "Disk Error"},
    {.what = "any other code", .opens = {90}, .log = {"open 66"},
     .messages = {"File Access Error: File (VexTestSta) could not be opened.  Error: database is locked (HY000/5)."},
     .stopText = "Disk Error"},
};
// clang-format on

void onThread(rt::Headless& h, std::function<void()> body) {
    // The bodies capture their caller's locals by reference, so the caller must stay in scope
    // until run() has taken the body to its end or to a halt.
    rt::runtime().start("procedure", std::move(body), 25000);
    h.run();
}

// Joining caption and text lets a single vector comparison check the number, the order and the
// wording of the boxes.
std::vector<std::string> shownMessages(const rt::Headless& h) {
    std::vector<std::string> out;
    for (const auto& m : h.messages())
        out.push_back(m.caption + ": " + m.text);
    return out;
}

TEST(OpenCheck, EveryBranchOverASqlTable) {
    // Comes before any table is built, because State is declared with the Odbc driver kind and
    // this decides which driver that kind gets.
    test::useScriptedSqlDriver();
    for (const OpenCase& c : openCases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole script: the members not named here, rollback and log, go back to 0
        // and empty, so no call from the previous case is left in the log.
        test::script() = {.opens = c.opens, .create = c.create, .buildKeys = c.buildKeys};
        rt::Headless h;
        // A box with only OK is answered OK.
        for (int a : c.answers.empty() ? std::vector<int>(c.messages.size(), b::Ok) : c.answers)
            h.answer(a);
        // Lives outside the thread body so that its open state can still be read after the check
        // has ended.
        rt::Table t(test::stateDecl(), nullptr, nullptr);
        // Stays false when the check halts the program, because the assignment after openCheck is
        // then not reached.
        bool returned = false;
        testing::internal::CaptureStderr();
        onThread(h, [&] {
            common::openCheck(t, c.skipCreate, c.createAllowed, c.standardMode, c.accessMode);
            returned = true;
        });
        // Collected before the first check, since a failing ASSERT leaves the test at once and
        // would otherwise leave the capture running.
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(test::script().log, c.log);
        EXPECT_EQ(shownMessages(h), c.messages);
        if (c.stopText) {
            EXPECT_FALSE(returned);
            // An ASSERT, because the next lines dereference the halt record; a failure here also
            // skips the remaining cases.
            ASSERT_TRUE(rt::runtime().halted());
            EXPECT_EQ(rt::runtime().halted()->status, 1);
            EXPECT_EQ(rt::runtime().halted()->text, c.stopText);
            EXPECT_EQ(err, std::string(c.stopText) + "\n");
        } else {
            EXPECT_TRUE(returned);
            EXPECT_FALSE(rt::runtime().halted());
            // A returning case uses up its list, so the last code tells the table's state: {32, 0}
            // ends open, while {52} returns normally although the table itself does not count as
            // open.
            EXPECT_EQ(t.isOpen(), c.opens.back() == 0);
        }
    }
}

class InputFiles : public test::ScratchDir {
  protected:
    // Done once, before either test uses the dictionary's tables. The tests name their files
    // relative to the working directory and need both to be absent at the start.
    static void SetUpTestSuite() {
        text::registerDriver();
        common::install();
    }
};

TEST_F(InputFiles, AMissingPersonFileIsNotCreatedAndEndsTheProgram) {
    rt::Headless h;
    h.answer(b::Ok);
    bool returned = false;
    testing::internal::CaptureStderr();
    onThread(h, [&] {
        dict::TableUse use;
        use.use(dict::tables().personInput);
        returned = true;
    });
    // The sanitizer build may print its own notes before the stop text.
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith("File Creation Error!\n"));
    EXPECT_FALSE(returned);
    EXPECT_EQ(shownMessages(h),
              std::vector<std::string>{"File Creation Error: Error: (File Not Found (2)) creating "
                                       "person.inp.  Press OK to end this application."});
    ASSERT_TRUE(rt::runtime().halted());
    EXPECT_EQ(rt::runtime().halted()->status, 1);
    EXPECT_EQ(rt::runtime().halted()->text, "File Creation Error!");
    EXPECT_FALSE(std::filesystem::exists("person.inp"));
    // The dictionary's table outlives this test, so a use counted before the halt would still be
    // there for later users.
    EXPECT_EQ(dict::tables().personInput.useCount, 0);
}

TEST_F(InputFiles, AMissingEmployeeFileIsCreatedEmptyAndOpen) {
    rt::Headless h;
    rt::Table& t = dict::tables().employeeInput;
    onThread(h, [&] {
        // Declared inside the body so that its destructor runs when the body ends. The checks on
        // the open table therefore have to be in here, and the check that it was closed comes
        // after the run.
        dict::TableUse use;
        use.use(t);
        EXPECT_TRUE(t.isOpen());
        EXPECT_EQ(t.useCount, 1);
        EXPECT_EQ(t.bytes(), 0);
        // The first read of the new file finds nothing and reports NoRecord through the thread's
        // error code.
        t.next();
        EXPECT_EQ(rt::errorCode(), rt::err::NoRecord);
    });
    EXPECT_TRUE(h.messages().empty());
    EXPECT_FALSE(rt::runtime().halted());
    EXPECT_FALSE(t.isOpen()) << "the last user closed it";
    ASSERT_TRUE(std::filesystem::exists("Employee.inp"));
    EXPECT_EQ(std::filesystem::file_size("Employee.inp"), 0u);
}

} // namespace
