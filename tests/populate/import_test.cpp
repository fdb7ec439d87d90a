// One import process at a time: its window, its batches per timer event, its
// percentage line, and what it does with read errors and refused rows.
#include "support.hpp"

#include "platform/text/record_reader.hpp"
#include "dictionary/globals.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

using namespace qv;
using qv::test::PopulateTest;
namespace progress = populate::progress;

namespace {

// A state file of `lines` records of exactly 40 bytes each.
std::string stateLines(int lines) {
    std::string out;
    for (int i = 1; i <= lines; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "\"USA\",\"S%03d\",\"State number %03d of many\"\n", i, i);
        out += buf;
    }
    return out;
}

// Person lines of different lengths: ID n, name "Person n" and a home whose
// length varies with n.
std::string personLines(int first, int last, std::string_view name = "Person") {
    std::string out;
    for (int i = first; i <= last; ++i)
        out += std::to_string(i) + ",\"" + std::string(name) + " " + std::to_string(i) + "\",\"" +
               std::string(static_cast<std::size_t>(i % 19), 'h') + "\",\"USA\",\"CA\",10,\"AA\"\n";
    return out;
}

rt::Window* progressWindow(rt::Headless& h, std::string_view procedure) {
    return h.find(populate::findInstance(procedure)->windowId);
}

} // namespace

TEST_P(PopulateTest, EmptyInputOpensAndClosesTheWindowAndAddsNothing) {
    for (std::string content : {"", "\n\r\n\n"}) {
        SCOPED_TRACE("input of " + std::to_string(content.size()) + " bytes");
        write("Employee.inp", content);
        h.windows.clear();
        dict::globals().response = 0;
        startImport("BuildMultiEmployee");
        EXPECT_EQ(h.windows, (std::vector<std::string>{"open BUILDMULTIEMPLOYEE$PROGRESSWINDOW",
                                                       "close BUILDMULTIEMPLOYEE$PROGRESSWINDOW"}));
        EXPECT_TRUE(rows(dict::tables().multiEmployee).empty());
        auto texts = h.textsOf("BUILDMULTIEMPLOYEE$PROGRESSWINDOW");
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Process Completed"), 0);
        EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
        EXPECT_EQ(dict::tables().employeeInput.useCount, 0);
        EXPECT_FALSE(dict::tables().multiEmployee.isOpen());
    }
}

TEST_P(PopulateTest, OpensWithItsCaptionAndWaitsForTheTimer) {
    // The captions as the program stores them, spelling included.
    struct Case {
        const char* procedure;
        const char* file;
        std::string content;
        const char* caption;
        const char* windowId;
        const char* afterFirst;
    };
    const std::string location = "1,1,\"Main\",\"USA\",\"CA\"\n";
    const std::string employee = "1,\"AA\",\"Ann\",1,1\n2,\"AA\",\"Bo\",1,1\n";
    const Case cases[] = {
        {"BuildMultiState", "State.inp", stateLines(4), "Building Extended State List",
         "BUILDMULTISTATE$PROGRESSWINDOW", " 25% Completed"},
        {"BuildMultiLocation", "Location.inp", location, "Building Extended Location List",
         "BUILDMULTILOCATION$PROGRESSWINDOW", "100% Completed"},
        {"BuildMultiEmployee", "Employee.inp", employee, "Buildin Extended Employee List",
         "BUILDMULTIEMPLOYEE$PROGRESSWINDOW", " 51% Completed"},
        {"BuildMultiPerson", "person.inp", personLines(1, 3), "Building Extended Person List",
         "BUILDMULTIPERSON$PROGRESSWINDOW", " 32% Completed"},
        {"BuildState", "State.inp", "\"USA\",\"CA\",\"California\"\n", "Building State List",
         "BUILDSTATE$PROGRESSWINDOW", "100% Completed"},
        {"BuildLocation", "Location.inp", location, "Building Location List",
         "BUILDLOCATION$PROGRESSWINDOW", "100% Completed"},
        {"BuildEmployee", "Employee.inp", employee, "Building Employee List",
         "BUILDEMPLOYEE$PROGRESSWINDOW", " 51% Completed"},
        {"BuildPerson", "person.inp", personLines(1, 3), "Building Person List",
         "BUILDPERSON$PROGRESSWINDOW", " 32% Completed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.procedure);
        write(c.file, c.content);
        startImport(c.procedure, 0);
        rt::Window* w = progressWindow(h, c.procedure);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->def().title, "Progress...");
        EXPECT_EQ(w->title, "Processing Records");
        EXPECT_EQ(w->control(progress::UserString)->text, c.caption);
        // The line starts at 0% and the first record, read as the window
        // opened, has already moved it.
        EXPECT_EQ(h.textsOf(c.windowId).front(), "0% Completed");
        EXPECT_EQ(w->control(progress::PctText)->text, c.afterFirst);
        EXPECT_EQ(w->control(progress::Cancel)->text, "Cancel");
        EXPECT_NE(w->timer, 0) << "the batches come on timer events";
        h.run();
        EXPECT_EQ(progressWindow(h, c.procedure), nullptr);
        EXPECT_EQ(dict::globals().response, dict::response::Completed);
    }
}

