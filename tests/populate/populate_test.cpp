// The whole populate sequence: the tables it creates, the order of its
// windows, what a small hand-made set of input files gives, Cancel in the
// middle, and a second run over the same files.
#include "support.hpp"

#include <algorithm>
#include <filesystem>
#include <map>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

using namespace qv;
using qv::test::PopulateTest;

namespace {

using Rows = std::vector<std::string>;

// Three of the six rows reach State: CA, NY and TX. ON and JAL carry other countries, and WA
// carries "usa" in small letters, so it shows that the country is compared with its case.
// MultiState takes all six.
const char* const stateInp = "\"USA\",\"CA\",\"California\"\n"
                             "\"USA\",\"NY\",\"New York\"\n"
                             "\"CAN\",\"ON\",\"Ontario\"\n"
                             "\"USA\",\"TX\",\"Texas\"\n"
                             "\"MEX\",\"JAL\",\"Jalisco\"\n"
                             "\"usa\",\"WA\",\"Washington\"\n";
// Location takes the USA rows whose second number is 1, so 1,2 and Toronto stay out. ZZ has no
// State row and is still kept. TEXAS stays whole in MultiLocation and is cut to TE in Location.
// The last two names test a comma inside quotes and a doubled quote, which is read as one.
const char* const locationInp = "1,1,\"Main Office\",\"USA\",\"CA\"\n"
                                "1,2,\"Main Annex\",\"USA\",\"CA\"\n"
                                "2,1,\"Toronto Office\",\"CAN\",\"ON\"\n"
                                "3,1,\"Nowhere Depot\",\"USA\",\"ZZ\"\n"
                                "4,1,\"Lone Star, Inc.\",\"USA\",\"TEXAS\"\n"
                                "5,1,\"Seattle \"\"Rain\"\" Hub\",\"USA\",\"WA\"\n";
// Only 10 "AA" and 12 "AA" reach Employee: a row needs "AA" and a last number of 1. Bob fails on
// the number, the Twin on both, Dan on "CC". Carol's location 9 is in no file, which does not keep
// her out.
const char* const employeeInp = "10,\"AA\",\"Alice Adams\",1,1\n"
                                "10,\"BB\",\"Alice Twin\",1,2\n"
                                "11,\"AA\",\"Bob Brown\",1,2\n"
                                "12,\"AA\",\"Carol, Chen\",9,1\n"
                                "13,\"CC\",\"Dan Dole\",3,1\n";
// Person takes the USA rows that end in "AA", six of these eight: 104 is CAN and 105 ends in "BB".
// Employee 99, the blank state and ZZ match no record and are kept all the same.
const char* const personInp =
    "100,\"Smith, John\",\"Fresno\",\"USA\",\"CA\",10,\"AA\"\n"
    "101,\"O\"\"Hara, Kim\",\"Albany\",\"USA\",\"NY\",99,\"AA\"\n"
    "102,\"Pat Blank\",\"Nowhere\",\"USA\",\"\",10,\"AA\"\n"
    "103,\"Quinn Missing\",\"Gone\",\"USA\",\"ZZ\",12,\"AA\"\n"
    "104,\"Remy Canuck\",\"Ottawa\",\"CAN\",\"ON\",10,\"AA\"\n"
    "105,\"Sam Second\",\"Boston\",\"USA\",\"MA\",10,\"BB\"\n"
    "106,\"Tess Long State\",\"Austin\",\"USA\",\"TEXAS\",12,\"AA\"\n"
    "107,\"A name far longer than twenty\",\"Home town longer than twenty\",\"USA\",\"CA\",10,"
    "\"AA\"\n";

// The order is that of the run, not of the alphabet: the four multi tables come first, then the
// four single ones. The window test builds its expected log from this list, so a change in the
// sequence must be made here too.
const std::vector<std::string> progressWindows{
    "BUILDMULTISTATE$PROGRESSWINDOW",    "BUILDMULTILOCATION$PROGRESSWINDOW",
    "BUILDMULTIEMPLOYEE$PROGRESSWINDOW", "BUILDMULTIPERSON$PROGRESSWINDOW",
    "BUILDSTATE$PROGRESSWINDOW",         "BUILDLOCATION$PROGRESSWINDOW",
    "BUILDEMPLOYEE$PROGRESSWINDOW",      "BUILDPERSON$PROGRESSWINDOW"};

// Rows are dumped in key order, and databases may collate text keys such as "USA" and "usa"
// differently. Sorting by bytes makes dumps from different data sources comparable.
Rows sorted(Rows r) {
    std::sort(r.begin(), r.end());
    return r;
}

} // namespace

