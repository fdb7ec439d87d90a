// Field values, queues and pictures: the conversions every record, list and
// entry goes through.
#include "platform/runtime/field.hpp"
#include "platform/runtime/picture.hpp"
#include "platform/runtime/queue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace qv::rt;

namespace {

// Owns the bytes that its Var works on. `bytes` must stay declared before `var`: members are built
// in that order, and `var` takes `bytes.data()`.
struct Buffer {
    std::vector<std::byte> bytes;
    Var var;
    // The '#' fill makes an untouched byte visible: text that is cut or padded wrongly leaves a
    // '#' in raw() instead of a blank or a zero that looks right.
    Buffer(FieldType t, std::uint16_t width, char fill = '#')
        : bytes(width, std::byte(fill)), var{bytes.data(), t, width} {}
    // Built from pointer and length, so blanks and NUL bytes are part of the result and the
    // terminator of a CString can be compared too.
    std::string raw() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

} // namespace

TEST(Values, TextIsCutOrPaddedToTheFieldAndCStringKeepsItsTerminator) {
    Buffer s(FieldType::String, 3);
    s.var.setText("ABCDE");
    EXPECT_EQ(s.raw(), "ABC");
    // The field still holds "ABC" here, so the two blanks expected next show that a shorter text
    // overwrites what was left behind it.
    s.var.setText("A");
    EXPECT_EQ(s.raw(), "A  ");
    EXPECT_EQ(s.var.text(), "A  ");
    EXPECT_EQ(s.var.trimmed(), "A");
    s.var.setNumber(-12345);
    EXPECT_EQ(s.raw(), "-12") << "a number's text is cut like any text";

    Buffer longText(FieldType::String, 10);
    longText.var.setText("HelloWorld");
    Buffer shortText(FieldType::String, 5);
    shortText.var.copyFrom(longText.var);
    EXPECT_EQ(shortText.raw(), "Hello");

    Buffer c(FieldType::CString, 4);
    // The width of a CString counts its terminator: of 4 bytes, 3 are left for text, so "ABCDEF"
    // becomes "ABC" and a NUL.
    c.var.setText("ABCDEF");
    EXPECT_EQ(c.raw(), std::string("ABC\0", 4));
    EXPECT_EQ(c.var.text(), "ABC");
    // An empty text zeroes the whole field, not just its first byte; otherwise "BC" would remain
    // behind the terminator.
    c.var.setText("");
    EXPECT_EQ(c.raw(), std::string(4, '\0'));
    c.var.setText(" 12");
    EXPECT_EQ(c.var.number(), 12);
    c.var.clear();
    EXPECT_EQ(c.raw(), std::string(4, '\0'));
    // Clearing follows the type: blanks for a String, where the CString above gets zeros.
    s.var.clear();
    EXPECT_EQ(s.raw(), "   ");
}

// A cut never splits a UTF-8 character: the field stays within its width
// and the rest is blanks. Bytes that are not UTF-8 are cut as bytes.
TEST(Values, TextIsCutOnACharacterBoundary) {
    // Where a hex escape is followed by a letter that is also a hex digit, the literal is split in
    // two, as in "\xE9" "cd"; joined, the escape would swallow the letters. The CString row needs
    // a string_view with a length because its stored bytes contain NULs.
    struct {
        FieldType type;
        std::uint16_t width;
        std::string_view text, stored;
    } const cases[] = {
        {FieldType::String, 3, "ab\xC3\xA9", "ab "},                 // é across the edge
        {FieldType::String, 3, "a\xC3\xA9", "a\xC3\xA9"},             // é ends at the edge
        {FieldType::String, 3, "a\xC3\xA9x", "a\xC3\xA9"},
        {FieldType::String, 2, "\xE2\x82\xAC", "  "},                // a 3-byte euro sign
        {FieldType::String, 4, "a\xF0\x9F\x98\x80", "a   "},         // a 4-byte character
        {FieldType::String, 3, "ab\xE9" "cd", "ab\xE9"},                 // Latin-1: bytes
        {FieldType::String, 2, "\xA9\xA9\xA9\xA9", "\xA9\xA9"},       // stray continuations
        {FieldType::String, 2, "\xF0\x9F\x98" "A", "\xF0\x9F"},       // a broken sequence
        {FieldType::String, 2, "a\xFF\xA9", "a\xFF"},                 // no lead byte at all
        {FieldType::CString, 3, "a\xC3\xA9", std::string_view("a\0\0", 3)},
    };
    // Each text goes in twice, directly and through a 10-byte field. The second way hands copyFrom
    // a source padded with blanks, and the cut has to fall in the same place. Every text here fits
    // 10 bytes, so the detour itself cuts nothing.
    for (const auto& c : cases) {
        Buffer b(c.type, c.width);
        b.var.setText(c.text);
        EXPECT_EQ(b.raw(), c.stored) << c.text;
        Buffer wide(FieldType::String, 10);
        wide.var.setText(c.text);
        Buffer copy(c.type, c.width);
        copy.var.copyFrom(wide.var);
        EXPECT_EQ(copy.raw(), c.stored) << "copied: " << c.text;
    }
    Buffer name(FieldType::String, 10);
    // The é takes bytes 4 and 5, so the text fills all 10 bytes and a width of 4 would end in the
    // middle of it. The whole character is dropped, and the blank that replaces it is trimmed.
    name.var.setText("Jos\xC3\xA9 Ruiz");
    EXPECT_EQ(Picture::parse("@s4").format(name.var), "Jos") << "a picture cuts alike";
}

TEST(Values, NumbersConvertAndWrapToTheirWidth) {
    std::int32_t l = 0;
    std::int16_t sh = 0;
    std::uint8_t b = 0;
    // Leading blanks are skipped and reading ends at the x, so the digits before it still count.
    Var::of(l).setText("  -42x");
    EXPECT_EQ(l, -42);
    EXPECT_EQ(Var::of(l).text(), "-42");
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    Var::of(sh).setNumber(70000);
    EXPECT_EQ(sh, 4464);
    // In one unsigned byte -1 becomes 255, and it reads back as 255, since the sign is not kept.
    Var::of(b).setNumber(-1);
    EXPECT_EQ(b, 255);
    EXPECT_EQ(Var::of(b).number(), 255);

    Buffer s(FieldType::String, 5);
    // A number copied into a text field arrives as its decimal text, left-aligned and padded; the
    // copy back below parses the text again.
    s.var.copyFrom(Var::of(l));
    EXPECT_EQ(s.raw(), "-42  ");
    s.var.setText("  31 ");
    Var::of(l).copyFrom(s.var);
    EXPECT_EQ(l, 31);
}

TEST(Values, ParseNumberReadsSignAndDigitsAndStopsAtAnythingElse) {
    // Blanks are skipped only before the sign, so "- 5" gives 0, and a tab is no blank, so "\t5"
    // does too. The long row of zeros ending in 1 has more digits than the largest 64-bit value
    // yet gives 1: the range is judged by value, not by the number of digits.
    struct {
        const char* text;
        std::int64_t value;
    } const cases[] = {
        {"", 0},    {"   ", 0}, {"-", 0},   {"+7", 7}, {"  -12abc", -12},          {"1 2", 1},
        {"- 5", 0}, {"abc", 0}, {"007", 7}, {"-0", 0}, {"2147483648", 2147483648}, {"12.9", 12},
        {"\t5", 0},
        // Beyond the 64-bit range: the nearest bound.
        {"9223372036854775807", INT64_MAX},  {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN},
        {"00000000000000000000001", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseNumber(c.text), c.value) << '"' << c.text << '"';
    // Trailing blanks do not count, so fields of different widths compare equal when their texts
    // do; a text that is the start of a longer one sorts before it.
    EXPECT_EQ(compareTrimmed("USA  ", "USA"), 0);
    EXPECT_LT(compareTrimmed("US", "USA"), 0);
    EXPECT_GT(compareTrimmed("USB", "USA   "), 0);
}

namespace {

const Layout rowLayout{{"Q:KEY", FieldType::Long}, {"Q:NAME", FieldType::String, 5}};

// Fills the queue's entry and then adds it as a row. Rows count from 1, which leaves position 0
// free to mean "at the end".
void addRow(Queue& q, std::int32_t key, const char* name, std::size_t position = 0) {
    q.field(0).setNumber(key);
    // The layout spells this name "Q:NAME"; the lookup ignores case.
    q.field("q:name").setText(name);
    if (position)
        q.add(position);
    else
        q.add();
}

// The queue's rows as "key name" texts, for one readable comparison.
std::vector<std::string> rows(const Queue& q) {
    // Reads the rows in place through at() rather than get(), so the entry and the pointer stay as
    // they were and a test can check them after comparing rows.
    std::vector<std::string> out;
    for (std::size_t i = 1; i <= q.count(); ++i) {
        // Var::of takes writable bytes, while a const queue gives const ones. Nothing is written
        // through the result, and that must stay so.
        auto* row = const_cast<std::byte*>(q.at(i));
        out.push_back(Var::of(row, rowLayout[0]).text() + " " +
                      Var::of(row, rowLayout[1]).trimmed());
    }
    return out;
}

} // namespace

TEST(Queue, AddsAtPositionsAndInSortedOrderAfterEqualKeys) {
    Queue q(rowLayout);
    addRow(q, 1, "a");
    addRow(q, 3, "c");
    // Inserting at 2 pushes "3 c" down, and inserting at 1 then moves all three rows. Position 99
    // lies past the end, so that row is appended as number 5, where the pointer follows it.
    addRow(q, 2, "b", 2);
    addRow(q, 0, "z", 1);
    addRow(q, 9, "end", 99);
    EXPECT_EQ(rows(q), (std::vector<std::string>{"0 z", "1 a", "2 b", "3 c", "9 end"}));
    EXPECT_EQ(q.pointer(), 5u);

    Queue s(rowLayout);
    for (auto [key, name] : {std::pair{5, "5a"}, {3, "3"}, {5, "5b"}, {1, "1"}, {5, "5c"}}) {
        s.field(0).setNumber(key);
        s.field(1).setText(name);
        // The argument is the index of the field to sort by. A new row goes behind those with an
        // equal key, which keeps 5a, 5b and 5c in the order they were added.
        s.addSorted(0);
    }
    EXPECT_EQ(rows(s), (std::vector<std::string>{"1 1", "3 3", "5 5a", "5 5b", "5 5c"}));
    EXPECT_EQ(s.pointer(), 5u);
    // Without this the key would still be 5 from the last row; cleared, it reads as 0.
    s.clearEntry();
    s.field(1).setText("5");
    // Padded with blanks, "5" sorts after "3" but before "5a", since a blank is less than a
    // letter. That makes it the third row.
    s.addSorted(1);
    EXPECT_EQ(rows(s)[2], "0 5") << "texts sort as fixed-width strings";
    EXPECT_THROW(s.field("Q:NOPE"), std::out_of_range);
}

TEST(Queue, AQueueOfAnEmptyLayoutCountsItsEntries) {
    // With no fields a row has no bytes, so the count cannot come from dividing the stored size by
    // the row size.
    Queue q{Layout{}};
    EXPECT_EQ(q.count(), 0u);
    q.add();
    q.add(1);
    EXPECT_EQ(q.count(), 2u);
    EXPECT_TRUE(q.get(2));
    q.erase();
    EXPECT_EQ(q.count(), 1u);
    q.free();
    EXPECT_EQ(q.count(), 0u);
}

TEST(Queue, GetPutEraseAndFreeWorkOnTheEntryLastRead) {
    Queue q(rowLayout);
    for (int i = 1; i <= 4; ++i)
        addRow(q, i, "r");
    EXPECT_FALSE(q.get(0));
    EXPECT_FALSE(q.get(5));
    ASSERT_TRUE(q.get(3));
    EXPECT_EQ(q.field(0).number(), 3);
    // Taken before the write, so that a change of contents alone, with the count still 4, is seen
    // to raise the version.
    std::uint64_t v = q.version();
    q.field(1).setText("new");
    q.put();
    EXPECT_GT(q.version(), v);
    EXPECT_EQ(rows(q), (std::vector<std::string>{"1 r", "2 r", "3 new", "4 r"}));

    // Removing an earlier row keeps the pointer on the entry it names.
    q.erase(1);
    // The pointer was 3 and drops to 2 with the row it names; the put below therefore still
    // reaches the row with key 3.
    EXPECT_EQ(q.pointer(), 2u);
    q.field(1).setText("again");
    q.put();
    EXPECT_EQ(rows(q), (std::vector<std::string>{"2 r", "3 again", "4 r"}));

    ASSERT_TRUE(q.get(3));
    q.erase();
    EXPECT_EQ(rows(q), (std::vector<std::string>{"2 r", "3 again"}));
    EXPECT_EQ(q.pointer(), 0u) << "the entry last read is gone";
    // A position past the end removes nothing.
    q.erase(7);
    EXPECT_EQ(q.count(), 2u);
    q.free();
    EXPECT_EQ(q.count(), 0u);
    EXPECT_EQ(q.pointer(), 0u);
    q.put(); // nothing to write back to
    q.erase();
    EXPECT_EQ(q.count(), 0u);
}

TEST(Queue, AfterTheEntryLastReadIsDeletedPutAndEraseTouchNoRow) {
    // Rows A, B, C: read B, delete it, then put and erase again. Deleting
    // the last row, the first, or a row at the pointer by number alike.
    struct Case {
        // `read` is the row fetched and then deleted, either as the current one or, with
        // `byNumber`, by its position; `left` is what must remain to the end.
        std::size_t read;
        bool byNumber;
        std::vector<std::string> left;
    };
    const Case cases[] = {{2, false, {"1 A", "3 C"}},
                          {3, false, {"1 A", "2 B"}},
                          {1, false, {"2 B", "3 C"}},
                          {2, true, {"1 A", "3 C"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.read) + (c.byNumber ? " by number" : ""));
        Queue q(rowLayout);
        addRow(q, 1, "A");
        addRow(q, 2, "B");
        addRow(q, 3, "C");
        ASSERT_TRUE(q.get(c.read));
        // The rows behind the deleted one move up. With 2 read, C slides into position 2, and a
        // pointer left at 2 would make the put below overwrite C and the second erase remove it.
        c.byNumber ? q.erase(c.read) : q.erase();
        EXPECT_EQ(q.pointer(), 0u);
        q.field(1).setText("X");
        q.put();
        q.erase();
        EXPECT_EQ(rows(q), c.left);
    }
}

TEST(Picture, NumberAndStringPicturesAcceptAndFormat) {
    Picture n = Picture::parse("@n-13");
    EXPECT_EQ(n.kind, Picture::Kind::Number);
    EXPECT_EQ(n.width, 13);
    EXPECT_TRUE(n.leadingMinus);
    // The 13-digit number just fills the width, and 14 digits are refused below. Blanks around a
    // number are allowed, blanks inside it are not.
    for (const char* ok : {"", "0", "-123", " 42 ", "1234567890123", "-2147483648"})
        EXPECT_TRUE(n.accepts(ok)) << ok;
    for (const char* bad : {"12a", "+5", "5-", "1 2", "12345678901234", "--1"})
        EXPECT_FALSE(n.accepts(bad)) << bad;
    EXPECT_FALSE(Picture::parse("n13").accepts("-5")) << "no sign without the minus";
    // Into a LONG: what fits 13 characters but not 32 bits is refused, never wrapped.
    for (const char* ok : {"2147483647", "-2147483648", " 7"})
        EXPECT_TRUE(n.accepts(ok, FieldType::Long)) << ok;
    for (const char* bad : {"2147483648", "-2147483649", "9999999999999", "12345678901234"})
        EXPECT_FALSE(n.accepts(bad, FieldType::Long)) << bad;
    EXPECT_FALSE(Picture::parse("@s2").accepts("123", FieldType::String)) << "two characters";
    // What the user is told names what the field holds; nothing for what fits.
    struct Told {
        const char* picture;
        FieldType into;
        const char* text;
        const char* why;
    };
    const Told told[] = {
        {"@n-13", FieldType::Long, "2147483647", ""},
        {"@n-13", FieldType::Long, "99999999999", "Type a whole number from -2147483648 to 2147483647."},
        {"@n-13", FieldType::Long, "12x", "Type a whole number from -2147483648 to 2147483647."},
        {"@n13", FieldType::Long, "-1", "Type a whole number from 0 to 2147483647."},
        {"@n-6", FieldType::Short, "40000", "Type a whole number from -32768 to 32767."},
        {"@n3", FieldType::Byte, "256", "Type a whole number from 0 to 255."},
        {"@n-13", FieldType::String, "1.5", "Type a whole number."},
        {"@s2", FieldType::String, "USA", "At most 2 characters fit here."},
        {"@s1", FieldType::String, "ab", "At most 1 character fits here."},
    };
    for (const Told& t : told)
        EXPECT_EQ(Picture::parse(t.picture).refusal(t.text, t.into), t.why) << t.picture << " " << t.text;
    std::int32_t value = -42;
    EXPECT_EQ(n.format(Var::of(value)), "-42");

    Picture s = Picture::parse("@s20");
    EXPECT_EQ(s.kind, Picture::Kind::String);
    EXPECT_EQ(s.width, 20);
    EXPECT_TRUE(s.accepts(std::string(20, 'x')));
    EXPECT_FALSE(s.accepts(std::string(21, 'x')));
    Buffer text(FieldType::String, 30);
    text.var.setText("abc");
    EXPECT_EQ(s.format(text.var), "abc");
    // The first 20 characters are 19 digits and a blank. Trimming before the cut would change
    // nothing here, so the blank goes only if trimming comes after it.
    text.var.setText("0123456789012345678  xyz");
    EXPECT_EQ(s.format(text.var), "0123456789012345678") << "cut to the width, then trimmed";
    EXPECT_THROW(Picture::parse("@x5"), std::invalid_argument);
    EXPECT_THROW(Picture::parse("@s"), std::invalid_argument);
    // Digit runs beyond an int are refused, not overflowed.
    EXPECT_EQ(Picture::parse("@s2147483647").width, 2147483647);
    // One above the largest int is already refused, whatever the kind of picture.
    for (const char* bad : {"@s3000000000", "@s2147483648", "@n-99999999999999999999"})
        EXPECT_THROW(Picture::parse(bad), std::invalid_argument) << bad;
}

TEST(Picture, ListFormatsDescribeEachColumn) {
    // A column is its width, alignment and indent, then the header between tildes with an
    // alignment of its own, then the picture. The @ that closes the picture matters: without it
    // the next column's 60 would run on into "@s20".
    auto cols = parseListFormat("80L(2)|M~Name~L(2)@s20@60R(2)|M~Salesman~C(0)@n-13@");
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[0].width, 80);
    EXPECT_EQ(cols[0].align, Align::Left);
    EXPECT_EQ(cols[0].indent, 2);
    EXPECT_TRUE(cols[0].rightBorder);
    EXPECT_TRUE(cols[0].resizable);
    EXPECT_EQ(cols[0].header, "Name");
    EXPECT_EQ(cols[0].headerAlign, Align::Left);
    EXPECT_EQ(cols[0].headerIndent, 2);
    EXPECT_EQ(cols[0].picture, "@s20");
    EXPECT_EQ(cols[0].scrollWidth, 0);
    EXPECT_EQ(cols[1].width, 60);
    EXPECT_EQ(cols[1].align, Align::Right);
    EXPECT_EQ(cols[1].indent, 2);
    EXPECT_EQ(cols[1].header, "Salesman");
    EXPECT_EQ(cols[1].headerAlign, Align::Center);
    EXPECT_EQ(cols[1].headerIndent, 0);
    EXPECT_EQ(cols[1].picture, "@n-13");

    // The scroll width is separate from the visible one, so 165 may exceed 30. What the format
    // leaves out stays off or empty.
    auto scroll = parseListFormat("30LS(165)");
    ASSERT_EQ(scroll.size(), 1u);
    EXPECT_EQ(scroll[0].width, 30);
    EXPECT_EQ(scroll[0].align, Align::Left);
    EXPECT_EQ(scroll[0].scrollWidth, 165);
    EXPECT_FALSE(scroll[0].rightBorder);
    EXPECT_TRUE(scroll[0].header.empty());
    EXPECT_TRUE(scroll[0].picture.empty());

    EXPECT_TRUE(parseListFormat("").empty());
    EXPECT_EQ(parseListFormat("2147483647L(2147483647)S(2147483647)")[0].scrollWidth, 2147483647);
    // These are an unclosed bracket, header and picture, a missing width, an unknown letter, and a
    // number too large for an int in each of three places.
    for (const char* bad : {"80L(2", "80L~Name", "80L@s20", "L(2)", "80X", "3000000000",
                            "80L(3000000000)", "80LS(2147483648)"})
        EXPECT_THROW(parseListFormat(bad), std::invalid_argument) << bad;
}