TEST_P(PopulateTest, EachTimerEventHandlesAboutAThousandBytes) {
    // Lines of 40 bytes: the first is read when the window opens, then each
    // tick reads until it has taken 1000 bytes or met the end.
    struct Case {
        int lines;
        int ticks;
    };
    for (Case c : {Case{1, 1}, Case{24, 1}, Case{25, 1}, Case{26, 2}, Case{75, 3}}) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        write("State.inp", stateLines(c.lines));
        startImport("BuildMultiState", 0);
        int ticks = 0;
        while (progressWindow(h, "BuildMultiState") && ticks < 100) {
            h.run(1);
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticks);
        EXPECT_EQ(rows(dict::tables().multiState).size(), static_cast<std::size_t>(c.lines));
        EXPECT_EQ(dict::globals().response, dict::response::Completed);
        EXPECT_EQ(h.textsOf("BUILDMULTISTATE$PROGRESSWINDOW").back(), "Process Completed");
        h.pct.clear();
    }
}

TEST_P(PopulateTest, PercentageRisesByWholeNumbersToAtMostAHundred) {
    const std::string content = personLines(1, 137);
    // What the line should show: the whole percentage after each record,
    // each value once.
    std::vector<std::string> expected{"0% Completed"};
    {
        std::int64_t total = static_cast<std::int64_t>(content.size()), done = 0;
        int shown = 0;
        for (std::size_t at = 0; at < content.size();) {
            std::size_t end = content.find('\n', at) + 1;
            done += static_cast<std::int64_t>(end - at);
            at = end;
            int p = static_cast<int>(done * 100 / total);
            if (p != shown) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%3d%% Completed", p);
                expected.push_back(buf);
                shown = p;
            }
        }
        expected.push_back("Process Completed");
    }
    write("person.inp", content);
    startImport("BuildMultiPerson");
    auto shown = h.textsOf("BUILDMULTIPERSON$PROGRESSWINDOW");
    EXPECT_EQ(shown, expected);
    for (std::size_t i = 0; i < std::max(shown.size(), expected.size()); ++i)
        if (i >= shown.size() || i >= expected.size() || shown[i] != expected[i]) {
            ADD_FAILURE() << "first difference at " << i << ": "
                          << (i < shown.size() ? shown[i] : "(none)") << " instead of "
                          << (i < expected.size() ? expected[i] : "(none)");
            break;
        }
    for (const auto& s : h.pct) {
        if (s.text.ends_with("% Completed")) {
            EXPECT_EQ(s.bar, std::stoi(s.text)) << "the bar moves with the text: " << s.text;
        }
    }
    EXPECT_NE(std::find(expected.begin(), expected.end(), "  7% Completed"), expected.end());

    // A file that grows while it is read: the line stops at 100.
    h.pct.clear();
    write("person.inp", personLines(1, 60));
    startImport("BuildMultiPerson", 0);
    {
        std::ofstream grow("person.inp", std::ios::app | std::ios::binary);
        grow << personLines(61, 200);
    }
    h.run();
    auto texts = h.textsOf("BUILDMULTIPERSON$PROGRESSWINDOW");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 2], "100% Completed");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "100% Completed"), 1);
    EXPECT_EQ(texts.back(), "Process Completed");
    EXPECT_EQ(rows(dict::tables().multiPerson).size(), 200u);
}

