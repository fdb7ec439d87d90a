// Reading an input file one line at a time and parsing each line into a
// packed record. The line is parsed as it streams past, so a line of any
// length costs no more memory than the record it fills.
#pragma once

#include "platform/runtime/file.hpp"
#include "platform/text/text.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::text {

// One line's bytes (line end excluded) into the fields of a record, in
// declaration order, comma separated, double quotes around a field that
// starts with one ("" inside is one quote). Text fields are cut or padded to
// their width; number fields follow the rule of NumberScan; fields the line
// lacks stay blank or zero and fields beyond the record are ignored.
class RecordParser {
  public:
    RecordParser(const rt::Layout& layout, std::byte* record); // clears the record
    void feed(char c);
    void finish(); // the line has ended
    // A whole line at once, with what feed() and finish() would give it (a
    // line holding no NUL): the common case, without a step per byte.
    // `scratch` keeps its capacity from line to line.
    static void parseLine(const rt::Layout& layout, std::byte* record, const char* begin,
                          const char* end, std::string& scratch);

  private:
    void put(char c);
    void endField();

    // Where the lexer stands within the line.
    enum class Lex { FieldStart, Unquoted, Quoted, QuoteSeen };

    // A decimal integer: blanks around it, an optional sign, digits and
    // nothing else. Anything else (or no digits) is 0; a value beyond the
    // field's range becomes its nearest bound.
    struct NumberScan {
        enum class State { Lead, Sign, Digits, Trail, Bad };
        State state = State::Lead;
        bool negative = false;
        std::int64_t magnitude = 0; // saturates far beyond any field's range
        void feed(char c);
        std::int64_t value(std::int64_t min, std::int64_t max) const;
    };

    const rt::Layout& layout_;
    std::byte* record_;
    Lex lex_ = Lex::FieldStart;
    std::size_t field_ = 0;
    std::string text_; // the current text field, at most three bytes beyond its width
    NumberScan number_;
};

// An input file opened for reading front to back.
class RecordReader {
  public:
    RecordReader() = default;
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { close(); }

    rt::Error open(const std::string& path);
    void close();
    bool isOpen() const { return fd_ >= 0; }
    rt::Error rewind();
    // Bytes asked of the file per read from now on.
    void setChunk(std::size_t bytes) { chunk_ = bytes; }
    std::int64_t size() const;

    // Bytes one call of next() takes at most (ReadStep unless a test says).
    void setStep(std::size_t bytes) { step_ = std::max<std::size_t>(bytes, 1); }

    // The next record into `record`; `bytes` receives the bytes this call
    // took from the file: the record's line, its line end and any empty
    // lines before it. Where those are more than the step, the call answers
    // err::Partial after the step's bytes, with the record not ready: the
    // next call (same layout and record) goes on where this one stopped, and
    // the bytes of all the calls add up to the record's. At the end of the
    // file: error 33 and the record untouched.
    rt::Error next(const rt::Layout& layout, std::byte* record, std::int64_t& bytes);

    // Creates an empty file; an existing file is left alone and reported.
    static rt::Error create(const std::string& path);
    // The size of a file that is not open, 0 when it cannot be read.
    static std::int64_t sizeOf(const std::string& path);

  private:
    static constexpr int End = -1;
    static constexpr int Failed = -2;
    int get(); // the next byte, End or Failed
    bool refill();

    void forgetLine();

    int fd_ = -1;
    std::size_t step_ = ReadStep;
    // A record whose reading stopped at the step: its parser (none while
    // only empty lines were read) and a CR not yet known to end the line.
    bool partial_ = false;
    std::optional<RecordParser> parser_;
    std::string line_; // parseLine's scratch
    bool pendingCr_ = false;
    std::vector<char> buffer_;
    std::size_t pos_ = 0, end_ = 0;
    std::size_t chunk_ = PlainChunk;
    int readErrno_ = 0;
};

} // namespace qv::text
