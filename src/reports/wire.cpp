/*
 * Turns cells, headings and timings into bytes for a pipe and back again. The bytes carry no field
 * names or types, so each put() and the function that reads its value back must take the fields in
 * the same order, and a change to one needs the same change in the other. A Writer gathers the
 * fields, frame() sets their length in front and writeAll() sends them; at the other end frameAt()
 * cuts out a whole frame and a Reader takes it apart. Reading does not stop at a shortage, so ok()
 * has to be asked before a value is used.
 */
#include "reports/wire.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::reports::wire {

Writer& Writer::u(std::uint64_t v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
}

Writer& Writer::d(double v) {
    bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
}

// The length goes first, so the text may hold any byte, zero included; "abc" takes 8 + 3 = 11
// bytes.
Writer& Writer::s(std::string_view v) {
    u(v.size());
    bytes_.append(v);
    return *this;
}

// The count, then each string with its length: {"a", "bc"} takes 8 + 9 + 10 = 27 bytes.
Writer& Writer::strings(const std::vector<std::string>& v) {
    u(v.size());
    for (const std::string& x : v)
        s(x);
    return *this;
}

std::string Writer::frame() const {
    // The length does not count its own eight bytes; frameAt() relies on that.
    std::uint64_t n = bytes_.size();
    std::string out(reinterpret_cast<const char*>(&n), sizeof n);
    return out + bytes_;
}