// A line of 24 MB is read a step at a time, one step per timer event: the
// window is served and its bar moves inside the line, Cancel there ends the
// run with nothing added, and a run to the end gives the record the input
// rules say (commas inside quotes, the text cut to its width, a CRLF).
TEST_P(PopulateTest, ALongLineServesTheWindowAndIsCancelledWithinIt) {
    const std::string window(populate::findInstance("BuildMultiPerson")->windowId);
    {
        std::string line = "100,\"Long Line\",\"";
        while (line.size() < (std::size_t{24} << 20))
            line += "h,";
        line += "\",\"USA\",\"CA\",10,\"AA\"\r\n";
        write("person.inp", line + "101,\"Kim\",\"Albany\",\"USA\",\"NY\",10,\"AA\"\n");
    }

    dict::globals().response = 0;
    startImport("BuildMultiPerson", 3);
    rt::Window* w = h.find(window);
    ASSERT_NE(w, nullptr) << "three timer events in, the first line is still being read";
    ASSERT_FALSE(h.pct.empty());
    EXPECT_GT(h.pct.back().bar, 0) << "the bar moved inside the line";
    EXPECT_LT(h.pct.back().bar, 100);
    EXPECT_TRUE(rows(dict::tables().multiPerson).empty());
    h.click(*w, progress::Cancel);
    EXPECT_EQ(h.find(window), nullptr);
    EXPECT_FALSE(rt::runtime().live());
    EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
    EXPECT_TRUE(rows(dict::tables().multiPerson).empty()) << "the record in part is never added";
    auto texts = h.textsOf(window);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Process Completed"), 0);

    h.pct.clear();
    startImport("BuildMultiPerson");
    EXPECT_EQ(rows(dict::tables().multiPerson),
              (std::vector<std::string>{"100|Long Line|h,h,h,h,h,h,h,h,h,h,|USA|CA|10|AA",
                                        "101|Kim|Albany|USA|NY|10|AA"}));
    EXPECT_EQ(dict::globals().response, dict::response::Completed);
    EXPECT_GE(h.pct.size(), 20u) << "the percentage rose step by step through the line";
    ASSERT_FALSE(h.pct.empty());
    EXPECT_EQ(h.pct.back().text, "Process Completed");
}

TEST_P(PopulateTest, ConditionsAndFillsOfTheSingleTables) {
    // Trailing spaces do not count in a condition, case does; a longer code
    // is cut to the shorter field.
    write("State.inp", "\"USA  \",\"CA\",\"California\"\n"
                       "\"usa\",\"NY\",\"New York\"\n"
                       "\"USAX\",\"TX\",\"Texas\"\n"
                       "\"USA\",\"WASH\",\"Washington\"\n");
    startImport("BuildState");
    EXPECT_EQ(rows(dict::tables().state),
              (std::vector<std::string>{"CA|California", "WA|Washington"}));
    write("Employee.inp", "7,\"AA   \",\"Ann\",3,1\n"
                          "8,\"AA\",\"Ben\",3,2\n"
                          "9,\"A\",\"Cy\",3,1\n"
                          "10,\"aa\",\"Di\",3,1\n"
                          "11,\" AA\",\"Ed\",4,1\n");
    startImport("BuildEmployee");
    EXPECT_EQ(rows(dict::tables().employee), (std::vector<std::string>{"7|Ann|3"}));
}

