#include "platform/text/record_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace qv::text {

using rt::Error;
using rt::FieldType;

namespace {

bool blank(char c) {
    return c == ' ' || c == '\t';
}
bool digit(char c) {
    return c >= '0' && c <= '9';
}

// The range a number field can hold; values beyond it are clamped.
std::pair<std::int64_t, std::int64_t> rangeOf(FieldType t) {
    switch (t) {
    case FieldType::Short:
        return {std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case FieldType::Byte:
        return {0, std::numeric_limits<std::uint8_t>::max()};
    default:
        return {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    }
}

Error systemError(int errnum) {
    if (errnum == ENOENT || errnum == ENOTDIR) return rt::makeError(rt::err::NotFound);
    return {rt::err::Driver, rt::errorText(rt::err::Driver), std::to_string(errnum),
            std::system_category().message(errnum)};
}

// Only a regular file is read: a FIFO or a device would never end, or
// wait for a writer.
Error notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return systemError(EISDIR);
    const char* what = S_ISFIFO(mode)                    ? "a named pipe"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                       : S_ISSOCK(mode)                  ? "a socket"
                                                         : "not a file";
    return {rt::err::Driver, rt::errorText(rt::err::Driver), std::to_string(EINVAL),
            std::string("Not a regular file: ") + what};
}

} // namespace

void RecordParser::NumberScan::feed(char c) {
    constexpr std::int64_t saturated = std::int64_t{1} << 40;
    switch (state) {
    case State::Lead:
        if (blank(c)) return;
        if (c == '+' || c == '-') {
            negative = c == '-';
            state = State::Sign;
        } else if (digit(c)) {
            magnitude = c - '0';
            state = State::Digits;
        } else {
            state = State::Bad;
        }
        return;
    case State::Sign:
        if (digit(c)) {
            magnitude = c - '0';
            state = State::Digits;
        } else {
            state = State::Bad;
        }
        return;
    case State::Digits:
        if (digit(c))
            magnitude = std::min(saturated, magnitude * 10 + (c - '0'));
        else
            state = blank(c) ? State::Trail : State::Bad;
        return;
    case State::Trail:
        if (!blank(c)) state = State::Bad;
        return;
    case State::Bad:
        return;
    }
}

std::int64_t RecordParser::NumberScan::value(std::int64_t min, std::int64_t max) const {
    if (state != State::Digits && state != State::Trail) return 0;
    return std::clamp(negative ? -magnitude : magnitude, min, max);
}

RecordParser::RecordParser(const rt::Layout& layout, std::byte* record)
    : layout_(layout), record_(record) {
    for (const rt::Field& f : layout_.fields())
        rt::Var::of(record_, f).clear();
}

void RecordParser::put(char c) {
    if (field_ >= layout_.count()) return;
    const rt::Field& f = layout_[field_];
    if (rt::isText(f.type)) {
        // Three bytes beyond the width tell setText whether a cut there
        // splits a character.
        if (text_.size() < f.width + 3u) text_.push_back(c);
    } else {
        number_.feed(c);
    }
}

void RecordParser::endField() {
    if (field_ < layout_.count()) {
        const rt::Field& f = layout_[field_];
        rt::Var v = rt::Var::of(record_, f);
        if (rt::isText(f.type)) {
            v.setText(text_);
        } else {
            auto [min, max] = rangeOf(f.type);
            v.setNumber(number_.value(min, max));
        }
    }
    ++field_;
    text_.clear();
    number_ = {};
    lex_ = Lex::FieldStart;
}

void RecordParser::feed(char c) {
    // A NUL would end the text wherever the record is shown as a C string.
    if (c == '\0') c = ' ';
    switch (lex_) {
    case Lex::FieldStart:
        if (c == ',') return endField();
        if (c == '"') {
            lex_ = Lex::Quoted;
            return;
        }
        lex_ = Lex::Unquoted;
        return put(c);
    case Lex::Unquoted:
        if (c == ',') return endField();
        return put(c);
    case Lex::Quoted:
        if (c == '"') {
            lex_ = Lex::QuoteSeen;
            return;
        }
        return put(c);
    case Lex::QuoteSeen:
        if (c == '"') {
            lex_ = Lex::Quoted;
            return put('"');
        }
        if (c == ',') return endField();
        // Text after the closing quote belongs to the field as it stands.
        lex_ = Lex::Unquoted;
        return put(c);
    }
}

void RecordParser::finish() {
    endField();
}

void RecordParser::parseLine(const rt::Layout& layout, std::byte* record, const char* begin,
                             const char* end, std::string& scratch) {
    for (const rt::Field& f : layout.fields())
        rt::Var::of(record, f).clear();
    const char* p = begin;
    for (std::size_t field = 0;; ++field) {
        // The field's bytes as the lexer would put them, then where it ends.
        const bool inRecord = field < layout.count();
        const rt::Field* f = inRecord ? &layout[field] : nullptr;
        const bool text = inRecord && rt::isText(f->type);
        const std::size_t cap = text ? f->width + 3u : 0;
        scratch.clear();
        NumberScan number;
        auto put = [&](const char* from, const char* to) {
            if (!inRecord) return;
            if (text) {
                std::size_t room = cap - std::min(cap, scratch.size());
                scratch.append(from, std::min<std::size_t>(room, to - from));
            } else {
                for (const char* c = from; c < to; ++c)
                    number.feed(*c);
            }
        };
        auto comma = [&](const char* from) {
            const void* c = std::memchr(from, ',', end - from);
            return c ? static_cast<const char*>(c) : end;
        };
        const char* next = end; // where the field ends: its comma, or the line's end
        if (p < end && *p == '"') {
            const char* q = p + 1;
            for (;;) {
                const void* found = std::memchr(q, '"', end - q);
                if (!found) { // open to the line's end
                    put(q, end);
                    break;
                }
                const char* quote = static_cast<const char*>(found);
                put(q, quote);
                if (quote + 1 < end && quote[1] == '"') { // "" is one quote
                    put(quote, quote + 1);
                    q = quote + 2;
                    continue;
                }
                // Text after the closing quote belongs to the field as it stands.
                next = comma(quote + 1);
                put(quote + 1, next);
                break;
            }
        } else {
            next = comma(p);
            put(p, next);
        }
        if (inRecord) {
            rt::Var v = rt::Var::of(record, *f);
            if (text) {
                v.setText(scratch);
            } else {
                auto [min, max] = rangeOf(f->type);
                v.setNumber(number.value(min, max));
            }
        }
        if (next == end) return;
        p = next + 1;
    }
}

Error RecordReader::open(const std::string& path) {
    if (fd_ >= 0) return rt::makeError(rt::err::AlreadyOpen);
    // Non-blocking, so that a FIFO in the file's place cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int errnum = errno;
        struct stat st {};
        // A link to nothing is not a missing file: one cannot be created
        // in its place, and whoever made the link meant another file.
        if (errnum == ENOENT && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return {rt::err::Driver, rt::errorText(rt::err::Driver), std::to_string(ENOENT),
                    "Symbolic link to a file that does not exist"};
        if (errnum == ENXIO && ::stat(path.c_str(), &st) == 0) return notAFile(st.st_mode);
        return systemError(errnum);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return notAFile(st.st_mode);
    }
    fd_ = fd;
    pos_ = end_ = 0;
    readErrno_ = 0;
    return {};
}

void RecordReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pos_ = end_ = 0;
    forgetLine();
    buffer_.clear();
    buffer_.shrink_to_fit();
}

