// The delimited-text driver over real files in a private directory.
#include "platform/runtime/file.hpp"
#include "platform/text/record_reader.hpp"
#include "platform/text/text.hpp"

#include "../support/scratch_dir.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <gmock/gmock.h>

using namespace qv::rt;

namespace {

// A LONG, a STRING(5) and a LONG: enough to show every rule of the format.
const TableDecl sampleDecl{
    .label = "SampleInput",
    .prefix = "SMP",
    .driver = DriverKind::Text,
    .externalName = "sample.inp",
    .fields = {{"A", FieldType::Long}, {"B", FieldType::String, 5}, {"C", FieldType::Long}}};

// One record as the tests compare it: both numbers, the text blank-padded to its declared five
// bytes, and the bytes of the file used up to reach the end of the record, line end included.
// "1,abc,2\n" becomes {1, "abc  ", 2, 8}.
struct Rec {
    std::int64_t a;
    std::string b;
    std::int64_t c;
    std::int64_t bytes;
    bool operator==(const Rec&) const = default;
    // GoogleTest prints a mismatch through this operator; the quotes around the text make its
    // trailing blanks visible.
    friend std::ostream& operator<<(std::ostream& o, const Rec& r) {
        return o << "{" << r.a << ", \"" << r.b << "\", " << r.c << ", " << r.bytes << " bytes}";
    }
};

class TextDriver : public qv::test::ScratchDir {
  protected:
    // Runs once before the first test of the suite, since the tables below are declared with
    // DriverKind::Text.
    static void SetUpTestSuite() { qv::text::registerDriver(); }

    // Every record of the file, read front to back; a record read in steps
    // counts the bytes of all its steps.
    static std::vector<Rec> readAll(Table& t) {
        std::vector<Rec> out;
        std::int64_t bytes = 0;
        // Partial is not an end: the same record goes on at the next call. Any other error leaves
        // the loop, so a failing read cannot spin here.
        for (t.next(); errorCode() == 0 || errorCode() == err::Partial; t.next()) {
            bytes += t.recordBytes();
            // The fields are taken only once the record is complete; until then just the byte
            // count is carried over.
            if (errorCode() == err::Partial) continue;
            out.push_back({t.field(0).number(), t.field(1).text(), t.field(2).number(), bytes});
            bytes = 0;
        }
        // The loop stops on failures too; this tells a proper end of file from one of those.
        EXPECT_EQ(errorCode(), err::NoRecord);
        return out;
    }
};

// The content is a string_view, not a C string, because one case holds NUL bytes that would
// otherwise cut it short.
struct ParseCase {
    const char* what;
    std::string_view content;
    std::vector<Rec> records;
};

using namespace std::string_view_literals;

// The last number of each record is its share of the file. In the case of skipped empty lines,
// "\n1,x,2\n" is 1 + 6 = 7 bytes and "\r\n\n3,y,4\n" is 2 + 1 + 6 = 9; the final "\n" has no
// record after it and is counted with none. In the UTF-8 cut, "abcd" and a two-byte character make
// six bytes; a cut at five would leave half a character, so the text falls back to four bytes and
// one blank.
const ParseCase parseCases[] = {
    {"plain fields", "1,abc,2\n", {{1, "abc  ", 2, 8}}},
    {"comma inside quotes", "1,\"a,b\",2\n", {{1, "a,b  ", 2, 10}}},
    {"doubled quote inside quotes", "1,\"a\"\"b\",2\n", {{1, "a\"b  ", 2, 11}}},
    {"quote not at the start is literal", "1,a\"b,2\n", {{1, "a\"b  ", 2, 8}}},
    {"text after the closing quote is kept", "1,\"ab\"cd,2\n", {{1, "abcd ", 2, 11}}},
    {"an open quote ends with its line",
     "1,\"ab,2\n3,y,4\n",
     {{1, "ab,2 ", 0, 8}, {3, "y    ", 4, 6}}},
    {"CRLF line ends", "1,x,2\r\n3,y,4\r\n", {{1, "x    ", 2, 7}, {3, "y    ", 4, 7}}},
    {"a CR inside a line is data", "1,a\rb,2\n", {{1, "a\rb  ", 2, 8}}},
    {"a CR as the last byte ends the line", "1,x,2\r", {{1, "x    ", 2, 6}}},
    {"last line without a line end", "1,x,2\n3,y,4", {{1, "x    ", 2, 6}, {3, "y    ", 4, 5}}},
    {"empty lines are skipped and counted with the next record",
     "\n1,x,2\n\r\n\n3,y,4\n\n",
     {{1, "x    ", 2, 7}, {3, "y    ", 4, 9}}},
    {"a line of spaces is a record", "   \n", {{0, "     ", 0, 4}}},
    {"empty fields", ",,\n", {{0, "     ", 0, 3}}},
    {"missing fields are blank and zero, also after a full record",
     "1,abc,2\n7\n8,\n",
     {{1, "abc  ", 2, 8}, {7, "     ", 0, 2}, {8, "     ", 0, 3}}},
    {"extra fields are ignored", "1,x,2,extra,9\n", {{1, "x    ", 2, 14}}},
    {"over-long text is cut to the width", "1,abcdefgh,2\n", {{1, "abcde", 2, 13}}},
    {"a cut never splits a UTF-8 character", "1,abcd\xC3\xA9,2\n", {{1, "abcd ", 2, 11}}},
    {"a character that ends at the width is kept", "1,abc\xC3\xA9,2\n", {{1, "abc\xC3\xA9", 2, 10}}},
    {"leading spaces of text are kept", "1,  ab,2\n", {{1, "  ab ", 2, 9}}},
    {"spaces around a number are ignored", " 12 ,x,\t-3 \n", {{12, "x    ", -3, 12}}},
    {"a number with anything else in it is 0", "12abc,x,1.5\n", {{0, "x    ", 0, 12}}},
    {"a sign alone or inner spaces are 0", "+,x,1 2\n", {{0, "x    ", 0, 8}}},
    {"quoted numbers", "\"42\",x,\" -7 \"\n", {{42, "x    ", -7, 14}}},
    {"the bounds of a LONG",
     "-2147483648,x,2147483647\n",
     {{-2147483648LL, "x    ", 2147483647LL, 25}}},
    {"out of range clamps to the bounds",
     "99999999999999999999999,x,-2147483649\n",
     {{2147483647LL, "x    ", -2147483648LL, 38}}},
    {"a NUL byte reads as a space", "1\0,a\0b,2\n"sv, {{1, "a b  ", 2, 9}}},
    {"an empty file", "", {}},
    {"only empty lines", "\n\r\n\n", {}},
};

TEST_F(TextDriver, ParsesEveryCaseOfTheFormatAndCountsItsBytes) {
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.what);
        write("sample.inp", c.content);
        Table t(sampleDecl, nullptr, nullptr);
        t.open();
        ASSERT_EQ(errorCode(), 0);
        // The size of the file is known at open, before anything is read. It can exceed the sum
        // over the records: trailing empty lines belong to the file but to no record.
        EXPECT_EQ(t.bytes(), static_cast<std::int64_t>(c.content.size()));
        EXPECT_EQ(readAll(t), c.records);
        t.close();
    }
}