TEST_P(PopulateTest, TextIsCutOnACharacterBoundary) {
    // The name's 20th byte falls inside "é": PostgreSQL refused the half character.
    write("person.inp", "1,\"Nineteen bytes here\xC3\xA9\",\"Caf\xC3\xA9\",\"USA\",\"CA\",10,\"AA\"\n");
    startImport("BuildMultiPerson");
    EXPECT_EQ(rows(dict::tables().multiPerson),
              (std::vector<std::string>{"1|Nineteen bytes here|Caf\xC3\xA9|USA|CA|10|AA"}));
}

TEST_P(PopulateTest, ReadErrorEndsTheRunCancelledAfterItsWarning) {
    // The input is read through the real record reader; after `good` records
    // the next read fails the way a failing disk does.
    class FailingInput final : public rt::TableDriver {
      public:
        FailingInput(rt::Table& t, int good) : table_(t), good_(good) {}
        rt::Error open(int) override {
            return reader_.open(std::string(table_.decl().externalName));
        }
        rt::Error close() override {
            reader_.close();
            return {};
        }
        rt::Error create() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error buildKeys() override { return rt::makeError(rt::err::Unsupported); }
        std::string send(std::string_view) override { return {}; }
        std::string name() const override { return std::string(table_.decl().externalName); }
        rt::Error setStart(int) override {
            read_ = 0;
            return reader_.rewind();
        }
        rt::Error setAtKey(int) override { return rt::makeError(rt::err::Unsupported); }
        rt::Error reset(int, std::string_view) override {
            return rt::makeError(rt::err::Unsupported);
        }
        rt::Error next() override {
            if (read_ == good_)
                return {rt::err::Driver, "File System Error", "5", "Input/output error"};
            ++read_;
            return reader_.next(table_.layout(), table_.record(), bytes_);
        }
        rt::Error previous() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error get(int) override { return rt::makeError(rt::err::Unsupported); }
        std::string position(int) override { return {}; }
        rt::Error reget(int, std::string_view) override {
            return rt::makeError(rt::err::Unsupported);
        }
        void watch() override {}
        rt::Error add() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error put() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error erase() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error begin(int) override { return rt::makeError(rt::err::Unsupported); }
        rt::Error commit() override { return rt::makeError(rt::err::Unsupported); }
        rt::Error rollback() override { return rt::makeError(rt::err::Unsupported); }
        std::int64_t bytes() override { return reader_.size(); }
        std::int64_t recordBytes() override { return bytes_; }
        std::unique_ptr<rt::ViewCursor> view(const rt::ViewDecl&) override {
            struct Cursor final : rt::ViewCursor {
                explicit Cursor(FailingInput& driver) : d(driver) {}
                FailingInput& d;
                rt::Error open(const rt::ViewStart&) override { return d.setStart(-1); }
                rt::Error close() override { return {}; }
                rt::Error next() override { return d.next(); }
                rt::Error previous() override { return rt::makeError(rt::err::Unsupported); }
                std::string position() override { return {}; }
                rt::Error reset(std::string_view) override {
                    return rt::makeError(rt::err::Unsupported);
                }
                rt::Error reget(std::string_view) override {
                    return rt::makeError(rt::err::Unsupported);
                }
                void watch() override {}
                rt::Error setFilter(std::string_view) override { return {}; }
                rt::Error setSqlFilter(std::string_view) override { return {}; }
                std::string sql() const override { return {}; }
            };
            return std::make_unique<Cursor>(*this);
        }

      private:
        rt::Table& table_;
        int good_;
        int read_ = 0;
        std::int64_t bytes_ = 0;
        text::RecordReader reader_;
    };

    const rt::TableDecl* decl = nullptr;
    for (const rt::TableDecl& d : dict::declarations())
        if (d.label == "PersonInput") decl = &d;
    ASSERT_NE(decl, nullptr);
    const populate::Instance& inst = *populate::findInstance("BuildMultiPerson");
    write("person.inp", personLines(1, 60));

    // At the first read (the window opens) and in the second batch.
    for (int good : {0, 30}) {
        SCOPED_TRACE(std::to_string(good) + " good records");
        rt::registerDriver(rt::DriverKind::Text, [good](rt::Table& t) {
            return std::make_unique<FailingInput>(t, good);
        });
        rt::Table input(*decl, nullptr, nullptr);
        input.driver(); // made now, before the real driver is registered again
        text::registerDriver();
        recreate(dict::tables().multiPerson);
        h.pct.clear();
        dict::globals().response = 0;
        std::size_t before = h.messages().size();
        h.answer(rt::button::Ok);
        start([&] { populate::runImport(inst, input, dict::tables().multiPerson); });

        ASSERT_EQ(h.messages().size(), before + 1);
        const auto& m = h.messages().back();
        EXPECT_EQ(m.caption, "Record Retrieval Error");
        EXPECT_EQ(m.text, "Error: (Input/output error (5)) attempting to access a record from the "
                          "PersonInput file.  Returning to previous window.");
        auto texts = h.textsOf(inst.windowId);
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "Process Completed"), 0);
        EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
        EXPECT_EQ(progressWindow(h, "BuildMultiPerson"), nullptr);
        EXPECT_EQ(rows(dict::tables().multiPerson).size(), static_cast<std::size_t>(good))
            << "the records read before the error stay added";
        EXPECT_FALSE(input.isOpen());
    }
}