class PopulateSequence : public PopulateTest {
  protected:
    // Also called again after a test has removed or spoiled a file, to bring back the full set.
    void writeFixture() {
        write("State.inp", stateInp);
        write("Location.inp", locationInp);
        write("Employee.inp", employeeInp);
        write("person.inp", personInp);
    }
    // Safe to use between runs whether the tables are open or not: rows() opens a closed table for
    // the read and closes it again, and leaves an open one open.
    std::map<std::string, Rows> dumpAll() {
        std::map<std::string, Rows> out;
        dict::Tables& t = dict::tables();
        for (rt::Table* table : {&t.person, &t.employee, &t.location, &t.state, &t.multiPerson,
                                 &t.multiEmployee, &t.multiLocation, &t.multiState})
            out[std::string(table->label())] = sorted(rows(*table));
        return out;
    }
};

TEST_P(PopulateSequence, HandMadeInputsGiveTheEightTables) {
    writeFixture();
    start([] { populate::PopulateDatabase(); });

    // Text fields hold 20 characters here, so person 107 becomes "A name far longer th" and "Home
    // town longer tha" in both person tables.
    std::map<std::string, Rows> expected{
        {"State", {"CA|California", "NY|New York", "TX|Texas"}},
        {"MultiState",
         {"CAN|ON|Ontario", "MEX|JAL|Jalisco", "USA|CA|California", "USA|NY|New York",
          "USA|TX|Texas", "usa|WA|Washington"}},
        {"Location",
         {"1|Main Office|CA", "3|Nowhere Depot|ZZ", "4|Lone Star, Inc.|TE",
          "5|Seattle \"Rain\" Hub|WA"}},
        {"MultiLocation",
         {"1|1|Main Office|USA|CA", "1|2|Main Annex|USA|CA", "2|1|Toronto Office|CAN|ON",
          "3|1|Nowhere Depot|USA|ZZ", "4|1|Lone Star, Inc.|USA|TEXAS",
          "5|1|Seattle \"Rain\" Hub|USA|WA"}},
        {"Employee", {"10|Alice Adams|1", "12|Carol, Chen|9"}},
        {"MultiEmployee",
         {"10|AA|Alice Adams|1|1", "10|BB|Alice Twin|1|2", "11|AA|Bob Brown|1|2",
          "12|AA|Carol, Chen|9|1", "13|CC|Dan Dole|3|1"}},
        {"Person",
         {"100|Smith, John|Fresno|CA|10", "101|O\"Hara, Kim|Albany|NY|99",
          "102|Pat Blank|Nowhere||10", "103|Quinn Missing|Gone|ZZ|12",
          "106|Tess Long State|Austin|TE|12",
          "107|A name far longer th|Home town longer tha|CA|10"}},
        {"MultiPerson",
         {"100|Smith, John|Fresno|USA|CA|10|AA", "101|O\"Hara, Kim|Albany|USA|NY|99|AA",
          "102|Pat Blank|Nowhere|USA||10|AA", "103|Quinn Missing|Gone|USA|ZZ|12|AA",
          "104|Remy Canuck|Ottawa|CAN|ON|10|AA", "105|Sam Second|Boston|USA|MA|10|BB",
          "106|Tess Long State|Austin|USA|TEXAS|12|AA",
          "107|A name far longer th|Home town longer tha|USA|CA|10|AA"}},
    };
    // The reference matters: it puts the sorted rows back into the map, so the lists above may be
    // written in any order.
    for (auto& [label, r] : expected)
        r = sorted(r);
    EXPECT_EQ(dumpAll(), expected);
    // Each use counted during the sequence must have been given back. This has to be checked here,
    // because closeAll() sets the counts to 0 at the end of the test.
    for (rt::Table* t : dict::tables().all())
        EXPECT_EQ(t->useCount, 0) << t->label();
}

