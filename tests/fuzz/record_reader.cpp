// The delimited-text reader against a model of the input-file rules of the
// README: bytes become a file, and every record read must be the model's.
#include "platform/text/record_reader.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace qv;

namespace {

const rt::Layout layout{{"F:A", rt::FieldType::Long},
                        {"F:B", rt::FieldType::String, 5},
                        {"F:C", rt::FieldType::Long},
                        {"F:D", rt::FieldType::String, 3}};

struct Record {
    std::vector<std::string> fields; // as the record buffer holds them
    std::int64_t bytes = 0;
    bool operator==(const Record&) const = default;
};

[[noreturn]] void mismatch(const char* what, std::string_view input) {
    std::fprintf(stderr, "record reader: %s for an input of %zu bytes\n", what, input.size());
    std::abort();
}

// --- The model ---------------------------------------------------------------

// Whether s holds a whole UTF-8 sequence at i, and its length.
std::size_t unitAt(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b >= 0xC0 && b < 0xE0   ? 2
                    : b >= 0xE0 && b < 0xF0 ? 3
                    : b >= 0xF0 && b < 0xF8 ? 4
                                            : 1;
    std::size_t there = std::min(n, s.size() - i);
    for (std::size_t k = 1; k < there; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return there; // cut off by the end of the text: still one character
}

// Whole characters (or stray bytes) from the front while they fit, then blanks.
std::string text(std::string_view s, std::size_t width) {
    std::size_t n = 0;
    while (n < s.size() && n + unitAt(s, n) <= width)
        n += unitAt(s, n);
    std::string out(s.substr(0, n));
    out.resize(width, ' ');
    return out;
}

// Blanks around, an optional sign and digits; anything else is 0; beyond
// the 32-bit range the nearest bound.
std::int32_t number(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t v = 0;
    for (char c : s)
        v = std::min<std::int64_t>(v * 10 + (c - '0'), std::int64_t{1} << 40);
    if (negative) v = -v;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// One line's fields: commas apart; a field that starts with a quote runs to
// the closing quote ("" is one quote) and what follows it stays in the field.
std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    for (;;) {
        std::string f;
        if (i < line.size() && line[i] == '"') {
            for (++i; i < line.size(); ++i) {
                if (line[i] != '"') {
                    f += line[i];
                } else if (i + 1 < line.size() && line[i + 1] == '"') {
                    f += '"';
                    ++i;
                } else {
                    ++i;
                    break;
                }
            }
        }
        while (i < line.size() && line[i] != ',')
            f += line[i++];
        fields.push_back(std::move(f));
        if (i >= line.size()) return fields;
        ++i; // the comma
    }
}

Record recordOf(std::string_view line, std::int64_t bytes) {
    std::string l(line);
    std::replace(l.begin(), l.end(), '\0', ' ');
    std::vector<std::string> fields = split(l);
    Record r{{}, bytes};
    for (std::size_t i = 0; i < layout.count(); ++i) {
        std::string f = i < fields.size() ? fields[i] : std::string();
        const rt::Field& field = layout[i];
        if (rt::isText(field.type)) {
            r.fields.push_back(text(f, field.width));
        } else {
            std::int32_t v = number(f);
            std::string raw(4, '\0');
            std::memcpy(raw.data(), &v, 4);
            r.fields.push_back(raw);
        }
    }
    return r;
}

// Lines end with LF (a CR before it, or as the last byte, belongs to the
// line end); empty lines are skipped, their bytes counted with the next record.
std::vector<Record> model(std::string_view input) {
    std::vector<Record> out;
    std::int64_t pending = 0;
    while (!input.empty()) {
        std::size_t lf = input.find('\n');
        std::size_t taken = lf == std::string_view::npos ? input.size() : lf + 1;
        std::string_view line = input.substr(0, lf == std::string_view::npos ? input.size() : lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pending += static_cast<std::int64_t>(taken);
        input.remove_prefix(taken);
        if (line.empty()) continue;
        out.push_back(recordOf(line, pending));
        pending = 0;
    }
    return out;
}

// --- The reader ----------------------------------------------------------------

std::vector<Record> read(const std::string& path, std::size_t chunk, std::size_t step,
                         std::string_view input) {
    text::RecordReader reader;
    if (reader.open(path)) mismatch("the file did not open", input);
    reader.setChunk(chunk);
    reader.setStep(step);
    std::vector<Record> out;
    std::vector<std::byte> buffer(layout.size());
    std::int64_t sum = 0; // of the parts of a record read in steps
    for (;;) {
        std::int64_t bytes = 0;
        rt::Error e = reader.next(layout, buffer.data(), bytes);
        sum += bytes;
        if (e.code == rt::err::Partial) continue;
        if (e.code == rt::err::NoRecord) break;
        if (e) mismatch("a read failed", input);
        Record r{{}, sum};
        sum = 0;
        for (const rt::Field& f : layout.fields())
            r.fields.emplace_back(reinterpret_cast<const char*>(buffer.data()) + f.offset, f.width);
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    int fd = memfd_create("input", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<Record> want = model(input);
    // Whole blocks and one byte at a time, records read whole or in steps:
    // where a read ends must not matter.
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}, std::size_t{7}})
        for (std::size_t step : {text::ReadStep, std::size_t{1}, std::size_t{5}})
            if (read(path, chunk, step, input) != want)
                mismatch("the records differ from the rules", input);
    close(fd);
    return 0;
}
