// The checker: the reference read once, then one cell per step, each a view
// opened under one option set and read to its end, its first and last page
// timed.
#include "reports/reference.hpp"
#include "reports/report.hpp"
#include "reports/sharing.hpp"

#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/keyset.hpp"
#include "views/view_browse.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>

namespace qv::reports {

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Adds the time of a scope to a phase.
struct Timed {
    double& phase;
    Clock::time_point t0 = Clock::now();
    ~Timed() { phase += seconds(Clock::now() - t0); }
};

std::string utcNow() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// "[42P01] relation ..." as the driver words a database's error.
std::string stateOf(std::string_view driverText) {
    if (driverText.size() > 2 && driverText.front() == '[') {
        std::size_t end = driverText.find(']');
        if (end != std::string_view::npos) return std::string(driverText.substr(1, end - 1));
    }
    return {};
}

std::string messageOf(const rt::Error& e) {
    std::string_view t = e.driverText;
    if (!stateOf(t).empty()) t.remove_prefix(t.find(']') + 1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    return std::string(t.empty() ? std::string_view(e.text) : t);
}

// What says nothing of the joins: a lost connection, or a lock waited for
// until the wait ran out (a server going down, a writer elsewhere). The
// check is made again once.
bool passing(const rt::Error& e) { return e.connectionLost || e.code == rt::err::Locked; }

std::vector<rt::Table*> sqlTables() {
    dict::Tables& d = dict::tables();
    return {&d.person,      &d.employee,      &d.location,      &d.state,
            &d.multiPerson, &d.multiEmployee, &d.multiLocation, &d.multiState};
}

std::string valueText(const rt::Table& t, const std::byte* record, int field) {
    return shownValue(valueOf(t, record, field));
}

std::string typeName(rt::FieldType t) {
    switch (t) {
    case rt::FieldType::Short: return "SHORT";
    case rt::FieldType::Byte: return "BYTE";
    default: return "LONG";
    }
}

} // namespace

struct Checker::Impl {
    struct PerView {
        const views::JoinedView* view = nullptr;
        const views::Instance* instance = nullptr;
        std::vector<ViewNode> nodes;
        const rt::Key* order = nullptr;
        int tab = 0; // of the view's sheet, from 1
        std::shared_ptr<const std::vector<Record>> primary;
        std::vector<ExpectedRow> outer, inner;
        std::vector<const Record*> blanks; // per node, for a missing parent
    };

    Report report;
    dict::TableUse tables;
    Reference reference;
    std::vector<PerView> views;
    std::size_t done = 0;
    // The cells the steps check, when not every cell in order.
    std::optional<std::vector<std::size_t>> queued;
    std::size_t last = 0;
    bool connected = false;
    std::size_t cellAt(std::size_t step) const { return queued ? (*queued)[step] : step; }
    std::size_t steps() const;
    Clock::time_point started;
    // A check that lost the connection (or ran out of a lock wait) is
    // checked once more, over a connection made again; lost again, the
    // checks stop.
    std::size_t repeating = static_cast<std::size_t>(-1);
    std::optional<NotReady> stopped;
    double readLimit = Checker::DefaultReadLimit;
    bool sharing = true;
    SharedReads shared;