TEST_P(PopulateTest, RefusedRowsAreCountedAndReportedOnceAtTheEnd) {
    // More rows than one transaction holds, with repeated ids early, at the
    // first commit and at the very end. The repeats are refused by the
    // primary key; every other row is added, and the first of each id stays.
    // A small transaction size puts the first commit where the test wants it
    // (and off the boundaries of the blocks of rows handed to the table).
    struct CommitSize {
        CommitSize() { populate::setRowsPerCommit(1030); }
        ~CommitSize() { populate::setRowsPerCommit(populate::DefaultRowsPerCommit); }
    } commitSize;
    const int perCommit = populate::rowsPerCommit();
    const int n = perCommit + 40;
    std::string content =
        personLines(1, 10) + personLines(3, 3, "Again") + personLines(11, perCommit) +
        personLines(perCommit - 1, perCommit, "Again") +
        personLines(perCommit + 1, n) + personLines(n, n, "Again");
    write("person.inp", content);
    h.answer(rt::button::Ok);
    startImport("BuildMultiPerson");

    ASSERT_EQ(h.messages().size(), 1u);
    const auto& m = h.messages()[0];
    EXPECT_EQ(m.caption, "Rows Not Added");
    EXPECT_EQ(m.icon, rt::Icon::Information);
    EXPECT_EQ(m.buttons, rt::button::Ok);
    const std::string head = "4 records could not be added to Vex2TestPer.  First error: ";
    EXPECT_EQ(m.text.substr(0, head.size()), head) << m.text;
    EXPECT_GT(m.text.size(), head.size() + 4) << "the first refusal's error text: " << m.text;
    EXPECT_EQ(dict::globals().response, dict::response::Completed);

    auto got = rows(dict::tables().multiPerson);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i].substr(0, got[i].find('|', got[i].find('|') + 1)),
                  std::to_string(i + 1) + "|Person " + std::to_string(i + 1));
}

// Person lines all of one length: ID n, with its digits padded.
std::string evenPersonLines(int first, int last, std::string_view name = "Person") {
    std::string out;
    for (int i = first; i <= last; ++i) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "%06d,\"%s %06d\",\"Home\",\"USA\",\"CA\",10,\"AA\"\n", i,
                      std::string(name).c_str(), i);
        out += buf;
    }
    return out;
}

