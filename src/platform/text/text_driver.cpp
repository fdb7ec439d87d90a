// The table driver over an input file. A text file has no keys, no positions
// and no transactions: it is opened, read front to back and closed, and the
// operations that would change or seek it say they are not supported.
#include "platform/text/record_reader.hpp"
#include "platform/text/text.hpp"

namespace qv::text {

using rt::Error;

namespace {

Error unsupported() {
    return rt::makeError(rt::err::Unsupported);
}

class TextDriver;

// A view over an input file: all its fields, no joins, no filter, in file order.
class TextCursor final : public rt::ViewCursor {
  public:
    TextCursor(TextDriver& driver, const rt::ViewDecl& decl)
        : driver_(driver), primary_(decl.primary), joined_(!decl.joins.empty()) {}
    Error open(const rt::ViewStart& start) override;
    Error close() override { return {}; }
    Error next() override;
    Error previous() override { return unsupported(); }
    std::string position() override { return {}; }
    Error reset(std::string_view) override { return unsupported(); }
    Error reget(std::string_view) override { return unsupported(); }
    void watch() override {}
    Error setFilter(std::string_view expression) override { return onlyEmpty(expression); }
    Error setSqlFilter(std::string_view sql) override { return onlyEmpty(sql); }
    std::string sql() const override { return {}; }

  private:
    static Error onlyEmpty(std::string_view filter) {
        return rt::trimRight(filter).empty() ? Error{} : unsupported();
    }
    TextDriver& driver_;
    const rt::Table* primary_;
    bool joined_;
};

// One reader per open file, shared by every thread: an input file is read
// front to back by one import at a time, which holds the frame until it ends.
class TextDriver final : public rt::TableDriver {
  public:
    explicit TextDriver(rt::Table& table) : table_(table), path_(table.decl().externalName) {}

    Error open(int /*mode: the file is only ever read*/) override { return reader_.open(path_); }
    Error close() override {
        if (!reader_.isOpen()) return rt::makeError(rt::err::NotOpen);
        reader_.close();
        return {};
    }
    Error create() override { return RecordReader::create(path_); }
    Error buildKeys() override { return unsupported(); }
    std::string send(std::string_view command) override;
    std::string name() const override { return path_; }

    Error setStart(int key) override {
        if (key >= 0) return unsupported();
        recordBytes_ = 0;
        return reader_.rewind();
    }
    Error setAtKey(int) override { return unsupported(); }
    Error reset(int, std::string_view) override { return unsupported(); }
    // The bytes of a record read in parts are told part by part: the
    // caller's sum of them is the record's.
    Error next() override {
        std::int64_t n = 0;
        Error e = reader_.next(table_.layout(), table_.record(), n);
        if (!e || e.code == rt::err::Partial) recordBytes_ = n;
        return e;
    }
    Error previous() override { return unsupported(); }
    Error get(int) override { return unsupported(); }
    std::string position(int) override { return {}; }
    Error reget(int, std::string_view) override { return unsupported(); }
    void watch() override {}

    Error add() override { return unsupported(); }
    Error put() override { return unsupported(); }
    Error erase() override { return unsupported(); }
    Error begin(int) override { return unsupported(); }
    Error commit() override { return unsupported(); }
    Error rollback() override { return unsupported(); }

    std::int64_t bytes() override {
        return reader_.isOpen() ? reader_.size() : RecordReader::sizeOf(path_);
    }
    std::int64_t recordBytes() override { return recordBytes_; }

    std::unique_ptr<rt::ViewCursor> view(const rt::ViewDecl& decl) override {
        return std::make_unique<TextCursor>(*this, decl);
    }

    bool isOpen() const { return reader_.isOpen(); }
    const rt::Table& table() const { return table_; }

  private:
    rt::Table& table_;
    std::string path_;
    RecordReader reader_;
    bool quickScan_ = false;
    std::int64_t recordBytes_ = 0;
};

std::string TextDriver::send(std::string_view command) {
    std::string c = rt::upper(rt::trimRight(command));
    if (c == "QUICKSCAN=ON" || c == "QUICKSCAN=OFF") {
        quickScan_ = c.ends_with("ON");
        reader_.setChunk(quickScan_ ? QuickScanChunk : PlainChunk);
    } else if (c != "QUICKSCAN") {
        rt::setError(unsupported());
        return {};
    }
    return quickScan_ ? "QUICKSCAN=on" : "QUICKSCAN=off";
}

Error TextCursor::open(const rt::ViewStart& start) {
    // A projection only narrows what the caller reads; the whole line is read anyway.
    if (joined_ || primary_ != &driver_.table()) return unsupported();
    // A file has one order, its own, and is read from its start.
    if (start.from != rt::ViewStart::From::Start || start.key >= 0) return unsupported();
    if (!driver_.isOpen()) return rt::makeError(rt::err::NotOpen);
    return driver_.setStart(-1);
}

Error TextCursor::next() {
    return driver_.next();
}

} // namespace

void registerDriver() {
    rt::registerDriver(rt::DriverKind::Text,
                       [](rt::Table& t) { return std::make_unique<TextDriver>(t); });
}

} // namespace qv::text