    std::optional<NotReady> open();
    std::optional<NotReady> read();
    struct Current;
    std::unique_ptr<Current> current; // the cell a step left unfinished
    void begin(const PerView& pv, std::size_t view, const OptionSet& set);
    bool readOn(const PerView& pv, std::size_t rows);
    bool shareOrStream(const PerView& pv);
    void finish(const PerView& pv);
    void plan(Cell& c);
    // Plans by statement and values: many option sets send the same SQL.
    std::map<std::pair<std::string, std::vector<std::string>>, Plan> plans;
    std::vector<std::string> shown(const PerView& pv) const;
    void compare(const PerView& pv, const std::vector<ExpectedRow>& expected, std::size_t i,
                 Cell& c) const;
};

// Every table of the views, opened as it is: a missing one is not created.
std::optional<NotReady> Checker::Impl::open() {
    dict::Tables& d = dict::tables();
    std::vector<rt::Table*> all = sqlTables();
    all.push_back(&d.locState);
    all.push_back(&d.multiStateAlias);
    std::vector<std::string> missing;
    for (rt::Table* t : all) {
        if (!t->isOpen()) {
            t->open();
            int code = rt::errorCode();
            if (code == rt::err::NotFound) {
                std::string name = t->name();
                if (std::find(missing.begin(), missing.end(), name) == missing.end())
                    missing.push_back(name);
                continue;
            }
            if (code == rt::err::InvalidTable || code == rt::err::InvalidKeys)
                return NotReady{NotReady::Why::NotPopulated,
                                "the table " + t->name() + " of the data source " + report.dsn +
                                    " is not as this program creates it (" + messageOf(rt::lastError()) +
                                    "): populate the data source again"};
            if (code && code != rt::err::AlreadyOpen)
                return NotReady{NotReady::Why::Unreachable,
                                "the data source " + report.dsn + " cannot be reached: " +
                                    rt::lastError().driverText};
        }
        tables.use(*t);
    }
    if (!missing.empty()) {
        std::string names;
        for (const std::string& m : missing) names += (names.empty() ? "" : ", ") + m;
        return NotReady{NotReady::Why::NotPopulated,
                        "the data source " + report.dsn + " is not populated: " +
                            (missing.size() == 1 ? "the table " : "the tables ") + names +
                            (missing.size() == 1 ? " is" : " are") +
                            " missing (Populate Database creates and fills them)"};
    }
    return std::nullopt;
}

std::optional<NotReady> Checker::Impl::read() {
    for (rt::Table* t : sqlTables()) {
        if (rt::Error e = reference.readTable(*t))
            return NotReady{NotReady::Why::Unreachable,
                            "the table " + t->name() + " of the data source " + report.dsn +
                                " cannot be read: " + e.driverText};
        report.tableRows.emplace_back(std::string(t->label()), reference.rows(*t));
    }
    // A primary table in one order is read once for every view over it.
    using Order = std::pair<const rt::Table*, const rt::Key*>;
    std::map<Order, std::shared_ptr<const std::vector<Record>>> orders;
    for (const views::JoinedView& v : views::joinedViews()) {
        const views::Instance* instance = views::instance(v.name);
        std::vector<ViewNode> nodes = nodesOf(v);
        rt::Table& primary = *nodes[0].table;
        if (reference.rows(primary) == 0)
            return NotReady{NotReady::Why::NotPopulated,
                            "the data source " + report.dsn + " is not populated: the table " +
                                primary.name() + " (" + std::string(primary.label()) +
                                ") is empty (Populate Database fills it)"};
        // Every tab's order: the primary key's, and keys with duplicates,
        // whose ties the options order.
        for (std::size_t tab = 0; tab < instance->tabs.size(); ++tab) {
            PerView pv;
            pv.view = &v;
            pv.instance = instance;
            pv.nodes = nodes;
            pv.tab = static_cast<int>(tab) + 1;
            pv.order = primary.key(instance->tabs[tab].key);
            auto& rows = orders[{&primary, pv.order}];
            if (!rows) {
                auto read = std::make_shared<std::vector<Record>>();
                if (rt::Error e = reference.readOrder(primary, *pv.order, *read))
                    return NotReady{NotReady::Why::Unreachable,
                                    "the table " + primary.name() + " of the data source " +
                                        report.dsn + " cannot be read: " + e.driverText};
                rows = std::move(read);
            }
            pv.primary = rows;
            pv.outer = reference.expected(pv.nodes, *pv.primary, false);
            pv.inner = reference.expected(pv.nodes, *pv.primary, true);
            for (const ViewNode& node : pv.nodes) pv.blanks.push_back(reference.blank(*node.table));
            ViewResult vr{std::string(v.name), std::string(pv.order->label()), {}, {}, pv.tab};
            for (std::string_view f : pv.instance->shown) vr.columns.emplace_back(f);
            report.views.push_back(std::move(vr));
            views.push_back(std::move(pv));
        }
    }
    return std::nullopt;
}

std::vector<std::string> Checker::Impl::shown(const PerView& pv) const {
    std::vector<std::string> out;
    for (std::string_view f : pv.instance->shown) out.push_back(views::tableOfField(f)->field(f).trimmed());
    return out;
}

// Row i as read (in the record buffers) against the reference. A value the
// database holds beyond its field's range is a difference whatever the view
// shows for it; one cut to its field is what the view can show, and the
// cell says so.
void Checker::Impl::compare(const PerView& pv, const std::vector<ExpectedRow>& expected,
                            std::size_t i, Cell& c) const {
    if (!c.difference.empty()) return;
    const ViewNode& root = pv.nodes[0];
    const std::vector<int>& pk = root.table->primaryKey()->components;
    if (i >= expected.size()) {
        std::string key;
        for (int f : pk) key += (key.empty() ? "" : ", ") + valueText(*root.table, root.table->record(), f);
        c.difference = "row " + std::to_string(i + 1) + " (key " + key +
                       ") is one more than the reference has";
        return;
    }
    // Words are made only for a row that has something to say.
    auto where = [&] {
        std::string key;
        for (int f : pk)
            key += (key.empty() ? "" : ", ") + shownValue((*expected[i][0])[static_cast<std::size_t>(f)]);
        return "row " + std::to_string(i + 1) + " (expected key " + key + "): ";
    };
    std::string diff;
    for (std::size_t n = 0; n < pv.nodes.size(); ++n) {
        const ViewNode& node = pv.nodes[n];
        const Record* want = expected[i][n] ? expected[i][n] : pv.blanks[n];
        // Once per node, not per field: the buffer is the thread's own.
        const std::byte* record = node.table->record();
        const rt::Layout& layout = node.table->layout();
        for (std::size_t k = 0; k < node.shows.size(); ++k) {
            const int field = node.shows[k];
            const rt::Field& f = layout[static_cast<std::size_t>(field)];
            const Value& stored = (*want)[static_cast<std::size_t>(field)];
            Shows s = shows(f, record, stored);
            if (s == Shows::Same || (s == Shows::Cut && !c.cut.empty())) continue;
            Held h = held(f, stored);
            Value got = valueOf(*node.table, record, field);
            std::string read = node.names[k] + " read " + shownValue(got);
            if (!h.fits) {
                diff += (diff.empty() ? "" : "; ") + read + " where the database holds " +
                        shownValue(stored) + ", which the field (" + typeName(f.type) +
                        ", " + rangeOf(f) + ") cannot hold";
            } else if (got != h.value) {
                diff += (diff.empty() ? "" : "; ") + read + ", expected " + shownValue(h.value) +
                        (h.cut ? " (the stored " + shownValue(stored) + " cut to the field)" : "");
            } else if (h.cut && c.cut.empty()) {
                c.cut = where() + node.names[k] + " shows " + shownValue(got) + " of the stored " +
                        shownValue(stored) + " (" +
                        std::to_string(std::get<std::string>(stored).size()) +
                        " bytes; the field holds " + std::to_string(f.width) + ")";
            }
        }
    }
    if (!diff.empty()) c.difference = where() + diff;
}

namespace {

// The values of a reference row that no field of its layout can hold, in
// words, for a read that failed at that row.
std::string unheld(const std::vector<ViewNode>& nodes, const ExpectedRow& row) {
    std::string out;
    for (std::size_t n = 0; n < nodes.size(); ++n) {
        if (!row[n]) continue;
        const rt::Table& t = *nodes[n].table;
        for (std::size_t f = 0; f < t.layout().count(); ++f)
            if (!held(t.layout()[f], (*row[n])[f]).fits)
                out += (out.empty() ? "" : ", ") + t.layout()[f].name + " " +
                       shownValue((*row[n])[f]);
    }
    return out;
}

} // namespace

// The cell being checked: its view stays open between steps.
struct Checker::Impl::Current {
    Cell cell;
    std::unique_ptr<rt::View> view;
    const std::vector<ExpectedRow>* expected = nullptr;
    std::size_t row = 0;
    bool timed = false;
    std::optional<rt::Error> lost; // what showed the connection gone
    Clock::time_point t0;
    std::size_t viewIndex = 0; // of the report's views
    const OptionSet* set = nullptr;
    // What the read is known by once its first page is read, and whether
    // an earlier read of the same key gave the comparison.
    std::optional<SharedReads::Key> key;
    bool shared = false;
    std::optional<SharedReads::Compared> compared; // this read's, for later cells
};

void Checker::Impl::begin(const PerView& pv, std::size_t view, const OptionSet& set) {
    current = std::make_unique<Current>();
    Current& k = *current;
    k.viewIndex = view;
    k.set = &set;
    rt::ViewDecl decl = views::viewDecl(*pv.view);
    decl.options = set.options();
    k.expected = set.inner() ? &pv.inner : &pv.outer;
    k.cell.rowsExpected = k.expected->size();
    k.view = std::make_unique<rt::View>(decl);
    k.t0 = Clock::now();
    k.view->open(*pv.order);
    if (rt::errorCode()) {
        if (passing(rt::lastError())) k.lost = rt::lastError();
        Cell& c = k.cell;
        c.refusedSql = k.view->sent();
        c.sqlState = stateOf(rt::lastError().driverText);
        c.message = c.refusedSql.refusal.empty() ? messageOf(rt::lastError()) : c.refusedSql.refusal;
        k.view.reset();
        return;
    }
    k.cell.accepted = true;
}

// Reads on to the end, `rows` rows at most; true when the end was reached
// (or a read of the same statements before gave the rest).
bool Checker::Impl::readOn(const PerView& pv, std::size_t rows) {
    Current& k = *current;
    Cell& c = k.cell;
    rt::View& v = *k.view;
    auto pageRead = [&] {
        c.first.ms = msSince(k.t0);
        c.first.sql = v.sent();
        k.timed = true;
        report.phases.firstPages += c.first.ms / 1000;
    };
    // Past the first page, the time goes to reading and to comparing: two
    // clock readings a row, the end of one row's comparison the start of
    // the next row's read.
    Clock::time_point mark = k.timed ? Clock::now() : Clock::time_point{};
    for (std::size_t n = 0; n < rows; ++n, ++k.row) {
        const bool rest = k.timed;
        v.next();
        int code = rt::errorCode();
        const Clock::time_point t1 = rest ? Clock::now() : mark;
        if (rest) report.phases.reading += seconds(t1 - mark);
        if (code && !k.timed) pageRead();
        if (code == rt::err::NoRecord) {
            c.readToEnd = true;
            return true;
        }
        if (code) {
            if (passing(rt::lastError())) k.lost = rt::lastError();
            c.sqlState = stateOf(rt::lastError().driverText);
            c.message = messageOf(rt::lastError());
            c.readError = "reading row " + std::to_string(k.row + 1) + " failed: " + c.message;
            if (k.row < k.expected->size())
                if (std::string values = unheld(pv.nodes, (*k.expected)[k.row]); !values.empty())
                    c.readError += " (the database holds " + values + " there, beyond the field's range)";
            return true;
        }
        if (k.row < Checker::PageRows) c.first.rows.push_back(shown(pv));
        if (k.row + 1 == Checker::PageRows) pageRead();
        compare(pv, *k.expected, k.row, c);
        if (rest) {
            mark = Clock::now();
            report.phases.comparing += seconds(mark - t1);
            if (mark - k.t0 > std::chrono::duration<double>(readLimit)) {
                ++k.row;
                return true;
            }
        }
        if (k.row + 1 == Checker::PageRows) {
            if (shareOrStream(pv)) {
                ++k.row;
                return true;
            }
            mark = Clock::now();
        }
    }
    return false;
}

// After the first page: the comparison of an earlier read that sent the
// same statements, when there is one (true); else the view reads the rest
// as one stream, where its driver can.
bool Checker::Impl::shareOrStream(const PerView& pv) {
    Current& k = *current;
    Cell& c = k.cell;
    if (c.difference.empty()) {
        k.key = SharedReads::keyOf(k.viewIndex, *k.set, pv.order->primary(), c.first.sql);
        if (const SharedReads::Compared* known = sharing ? shared.find(*k.key) : nullptr) {
            SharedReads::share(*known, c);
            k.shared = true;
            return true;
        }
    }
    k.view->sequential();
    if (int code = rt::errorCode(); code) {
        if (passing(rt::lastError())) k.lost = rt::lastError();
        c.sqlState = stateOf(rt::lastError().driverText);
        c.message = messageOf(rt::lastError());
        c.readError = "reading on from row " + std::to_string(k.row + 2) + " failed: " + c.message;
        return true;
    }
    return false;
}

// The database's plan for the last page's statement, asked over the
// view's connection with the values it was sent with.
void Checker::Impl::plan(Cell& c) {
    Timed timed{report.phases.plans};
    auto known = plans.find({c.last.sql.text, c.last.sql.params});
    if (known != plans.end()) {
        c.plan = known->second;
        return;
    }
    rt::Error e;
    std::shared_ptr<odbc::Connection> conn = odbc::Connection::get(report.dsn, e);
    if (!conn) {
        c.planError = e.driverText.empty() ? e.text : e.driverText;
        return;
    }
    odbc::Plan p;
    if (rt::Error failed = conn->plan(c.last.sql.text, odbc::boundValues(c.last.sql), p)) {
        if (passing(failed)) current->lost = failed;
        c.planError = messageOf(failed);
        return;
    }
    c.plan.columns = std::move(p.columns);
    c.plan.rows = std::move(p.rows);
    plans.emplace(std::make_pair(c.last.sql.text, c.last.sql.params), c.plan);
}

// The rows compared; then the last page, read back from the end of a view
// opened anew.
void Checker::Impl::finish(const PerView& pv) {
    Current& k = *current;
    Cell& c = k.cell;
    k.view->close();
    if (!k.shared) {
        c.rowsRead = k.row;
        if (c.readToEnd && c.difference.empty() && c.readError.empty() && c.rowsRead < c.rowsExpected)
            c.difference = "the view ended after " + std::to_string(c.rowsRead) +
                           " rows; the reference has " + std::to_string(c.rowsExpected);
        c.rowsEqual = c.difference.empty() && c.readError.empty();
        if (k.key) k.compared = SharedReads::of(c, *k.set);
    }
    if (!c.readError.empty()) return;
    rt::View v(k.view->decl());
    Clock::time_point t0 = Clock::now();
    v.open(*pv.order);
    for (std::size_t n = 0; !rt::errorCode() && n < Checker::PageRows; ++n) {
        v.previous();
        if (rt::errorCode()) break;
        c.last.rows.push_back(shown(pv));
    }
    c.last.ms = msSince(t0);
    report.phases.lastPages += c.last.ms / 1000;
    c.last.sql = v.sent();
    if (int code = rt::errorCode(); code && code != rt::err::NoRecord) {
        if (passing(rt::lastError())) k.lost = rt::lastError();
        c.sqlState = stateOf(rt::lastError().driverText);
        c.message = messageOf(rt::lastError());
        c.readError = "reading the last page failed: " + c.message;
        c.rowsEqual = false;
    } else {
        plan(c);
    }
    if (v.isOpen()) v.close();
    std::reverse(c.last.rows.begin(), c.last.rows.end());
}

Checker::Checker() : impl_(std::make_unique<Impl>()) {}
Checker::~Checker() = default;

std::optional<NotReady> Checker::connect() {
    Report& r = impl_->report;
    r.dsn = dict::globals().connectString.trimmed();
    r.started = utcNow();
    r.pageRows = PageRows;
    r.readLimit = impl_->readLimit;
    impl_->started = Clock::now();
    Timed timed{r.phases.reference, impl_->started};
    if (auto no = impl_->open()) return no;
    // What the cells hold is true of this database through this driver.
    rt::Error e;
    if (auto c = odbc::Connection::get(r.dsn, e)) {
        r.database = c->database();
        r.driver = c->driver();
    }
    impl_->connected = true;
    return std::nullopt;
}

std::optional<NotReady> Checker::prepare() {
    if (!impl_->connected)
        if (auto no = connect()) return no;
    Timed timed{impl_->report.phases.reference};
    return impl_->read();
}

std::size_t Checker::total() const { return impl_->views.size() * optionSets().size(); }
std::size_t Checker::done() const { return impl_->done; }
std::size_t Checker::Impl::steps() const {
    return queued ? queued->size() : views.size() * optionSets().size();
}

void Checker::queue(const std::vector<std::size_t>& cells) {
    if (!impl_->queued) impl_->queued.emplace();
    for (std::size_t c : cells)
        if (c < total()) impl_->queued->push_back(c);
}

std::size_t Checker::queued() const { return impl_->steps(); }
std::size_t Checker::last() const { return impl_->last; }

std::vector<std::vector<std::size_t>> Checker::groups() const {
    const std::vector<OptionSet>& sets = optionSets();
    struct Group {
        double size = 0; // rows by tables, read by each cell
        std::vector<std::size_t> cells;
    };
    std::vector<Group> all;
    for (std::size_t v = 0; v < impl_->views.size(); ++v) {
        const Impl::PerView& pv = impl_->views[v];
        std::map<std::pair<bool, int>, std::size_t> of; // by SharedReads::Key's own prefix
        for (std::size_t s = 0; s < sets.size(); ++s) {
            std::pair<bool, int> k{sets[s].inner(), pv.order->primary() ? -1 : sets[s].usePrimary};
            auto [it, added] = of.emplace(k, all.size());
            if (added) all.emplace_back();
            Group& g = all[it->second];
            g.cells.push_back(v * sets.size() + s);
            g.size += static_cast<double>((sets[s].inner() ? pv.inner : pv.outer).size() * pv.nodes.size());
        }
    }
    std::stable_sort(all.begin(), all.end(), [](const Group& a, const Group& b) { return a.size > b.size; });
    std::vector<std::vector<std::size_t>> out;
    for (Group& g : all) out.push_back(std::move(g.cells));
    return out;
}

std::string Checker::next() const {
    if (impl_->done >= impl_->steps()) return {};
    return cellName(impl_->report, impl_->cellAt(impl_->done));
}

std::string cellName(const Report& r, std::size_t cell) {
    const std::vector<OptionSet>& sets = optionSets();
    const ViewResult& v = r.views[cell / sets.size()];
    return v.view + " by " + v.order + " (" + sets[cell % sets.size()].shortLabel() + ")";
}

Phases& Phases::operator+=(const Phases& o) {
    reference += o.reference;
    firstPages += o.firstPages;
    reading += o.reading;
    comparing += o.comparing;
    lastPages += o.lastPages;
    plans += o.plans;
    return *this;
}

bool Checker::step() {
    if (impl_->done >= impl_->steps() || impl_->stopped) return false;
    std::size_t n = impl_->cellAt(impl_->done);
    std::size_t v = n / optionSets().size();
    const Impl::PerView& pv = impl_->views[v];
    if (!impl_->current) {
        impl_->begin(pv, v, optionSets()[n % optionSets().size()]);
        // The first page is timed whole, whatever the step's size.
        if (impl_->current->view && !impl_->readOn(pv, std::max(RowsPerStep, PageRows))) return true;
    } else if (!impl_->readOn(pv, RowsPerStep)) {
        return true;
    }
    if (impl_->current->view) impl_->finish(pv);
    // A lost connection says nothing of the joins: the check is made again,
    // over a connection made again (the next statement connects).
    // A lock that runs out again is what the database says of that check.
    if (const auto& lost = impl_->current->lost; lost && (impl_->repeating != n || lost->connectionLost)) {
        std::string what = next();
        rt::Error e = *lost;
        impl_->current.reset();
        if (impl_->repeating != n) {
            impl_->repeating = n;
            ++impl_->report.repeated;
            return true;
        }
        std::string why = e.driverText.empty() ? e.text : e.driverText;
        while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.pop_back();
        impl_->stopped = NotReady{
            NotReady::Why::Unreachable,
            "the connection to the data source " + impl_->report.dsn + " was lost at check " +
                std::to_string(n + 1) + " of " + std::to_string(total()) + " (" + what +
                ") and again when that check was repeated, so its checks stopped there: " + why};
        return false;
    }
    // Known to later cells only once it stands: a check lost and repeated
    // is not a read to share.
    if (Impl::Current& k = *impl_->current; k.compared)
        impl_->shared.add(std::move(*k.key), std::move(*k.compared));
    impl_->report.views[v].cells.push_back(std::move(impl_->current->cell));
    impl_->current.reset();
    impl_->last = n;
    if (++impl_->done == impl_->steps()) impl_->report.seconds = msSince(impl_->started) / 1000;
    return true;
}

Report& Checker::report() { return impl_->report; }

std::string phasesText(const Report& r) {
    std::size_t shared = 0, stopped = 0;
    for (const ViewResult& v : r.views)
        for (const Cell& c : v.cells) {
            if (!c.sharedWith.empty()) ++shared;
            if (c.accepted && c.readError.empty() && !c.readToEnd) ++stopped;
        }
    const Phases& p = r.phases;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "reference %.1f s, first pages %.1f s, reading on %.1f s, comparing %.1f s, "
                  "last pages %.1f s, plans %.1f s; %zu %s the comparison of an earlier read, "
                  "%zu stopped at the time limit",
                  p.reference, p.firstPages, p.reading, p.comparing, p.lastPages, p.plans, shared,
                  shared == 1 ? "cell took" : "cells took", stopped);
    std::string out = buf;
    if (r.connections > 1)
        out += "; checked on " + std::to_string(r.connections) +
               " connections at once, each phase the sum of theirs";
    return out;
}
const std::optional<NotReady>& Checker::stopped() const { return impl_->stopped; }

void Checker::setSharing(bool on) { impl_->sharing = on; }

void Checker::setReadLimit(double seconds) {
    impl_->readLimit = seconds;
    impl_->report.readLimit = seconds;
}

} // namespace qv::reports