// The rows of the table's statement go in as one block while the next block
// is read. Blocks overlap in time but not in effect: a repeated ID first in
// the block read while the block before it is in flight, or anywhere else,
// gets its own refusal and the earlier row of that ID stays; and a Cancel
// while a block is in flight keeps every record read before it, as a Cancel
// between blocks does.
TEST_P(PopulateTest, ABlockInFlightWhileTheNextIsReadKeepsOrderOutcomesAndCancel) {
    rt::Table& person = dict::tables().multiPerson;
    const std::string window(populate::findInstance("BuildMultiPerson")->windowId);

    // Every 500th record repeats the ID before it: each block size the
    // databases take (500, 2000, 10,000 rows) then starts with a repeat.
    const int n = 25000;
    std::string content;
    std::vector<std::string> expected;
    int repeats = 0;
    for (int p = 1; p <= n; ++p) {
        const bool repeat = p > 1 && p % 500 == 1;
        content += repeat ? evenPersonLines(p - 1, p - 1, "Again") : evenPersonLines(p, p);
        if (repeat) {
            ++repeats;
            continue;
        }
        char id[16];
        std::snprintf(id, sizeof id, "%06d", p);
        expected.push_back(std::to_string(p) + "|Person " + id);
    }
    write("person.inp", content);
    h.answer(rt::button::Ok);
    startImport("BuildMultiPerson", 0);
    ASSERT_TRUE(person.isOpen());
    const int block = static_cast<int>(std::min(populate::RowsPerBlock, person.aheadRows()));
    ASSERT_GT(block, 1) << "the table adds a block while the next is read";
    h.run();
    ASSERT_EQ(h.messages().size(), 1u);
    const std::string head = std::to_string(repeats) +
                             " records could not be added to Vex2TestPer.  First error: ";
    EXPECT_EQ(h.messages()[0].text.substr(0, head.size()), head) << h.messages()[0].text;
    EXPECT_EQ(dict::globals().response, dict::response::Completed);
    auto got = rows(person);
    for (std::string& row : got)
        row = row.substr(0, row.find('|', row.find('|') + 1));
    EXPECT_EQ(got, expected);

    // Cancel a few ticks past the first block: that block is in flight, the
    // next one partly read. Each tick applies as many records as it takes
    // lines to reach 1000 bytes.
    content = evenPersonLines(1, 2 * block + block / 2);
    write("person.inp", content);
    const int line = static_cast<int>(evenPersonLines(1, 1).size());
    const int perTick = (1000 + line - 1) / line;
    const int ticks = block / perTick + 3;
    dict::globals().response = 0;
    startImport("BuildMultiPerson", ticks);
    rt::Window* w = h.find(window);
    ASSERT_NE(w, nullptr);
    h.click(*w, progress::Cancel);
    EXPECT_EQ(h.find(window), nullptr);
    EXPECT_EQ(dict::globals().response, dict::response::Cancelled);
    got = rows(person);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(ticks * perTick))
        << "every record applied before the Cancel, and none after it";
    EXPECT_EQ(got.back().substr(0, got.back().find('|')), std::to_string(ticks * perTick));
}

TEST_P(PopulateTest, BatchIsCommittedBeforeOtherWindowsRun) {
    // A browse on another thread shares the connection; whatever it does
    // between two batches (a rollback of its own, say) must find this
    // import's rows committed. A second station sees them after one batch.
    static const rt::WindowDef browseDef{.id = "TEST$BROWSE", .title = "Browse"};
    rt::registerWindows(std::span(&browseDef, 1));
    rt::runtime().start(
        "browse",
        [] {
            rt::Window w(browseDef);
            w.open();
            while (w.accept()) {
            }
        },
        50000);
    write("State.inp", stateLines(75));
    startImport("BuildMultiState", 0);
    h.run(1);
    ASSERT_NE(progressWindow(h, "BuildMultiState"), nullptr);

    rt::FixedString<80> twin(GetParam() + "2");
    rt::Table other(dict::tables().multiState.decl(), &twin, nullptr);
    EXPECT_EQ(rows(other).size(), 25u);
    h.run();
    EXPECT_EQ(rows(other).size(), 75u);
    h.closeWindow(h.get("TEST$BROWSE"));
}

INSTANTIATE_TEST_SUITE_P(DataSources, PopulateTest, ::testing::ValuesIn(qv::test::testDsns),
                         [](const auto& p) { return p.param; });