// A line wholly in the read buffer is parsed at once, one that runs past it
// byte by byte: read a byte per refill, every case gives the same records.
TEST_F(TextDriver, ALineParsedAtOnceIsTheLineParsedByteByByte) {
    // The fields of sampleDecl again, as the reader is driven here directly, without a Table.
    const Layout layout{{"F:A", FieldType::Long}, {"F:B", FieldType::String, 5},
                        {"F:C", FieldType::Long}};
    // Gives each record as the raw bytes of its buffer together with its byte count, so two runs
    // are compared in what they store and not only in the values read back.
    auto readAllIn = [&](std::size_t chunk) {
        qv::text::RecordReader reader;
        EXPECT_FALSE(reader.open("sample.inp"));
        reader.setChunk(chunk);
        std::vector<std::pair<std::string, std::int64_t>> out;
        // The filler is neither a blank nor zero, so a field that one way of parsing blanks and
        // the other leaves untouched shows up as a difference.
        std::vector<std::byte> buffer(layout.size(), std::byte{'#'});
        for (;;) {
            std::int64_t bytes = 0;
            Error e = reader.next(layout, buffer.data(), bytes);
            if (e.code == err::NoRecord) break;
            EXPECT_EQ(e.code, 0) << e.driverText;
            // The failure is already recorded; going on could repeat the same error forever.
            if (e) break;
            out.emplace_back(std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size()),
                             bytes);
        }
        return out;
    };
    for (const ParseCase& c : parseCases) {
        SCOPED_TRACE(c.what);
        write("sample.inp", c.content);
        // 65536 bytes hold any of these files in one refill, so this run is the reference for the
        // small chunks.
        auto whole = readAllIn(1 << 16);
        // The values were checked through Table in the test above; the count is enough to keep two
        // equally empty results from passing.
        EXPECT_EQ(whole.size(), c.records.size());
        // With one byte per refill, every CRLF, doubled quote and two-byte character is split
        // between refills; 2 and 7 split them at shifting places.
        for (std::size_t chunk : {1, 2, 7})
            EXPECT_EQ(readAllIn(chunk), whole) << "chunk " << chunk;
    }
}