Error RecordReader::rewind() {
    if (fd_ < 0) return rt::makeError(rt::err::NotOpen);
    if (::lseek(fd_, 0, SEEK_SET) < 0) return systemError(errno);
    pos_ = end_ = 0;
    forgetLine();
    readErrno_ = 0;
    return {};
}

std::int64_t RecordReader::size() const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return 0;
    return st.st_size;
}

std::int64_t RecordReader::sizeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size;
}

Error RecordReader::create(const std::string& path) {
    // Never truncates: an input file that exists holds data someone wants.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return systemError(errno);
    ::close(fd);
    return {};
}

bool RecordReader::refill() {
    if (buffer_.size() != chunk_) buffer_.assign(std::max<std::size_t>(chunk_, 1), '\0');
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErrno_ = errno;
        pos_ = 0;
        end_ = n > 0 ? static_cast<std::size_t>(n) : 0;
        return n > 0;
    }
}

int RecordReader::get() {
    if (pos_ == end_ && !refill()) return readErrno_ ? Failed : End;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

void RecordReader::forgetLine() {
    partial_ = false;
    parser_.reset();
    pendingCr_ = false;
}

Error RecordReader::next(const rt::Layout& layout, std::byte* record, std::int64_t& bytes) {
    if (fd_ < 0) return rt::makeError(rt::err::NotOpen);
    const bool resumed = partial_;
    if (!resumed) forgetLine();
    partial_ = false;
    std::int64_t taken = 0;
    const auto step = static_cast<std::int64_t>(step_);
    // Whole lines already in the buffer are parsed at once; a line that runs
    // past the buffer or the step, or holds a NUL, goes byte by byte below
    // from where this stopped.
    while (!resumed && pos_ < end_) {
        const char* b = buffer_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(b, '\n', end_ - pos_));
        if (!nl) break;
        const auto len = static_cast<std::int64_t>(nl - b);
        const char* lineEnd = len > 0 && nl[-1] == '\r' ? nl - 1 : nl;
        const bool empty = lineEnd == b;
        if (taken + len + 1 > step || (empty && taken + len + 1 >= step)) break;
        if (std::memchr(b, '\0', len)) break;
        pos_ += static_cast<std::size_t>(len) + 1;
        taken += len + 1;
        if (empty) continue; // its bytes go to the next record
        RecordParser::parseLine(layout, record, b, lineEnd, line_);
        bytes = taken;
        return {};
    }
    auto content = [&](char c) {
        if (!parser_) parser_.emplace(layout, record);
        parser_->feed(c);
    };
    for (;;) {
        // One line; an empty one is skipped and its bytes go to the next record.
        int c;
        while ((c = get()) >= 0) {
            ++taken;
            if (c == '\n') break;
            if (pendingCr_) content('\r');
            pendingCr_ = c == '\r';
            if (!pendingCr_) content(static_cast<char>(c));
            if (taken >= step) break;
        }
        if (c == Failed) {
            forgetLine();
            return systemError(readErrno_);
        }
        if (c >= 0 && c != '\n') {
            // The step is used up inside the line: the caller has its turn.
            partial_ = true;
            bytes = taken;
            return rt::makeError(rt::err::Partial);
        }
        // A CR right before the LF, or as the file's last byte, is part of the line end.
        pendingCr_ = false;
        if (parser_) {
            parser_->finish();
            parser_.reset();
            bytes = taken;
            return {};
        }
        if (c == End) return rt::makeError(rt::err::NoRecord);
        if (taken >= step) {
            partial_ = true; // a long run of empty lines
            bytes = taken;
            return rt::makeError(rt::err::Partial);
        }
    }
}

} // namespace qv::text