TEST_P(PopulateSequence, WaitWindowFirstThenTheEightProgressWindowsOneAfterAnother) {
    writeFixture();
    start([] { populate::PopulateDatabase(); });
    // The busy cursor only while the tables are created and opened.
    std::vector<std::string> expected{"open POPULATEDATABASE$WAITWINDOW", "cursor wait",
                                      "cursor arrow", "close POPULATEDATABASE$WAITWINDOW",
                                      "cursor arrow"};
    // Each close stands directly after its own open, so two progress windows open at once would
    // fail the comparison. The whole log has 5 + 8 * 2 = 21 entries.
    for (const std::string& w : progressWindows) {
        expected.push_back("open " + w);
        expected.push_back("close " + w);
    }
    EXPECT_EQ(h.windows, expected);
    EXPECT_EQ(rt::runtime().cursor(), rt::Cursor::Arrow);
    for (const std::string& w : progressWindows) {
        SCOPED_TRACE(w);
        ASSERT_FALSE(h.textsOf(w).empty());
        EXPECT_EQ(h.textsOf(w).back(), "Process Completed");
    }
}

TEST_P(PopulateSequence, CancelInBuildMultiLocationKeepsItsRowsAndTheSequenceGoesOn) {
    writeFixture();
    // 60 locations of 40 bytes each: the first batch handles 25 of them.
    std::string locations;
    for (int i = 1; i <= 60; ++i) {
        char buf[64];
        // The numbers 101 to 160 keep three digits and the name is padded to four, so each line
        // has the same length: 6 for the two numbers, 22 for the name, 12 for the rest with the
        // line end.
        std::snprintf(buf, sizeof buf, "%d,1,\"Location number %04d\",\"USA\",\"CA\"\n", 100 + i,
                      i);
        locations += buf;
    }
    // The 25 rows expected below make 1000 bytes. A change in the line format would shift that
    // count, so it stops the test here.
    ASSERT_EQ(locations.size(), 60u * 40u);
    write("Location.inp", locations);

    // With no timer rounds allowed, start() returns while the first import still waits for its
    // timer, which leaves the test to step the sequence by hand.
    start([] { populate::PopulateDatabase(); }, 0);
    rt::Window* w = nullptr;
    // One timer round at a time, so that the window is caught before it has handled a batch. The
    // limit of 1000 turns a window that never opens into a failure instead of an endless loop.
    for (int rounds = 0; !(w = h.find("BUILDMULTILOCATION$PROGRESSWINDOW")) && rounds < 1000;
         ++rounds)
        h.run(1);
    ASSERT_NE(w, nullptr);
    // Exactly one round, one batch: the click then falls between the first batch and the second.
    h.run(1);
    h.click(*w, populate::progress::Cancel);

    // Cancel stops the import but does not take back the rows already added.
    EXPECT_EQ(rows(dict::tables().multiLocation).size(), 25u);
    auto texts = h.textsOf("BUILDMULTILOCATION$PROGRESSWINDOW");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Process Completed"), 0);
    EXPECT_EQ(rows(dict::tables().multiEmployee).size(), 5u) << "BuildMultiEmployee ran next";
    EXPECT_EQ(rows(dict::tables().location).size(), 60u) << "BuildLocation reads the whole file";
    // Six and not eight, as in a full run: 104 and 105 do not meet Person's condition.
    EXPECT_EQ(rows(dict::tables().person).size(), 6u);
    EXPECT_TRUE(h.openWindows().empty());
}