TEST_F(TextDriver, EndOfFileLeavesTheRecordAndSetStartReadsAgainFromTheTop) {
    // The second line end is an empty line with no record behind it: the second read must report
    // the end, not a blank record.
    write("sample.inp", "1,abc,2\n\n");
    Table t(sampleDecl, nullptr, nullptr);
    t.open();
    t.next();
    ASSERT_EQ(errorCode(), 0);
    t.next();
    EXPECT_EQ(errorCode(), err::NoRecord);
    t.next();
    EXPECT_EQ(errorCode(), err::NoRecord) << "the end stays the end";
    EXPECT_EQ(t.field(1).text(), "abc  ") << "the last record stays in the buffer";
    t.setStart();
    EXPECT_EQ(errorCode(), 0);
    // Empties the record that outlived the end of the file, so the values compared next must come
    // from reading it again.
    t.clear();
    EXPECT_EQ(readAll(t), (std::vector<Rec>{{1, "abc  ", 2, 8}}));
}

// Each case puts something other than a readable regular file under the table's name, directly or
// behind a link. Opening must fail with the expected code and text, and leave the table closed
// with a size of 0.
TEST_F(TextDriver, OpenFailsOnWhatIsNotAFile) {
    struct Case {
        const char* what;
        void (*prepare)();
        int code;
        const char* driverText;
    } cases[] = {
        {"missing", [] {}, err::NotFound, ""},
        {"a directory", [] { std::filesystem::create_directory("sample.inp"); }, err::Driver,
         "Is a directory"},
        {"a FIFO, without waiting for a writer", [] { ASSERT_EQ(::mkfifo("sample.inp", 0600), 0); },
         err::Driver, "Not a regular file: a named pipe"},
        {"a link to a FIFO",
         [] {
             ASSERT_EQ(::mkfifo("pipe", 0600), 0);
             std::filesystem::create_symlink("pipe", "sample.inp");
         },
         err::Driver, "Not a regular file: a named pipe"},
        {"a link to a device", [] { std::filesystem::create_symlink("/dev/zero", "sample.inp"); },
         err::Driver, "Not a regular file: a device"},
        {"a socket",
         [] {
             // Binding the socket creates its entry in the directory, and closing the descriptor
             // does not remove it, so the entry is still there when the table is opened.
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(s, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             std::strcpy(a.sun_path, "sample.inp");
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             ::close(s);
         },
         err::Driver, "Not a regular file: a socket"},
        // Not missing: creating the file in its place would fail ("File exists").
        {"a link to nothing", [] { std::filesystem::create_symlink("gone.inp", "sample.inp"); },
         err::Driver, "Symbolic link to a file that does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share these two names, and mkfifo, bind and create_symlink all fail on a name
        // already taken. remove_all accepts a missing name and removes a link itself, not its
        // target.
        std::filesystem::remove_all("sample.inp");
        std::filesystem::remove_all("pipe");
        c.prepare();
        Table t(sampleDecl, nullptr, nullptr);
        t.open();
        EXPECT_EQ(errorCode(), c.code);
        EXPECT_EQ(lastError().driverText, c.driverText);
        EXPECT_FALSE(t.isOpen());
        EXPECT_EQ(t.bytes(), 0);
    }
}

// However small the step, a record read in parts is the record read whole,
// and its parts' bytes add up to its own; a run of empty lines is cut into
// steps as well.
TEST_F(TextDriver, ARecordReadInStepsIsTheRecordReadWhole) {
    const Layout layout{{"F:A", FieldType::Long}, {"F:B", FieldType::String, 5},
                        {"F:C", FieldType::Long}};
    // Five records: a quoted comma and quote with a CRLF end; after 42 empty lines, a long quoted
    // text with a tail and a number to clamp; a CR as data and a last field that is no number; a
    // quote left open; and a last line ended by a lone CR with its third field missing.
    std::string content = "1,\"a,\"\"b\",2\r\n\n\n" + std::string(40, '\n') +
                          "  -7 ,\"quoted, long " + std::string(50, 'x') + "\"tail,99999999999\n" +
                          "3,a\rb,\xC3\xA9\r\n" + "4,\"open quote,5\n" + "5,last\r";
    write("sample.inp", content);
    // What one run over the file yields; `bytes` has one entry per complete record, parallel to
    // `records`.
    struct Read {
        std::vector<std::string> records; // each the record buffer's bytes
        std::vector<std::int64_t> bytes;
        int partial = 0;
    };
    auto readAllIn = [&](std::size_t step) {
        qv::text::RecordReader reader;
        EXPECT_FALSE(reader.open("sample.inp"));
        reader.setStep(step);
        Read out;
        std::vector<std::byte> buffer(layout.size());
        // Lives outside the loop, because a record's bytes are spread over all the calls that
        // returned Partial before the one that completed it.
        std::int64_t sum = 0;
        for (;;) {
            std::int64_t bytes = 0;
            Error e = reader.next(layout, buffer.data(), bytes);
            sum += bytes;
            if (e.code == err::Partial) {
                // A step is an upper limit on what one partial call may take from the file.
                EXPECT_LE(bytes, static_cast<std::int64_t>(step));
                ++out.partial;
                continue;
            }
            if (e.code == err::NoRecord) break;
            EXPECT_EQ(e.code, 0) << e.driverText;
            if (e) break;
            out.records.emplace_back(reinterpret_cast<const char*>(buffer.data()), buffer.size());
            out.bytes.push_back(sum);
            sum = 0;
        }
        return out;
    };
    // A step longer than the whole file can never run out, so this is the undivided reading that
    // the others are measured against.
    Read whole = readAllIn(content.size() + 1);
    EXPECT_EQ(whole.partial, 0);
    ASSERT_EQ(whole.records.size(), 5u);
    for (std::size_t step : {1, 2, 3, 5, 8, 13, 64}) {
        SCOPED_TRACE("step " + std::to_string(step));
        Read parts = readAllIn(step);
        EXPECT_EQ(parts.records, whole.records);
        EXPECT_EQ(parts.bytes, whole.bytes);
        // Six calls do not return Partial: the five that complete a record and the one that finds
        // the end. The remaining steps needed to cover the file must be partial. For a step of 64
        // the bound is below zero and holds by itself; the small steps give it its force.
        EXPECT_GE(parts.partial, static_cast<int>(content.size() / step) - 6);
    }
}

TEST_F(TextDriver, CreateMakesAnEmptyFileButNeverEmptiesOne) {
    Table t(sampleDecl, nullptr, nullptr);
    t.create();
    ASSERT_EQ(errorCode(), 0);
    ASSERT_TRUE(std::filesystem::exists("sample.inp"));
    EXPECT_EQ(std::filesystem::file_size("sample.inp"), 0u);
    t.open();
    ASSERT_EQ(errorCode(), 0);
    t.next();
    EXPECT_EQ(errorCode(), err::NoRecord);
    t.close();

    // The table was closed first, so the refusal below comes from the existing file and not from
    // an open table.
    write("sample.inp", "1,x,2\n");
    t.create();
    EXPECT_EQ(errorCode(), err::Driver);
    EXPECT_EQ(lastError().driverText, "File exists");
    EXPECT_EQ(read("sample.inp"), "1,x,2\n");
}

TEST_F(TextDriver, QuickScanSwitchesMidFileWithoutLosingAByte) {
    // Records of varying length, so that lines straddle every read boundary.
    std::string content;
    std::vector<Rec> expected;
    for (int i = 0; i < 3000; ++i) {
        // Lengths run from 0 to 6, one more than the field holds, so some texts are padded and
        // some are cut.
        std::string b =
            std::string(static_cast<std::size_t>(i % 7), static_cast<char>('a' + i % 26));
        std::string line =
            std::to_string(i) + ",\"" + b + "\"," + std::to_string(-i) + (i % 2 ? "\r\n" : "\n");
        b.resize(5, ' ');
        expected.push_back({i, b, -i, static_cast<std::int64_t>(line.size())});
        content += line;
    }
    write("sample.inp", content);
    Table t(sampleDecl, nullptr, nullptr);
    t.open();
    EXPECT_EQ(t.send("QUICKSCAN"), "QUICKSCAN=off");
    std::vector<Rec> got;
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Both switches come between two records in the middle of the file. A change that dropped
        // or repeated bytes already read ahead would shift every later record, which the
        // comparison with `expected` would show.
        if (i == 100) {
            EXPECT_EQ(t.send("QUICKSCAN=on"), "QUICKSCAN=on");
        }
        if (i == 2000) {
            // Commands are accepted in lower case; the reply keeps its upper-case form.
            EXPECT_EQ(t.send("quickscan=off"), "QUICKSCAN=off");
        }
        t.next();
        ASSERT_EQ(errorCode(), 0) << i;
        got.push_back(
            {t.field(0).number(), t.field(1).text(), t.field(2).number(), t.recordBytes()});
        sum += t.recordBytes();
    }
    t.next();
    EXPECT_EQ(errorCode(), err::NoRecord);
    EXPECT_EQ(got, expected);
    // No empty lines follow the last record, so here the records' bytes add up to the whole file.
    EXPECT_EQ(sum, t.bytes());

    EXPECT_EQ(t.send("Recover=10"), "");
    EXPECT_EQ(errorCode(), err::Unsupported);
}

TEST_F(TextDriver, AHugeLineIsCutAndTheNextOneReadsNormally) {
    // About four million bytes of text and one million digits: the text is cut to five bytes and
    // the number clamps to the largest LONG, yet the record still counts every byte of its line.
    std::string huge = "1," + std::string(4u << 20, 'x') + "," + std::string(1u << 20, '7') + "\n";
    write("sample.inp", huge + "2,y,3\n");
    Table t(sampleDecl, nullptr, nullptr);
    t.open();
    t.send("QUICKSCAN=on");
    EXPECT_EQ(readAll(t),
              (std::vector<Rec>{{1, "xxxxx", 2147483647LL, static_cast<std::int64_t>(huge.size())},
                                {2, "y    ", 3, 6}}));
}

TEST_F(TextDriver, AViewReadsAllFieldsInFileOrderAndRefusesWhatAFileCannotDo) {
    write("sample.inp", "1,x,2\n3,y,4\n");
    Table t(sampleDecl, nullptr, nullptr);
    // A view does not open its table: opening it over a closed one fails with NotOpen.
    View closedTable(ViewDecl{.primary = &t});
    closedTable.open();
    EXPECT_EQ(errorCode(), err::NotOpen);

    t.open();
    t.setStart();
    View v(ViewDecl{.primary = &t});
    v.setFilter("");
    v.open();
    ASSERT_EQ(errorCode(), 0);
    v.next();
    EXPECT_EQ(t.field(1).text(), "x    ");
    v.next();
    EXPECT_EQ(t.field(0).number(), 3);
    EXPECT_EQ(t.recordBytes(), 6);
    v.next();
    EXPECT_EQ(errorCode(), err::NoRecord);
    v.previous();
    EXPECT_EQ(errorCode(), err::Unsupported);
    v.close();
    // Opened again, wherever the file was read to, it reads from the start.
    t.setStart();
    // Moves past the first record, so that a view which merely went on from here would deliver 3
    // below instead of 1.
    t.next();
    v.open();
    v.next();
    EXPECT_EQ(t.field(0).number(), 1);
    v.close();

    View filtered(ViewDecl{.primary = &t});
    // Setting the filter is not what is checked; the refusal is expected from open().
    filtered.setFilter("SMP:A = 1");
    filtered.open();
    EXPECT_EQ(errorCode(), err::Unsupported);

    Table other(sampleDecl, nullptr, nullptr);
    View joined(ViewDecl{.primary = &t, .joins = {JoinDecl{.parent = &other}}});
    joined.open();
    EXPECT_EQ(errorCode(), err::Unsupported);

    // Records handed over in a block are refused one by one, and the record
    // buffer stays as it was, where it was: bindings point into it.
    std::byte* buffer = t.record();
    // Refers to the record buffer rather than holding a value of its own, so the checks after
    // addMany() also show whether its contents were touched.
    Var a = t.field(0);
    a.setNumber(5);
    // Two records' worth of bytes that differ from what the buffer holds; copying either of them
    // in would change the 5 just set.
    std::vector<std::byte> block(2 * t.recordLength(), std::byte{'1'});
    std::vector<Error> outcomes = t.addMany(block.data(), 2);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[1].code, err::Unsupported);
    EXPECT_EQ(errorCode(), err::Unsupported);
    EXPECT_EQ(t.record(), buffer);
    EXPECT_EQ(a.number(), 5);

    // Operations that write, go backwards, or need transactions or keys, called through member
    // pointers as they share one signature.
    for (auto op : {&Table::add, &Table::put, &Table::erase, &Table::previous, &Table::commit,
                    &Table::rollback, &Table::buildKeys}) {
        (t.*op)();
        EXPECT_EQ(errorCode(), err::Unsupported);
    }
    // Once closed, reading reports NotOpen, which callers can tell from the NoRecord of an
    // exhausted file.
    t.close();
    t.next();
    EXPECT_EQ(errorCode(), err::NotOpen);
}

} // namespace