// Once it has failed it fails for good, even if a later, smaller read would fit, so that fields
// after a gap are not read from the wrong place. On failure the target keeps the caller's zero.
bool Reader::take(void* into, std::size_t n) {
    if (!ok_ || bytes_.size() < n) {
        ok_ = false;
        return false;
    }
    std::memcpy(into, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return true;
}

std::uint64_t Reader::u() {
    std::uint64_t v = 0;
    return take(&v, sizeof v) ? v : 0;
}

double Reader::d() {
    double v = 0;
    return take(&v, sizeof v) ? v : 0;
}

std::string Reader::s() {
    std::uint64_t n = u();
    // The length is compared with the bytes left before anything is copied, so a broken one
    // allocates nothing.
    if (!ok_ || bytes_.size() < n) {
        ok_ = false;
        return {};
    }
    std::string v(bytes_.substr(0, n));
    bytes_.remove_prefix(n);
    return v;
}

std::vector<std::string> Reader::strings() {
    std::vector<std::string> v;
    // A count beyond the bytes left is a broken frame, not an allocation.
    for (std::uint64_t n = u(); ok_ && n > 0 && n <= bytes_.size(); --n)
        v.push_back(s());
    return v;
}

// Goes on after a short write with the rest, and after a signal with the same bytes. On false,
// part of the bytes may already be in the pipe.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

wire::Writer said(Said what) {
    wire::Writer w;
    w.u(what);
    return w;
}

// The reason travels as 1 for NotPopulated and 0 for anything else, then the message.
wire::Writer stoppedFrame(const NotReady& no) {
    wire::Writer w = said(Stopped);
    w.u(no.why == NotReady::Why::NotPopulated).s(no.message);
    return w;
}

// Nothing until the frame is whole: with a length of 12, 19 bytes give nothing and 20 give a view
// of 12 and a size of 20. The view points into the caller's bytes, so it must be used before they
// are changed or dropped.
std::optional<std::pair<std::string_view, std::size_t>> frameAt(std::string_view bytes) {
    std::uint64_t n = 0;
    if (bytes.size() < sizeof n) return std::nullopt;
    std::memcpy(&n, bytes.data(), sizeof n);
    // Subtracted rather than added, as eight plus a huge length could wrap round; the test above
    // keeps the subtraction from going below zero.
    if (bytes.size() - sizeof n < n) return std::nullopt;
    return std::make_pair(bytes.substr(sizeof n, n), sizeof n + n);
}

namespace {

void put(Writer& w, const rt::SentSql& q) {
    w.s(q.text).strings(q.params).strings(q.lookups).s(q.refusal);
}

rt::SentSql sent(Reader& r) {
    rt::SentSql q;
    q.text = r.s();
    q.params = r.strings();
    q.lookups = r.strings();
    q.refusal = r.s();
    return q;
}

void put(Writer& w, const std::vector<std::vector<std::string>>& rows) {
    w.u(rows.size());
    for (const auto& row : rows)
        w.strings(row);
}

std::vector<std::vector<std::string>> rows(Reader& r) {
    std::vector<std::vector<std::string>> out;
    // Testing ok() ends the loop at the first read that falls short, however large the count.
    for (std::uint64_t n = r.u(); r.ok() && n > 0; --n)
        out.push_back(r.strings());
    return out;
}

void put(Writer& w, const Page& p) {
    put(w, p.rows);
    put(w, p.sql);
    w.d(p.ms);
}

Page page(Reader& r) {
    Page p;
    p.rows = rows(r);
    p.sql = sent(r);
    p.ms = r.d();
    return p;
}

} // namespace

// Flags go as 0 or 1 in a whole number each. cell() reads the same fields in this order.
void put(Writer& w, const Cell& c) {
    w.u(c.accepted).s(c.sqlState).s(c.message);
    put(w, c.refusedSql);
    put(w, c.first);
    put(w, c.last);
    w.u(c.rowsEqual).u(c.readToEnd).u(c.rowsRead).u(c.rowsExpected);
    w.s(c.difference).s(c.readError).s(c.cut);
    w.strings(c.plan.columns);
    put(w, c.plan.rows);
    w.s(c.planError).s(c.sharedWith);
}

Cell cell(Reader& r) {
    Cell c;
    c.accepted = r.u();
    c.sqlState = r.s();
    c.message = r.s();
    c.refusedSql = sent(r);
    c.first = page(r);
    c.last = page(r);
    c.rowsEqual = r.u();
    c.readToEnd = r.u();
    c.rowsRead = r.u();
    c.rowsExpected = r.u();
    c.difference = r.s();
    c.readError = r.s();
    c.cut = r.s();
    c.plan.columns = r.strings();
    c.plan.rows = rows(r);
    c.planError = r.s();
    c.sharedWith = r.s();
    return c;
}

void put(Writer& w, const Report& r, const std::vector<std::vector<std::size_t>>& groups) {
    w.s(r.dsn).s(r.database).s(r.driver).u(r.pageRows).d(r.readLimit);
    w.u(r.tableRows.size());
    for (const auto& [label, n] : r.tableRows)
        w.s(label).u(n);
    w.u(r.views.size());
    // The cells are left out here; each travels in a frame of its own.
    for (const ViewResult& v : r.views)
        w.s(v.view).s(v.order).strings(v.columns).u(static_cast<std::uint64_t>(v.tab));
    // Groups {0, 3} and {1} are written as 2, 2, 0, 3, 1, 1: the number of groups, then each one's
    // size and cell numbers.
    w.u(groups.size());
    for (const auto& g : groups) {
        w.u(g.size());
        for (std::size_t c : g)
            w.u(c);
    }
}

Report heading(Reader& r, std::vector<std::vector<std::size_t>>& groups) {
    Report out;
    out.dsn = r.s();
    out.database = r.s();
    out.driver = r.s();
    out.pageRows = r.u();
    out.readLimit = r.d();
    for (std::uint64_t n = r.u(); r.ok() && n > 0; --n) {
        // Read into a variable first, because the order in which a call's arguments are evaluated
        // is not fixed and the number might be read before the label.
        std::string label = r.s();
        out.tableRows.emplace_back(std::move(label), r.u());
    }
    for (std::uint64_t n = r.u(); r.ok() && n > 0; --n) {
        ViewResult v;
        v.view = r.s();
        v.order = r.s();
        v.columns = r.strings();
        v.tab = static_cast<int>(r.u());
        out.views.push_back(std::move(v));
    }
    // What the caller's vector held is replaced, not added to.
    groups.clear();
    for (std::uint64_t n = r.u(); r.ok() && n > 0; --n) {
        std::vector<std::size_t> g;
        for (std::uint64_t k = r.u(); r.ok() && k > 0; --k)
            g.push_back(r.u());
        groups.push_back(std::move(g));
    }
    return out;
}

// Six numbers without a count, so phases() must read exactly these six.
void put(Writer& w, const Phases& p) {
    w.d(p.reference).d(p.firstPages).d(p.reading).d(p.comparing).d(p.lastPages).d(p.plans);
}

Phases phases(Reader& r) {
    Phases p;
    p.reference = r.d();
    p.firstPages = r.d();
    p.reading = r.d();
    p.comparing = r.d();
    p.lastPages = r.d();
    p.plans = r.d();
    return p;
}

} // namespace qv::reports::wire