TEST_P(PopulateSequence, SecondRunOverTheSampleFilesGivesTheSameTables) {
    // The copies go to the test's own working folder. copy_file refuses to overwrite, so the names
    // must not exist there yet.
    for (const char* f : {"person.inp", "Employee.inp", "Location.inp", "State.inp"})
        std::filesystem::copy_file(std::filesystem::path(QV_SOURCE_DIR) / "data" / f, f);
    start([] { populate::PopulateDatabase(); });
    auto first = dumpAll();
    start([] { populate::PopulateDatabase(); });
    EXPECT_EQ(dumpAll(), first);
    if (test::isCluster(GetParam())) {
        // Every node holds what the populate wrote through one of them.
        closeAll();
        // The tables are closed before the name changes, so that rows() has to open them again,
        // now through the other node.
        dict::globals().connectString.assign("QvTestGalera3");
        EXPECT_EQ(dumpAll(), first) << "on a node the populate did not use";
        closeAll();
        // Put back so that whatever follows uses the data source this test was started for.
        dict::globals().connectString.assign(GetParam());
    }
    // The sample files exercise every condition: each single table keeps
    // some records of its file and leaves others.
    for (auto [single, multi] : {std::pair{"State", "MultiState"},
                                 {"Location", "MultiLocation"},
                                 {"Employee", "MultiEmployee"},
                                 {"Person", "MultiPerson"}}) {
        // Without this check an empty single table would pass as the smaller one.
        EXPECT_GT(first[single].size(), 0u) << single;
        EXPECT_LT(first[single].size(), first[multi].size()) << single;
    }
    EXPECT_EQ(first["MultiPerson"].size(), 300u);
}

// Every bad input path, each met before any table is emptied: the warning
// names the file and every table keeps its rows. A missing file that may
// not be created ends the program, as its import would; anything else in an
// input's place is told and the user can mend it and try again.
TEST_P(PopulateSequence, AnInputFileThatCannotBeReadIsToldBeforeAnyTableIsEmptied) {
    namespace fs = std::filesystem;
    writeFixture();
    start([] { populate::PopulateDatabase(); });
    const auto filled = dumpAll();
    // Were the tables empty from the start, finding them unchanged later would prove nothing.
    ASSERT_FALSE(filled.at("Person").empty());
    struct Case {
        std::string what;
        std::string file;
        std::function<void(const std::string&)> spoil; // the file is gone when it is called
        const char* caption;
        std::string errorText; // what the warning says of the error, "" not checked
        bool ends;             // the program ends after the warning
        bool needsNonRoot = false;
    };
    // bind() is what puts the socket into the folder, and close() leaves it there, so the program
    // meets a socket file that nobody listens on. The lambda returns nothing because the ASSERT
    // macros need that.
    auto socketAt = [](const std::string& f) {
        int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, f.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        ::close(s);
    };
    // Employee.inp and Location.inp have no "missing" case here, since those two are created empty
    // when absent; the last test covers them.
    std::vector<Case> cases{
        {"missing person.inp", "person.inp", [](auto&) {}, "File Creation Error",
         "File Not Found", true},
        {"missing State.inp", "State.inp", [](auto&) {}, "File Creation Error", "File Not Found",
         true},
        {"a directory", "person.inp", [](auto& f) { fs::create_directory(f); },
         "File Access Error", "Is a directory", false},
        {"a pipe", "Location.inp", [](auto& f) { ::mkfifo(f.c_str(), 0600); }, "File Access Error",
         "Not a regular file: a named pipe", false},
        {"a link to a pipe", "State.inp",
         [](auto& f) {
             ::mkfifo("pipe", 0600);
             // The target is relative to the link's own folder, so it names the pipe made one line
             // above. The loop removes that pipe after the case.
             fs::create_symlink("pipe", f);
         },
         "File Access Error", "Not a regular file: a named pipe", false},
        {"a link to a device", "person.inp", [](auto& f) { fs::create_symlink("/dev/zero", f); },
         "File Access Error", "Not a regular file: a device", false},
        {"a socket", "Employee.inp", socketAt, "File Access Error",
         "Not a regular file: a socket", false},
        {"no permission", "Employee.inp",
         [](auto& f) {
             write(f, employeeInp);
             fs::permissions(f, fs::perms::none);
         },
         "File Access Error", "", false, true},
    };
    // A link to nothing counts as an access error for all four names, even for the two files that
    // would be created if they were simply absent.
    for (const char* f : {"person.inp", "Employee.inp", "Location.inp", "State.inp"})
        cases.push_back({std::string("a link to nothing as ") + f, f,
                         [](auto& file) { fs::create_symlink("nothing-here", file); },
                         "File Access Error", "Symbolic link to a file that does not exist",
                         false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && ::geteuid() == 0) continue; // root reads it all the same
        // remove_all takes away a link itself and not its target, and does nothing if the name is
        // absent.
        fs::remove_all(c.file);
        c.spoil(c.file);
        std::size_t before = h.messages().size();
        // The log still holds the wait window of the earlier, successful run, which would spoil
        // the count of 0 below.
        h.windows.clear();
        // The answer is queued first because start() runs on through the warning and returns only
        // afterwards.
        h.answer(rt::button::Ok);
        start([] { populate::PopulateDatabase(); });
        ASSERT_EQ(h.messages().size(), before + 1);
        const auto& told = h.messages().back();
        EXPECT_EQ(told.caption, c.caption);
        EXPECT_NE(told.text.find(c.file), std::string::npos) << told.text;
        // The two captions have different texts: "File (person.inp) could not be opened.  Error:
        // Is a directory" against "Error: (File Not Found". The second does not begin with the
        // file name, so the name is looked for separately. With an empty errorText only the
        // opening is compared.
        std::string opening = c.caption == std::string("File Access Error")
                                  ? "File (" + c.file + ") could not be opened.  Error: "
                                  : "Error: (";
        EXPECT_TRUE(told.text.starts_with(opening + c.errorText)) << told.text;
        EXPECT_EQ(rt::runtime().halted().has_value(), c.ends);
        EXPECT_EQ(std::count(h.windows.begin(), h.windows.end(),
                             "open POPULATEDATABASE$WAITWINDOW"),
                  0)
            << "no table was created";
        // Clears the halted state that the ending cases leave, so it must come after the check of
        // halted() and before the next start().
        rt::runtime().clear();
        closeAll();
        EXPECT_EQ(dumpAll(), filled) << "every table keeps its rows";
        if (c.needsNonRoot) fs::permissions(c.file, fs::perms::owner_all);
        // Removed before the fixture is written again: opening a leftover pipe for writing would
        // block, and writing through a link would reach its target.
        fs::remove_all(c.file);
        fs::remove_all("pipe");
        writeFixture();
    }
}

// A missing Employee.inp or Location.inp is created empty, and the tables
// that come from it are rebuilt empty; the others are filled.
TEST_P(PopulateSequence, AMissingEmployeeOrLocationFileIsCreatedEmpty) {
    for (const char* missing : {"Employee.inp", "Location.inp"}) {
        SCOPED_TRACE(missing);
        // In the second round this also refills Employee.inp, which the first round left empty.
        writeFixture();
        std::filesystem::remove(missing);
        start([] { populate::PopulateDatabase(); });
        EXPECT_TRUE(h.messages().empty());
        EXPECT_FALSE(rt::runtime().halted());
        // Stops here if the file is absent, because file_size would throw.
        ASSERT_TRUE(std::filesystem::is_regular_file(missing));
        EXPECT_EQ(std::filesystem::file_size(missing), 0u);
        auto tables = dumpAll();
        // One flag serves both rounds: the pair of tables from the missing file must be empty, and
        // the other must not.
        bool employee = std::string(missing) == "Employee.inp";
        EXPECT_EQ(tables["Employee"].empty(), employee);
        EXPECT_EQ(tables["MultiEmployee"].empty(), employee);
        EXPECT_EQ(tables["Location"].empty(), !employee);
        // Person does not depend on the employees or locations being there, so it has its six rows
        // in both rounds.
        EXPECT_EQ(tables["Person"].size(), 6u);
    }
}

// The data source name becomes part of the test name, so it may hold only letters, digits and
// underscores. Sources not available are skipped in SetUp.
INSTANTIATE_TEST_SUITE_P(DataSources, PopulateSequence, ::testing::ValuesIn(qv::test::testDsns),
                         [](const auto& p) { return p.param; });
