// The join compatibility report: every joined view under every set of join
// options, on the connected data source, against rows the program computes
// itself from single-table reads. One matrix of one or several data sources
// side by side, written as a self-contained HTML page and as CSV.
#pragma once

#include "platform/runtime/file.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::reports {

// One set of join options, as the join settings write it.
struct OptionSet {
    std::string_view joinType; // the options word; empty for (Default)
    std::string_view nesting;  // "TRUE", "Partial" or "FALSE"
    bool usePrimary = false;

    std::string options() const; // the driver options string
    std::string label() const;   // "Inner, nesting Partial, primary key in ORDER BY"
    std::string shortLabel() const; // "Inner, Partial, pk on"
    bool inner() const { return joinType == "Inner"; }
};

// Seven join types by three nestings by the primary key in ORDER BY off and on.
const std::vector<OptionSet>& optionSets();

// Rows of a page as the view browse shows them: its displayed columns.
struct Page {
    std::vector<std::vector<std::string>> rows;
    rt::SentSql sql; // of the page's last statement
    double ms = 0;
};

// The database's plan for a statement, as its EXPLAIN lists it.
struct Plan {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
};

struct Cell {
    bool accepted = false;
    std::string sqlState;   // of a refusal or a failed read
    std::string message;    // the database's message
    rt::SentSql refusedSql; // the statement refused
    Page first, last;
    bool rowsEqual = false;   // as far as read
    bool readToEnd = false;   // false: reading stopped at the time limit
    std::size_t rowsRead = 0, rowsExpected = 0;
    std::string difference; // the first one, in words; empty when equal
    std::string readError;  // a read that failed after the view opened
    // The first value the view shows cut to its field, in words: the
    // database holds it whole and joins by it whole.
    std::string cut;
    // The plan of the last page's statement (with its values), or why the
    // database gave none.
    Plan plan;
    std::string planError;
    // The short label of the option set whose read this cell's comparison
    // is, when that read sent the same statements; empty when it read its own.
    std::string sharedWith;
};

struct ViewResult {
    std::string view;              // "Complex"
    std::string order;             // the key the rows are read in, "PER:StaKey"
    std::vector<std::string> columns; // displayed fields
    std::vector<Cell> cells;       // one per option set, in optionSets() order
    int tab = 0;                   // the view browse's tab of that order, from 1
};

// Where the time of a report went, in seconds.
struct Phases {
    double reference = 0;  // the tables read, the rows each view should list computed
    double firstPages = 0; // the first pages, from each view's open
    double reading = 0;    // the rest of each view after its first page
    double comparing = 0;  // those rows against the reference
    double lastPages = 0;  // the last pages, each from a view opened anew
    double plans = 0;      // the last pages' plans asked of the database
    Phases& operator+=(const Phases& o);
};

struct Report {
    std::string dsn, started; // started: UTC, ISO 8601
    std::string database, driver; // as they name themselves, with their versions
    std::size_t pageRows = 0;
    double readLimit = 0; // seconds a view is read for before its comparison stops
    std::vector<std::pair<std::string, std::size_t>> tableRows; // label, rows
    std::vector<ViewResult> views; // per view, one per tab's order
    double seconds = 0;
    std::size_t repeated = 0; // checks made again after the connection was lost or a lock wait ran out
    Phases phases;
    std::size_t connections = 1; // checks made at once, each on a connection of its own
};

// A cell in words, numbered view * sets + set among the report's views:
// "Complex by PER:StaKey (Inner, Partial, pk off)".
std::string cellName(const Report& r, std::size_t cell);

// The phases in words, with the cells that shared a read and those that
// stopped at the time limit: "reference 1.2 s, first pages ...".
std::string phasesText(const Report& r);

// Why a report cannot be made: the data source cannot be reached, or it is
// not populated.
struct NotReady {
    enum class Why { Unreachable, NotPopulated } why;
    std::string message;
};

// A data source named for the report that is in it without cells: it could
// not be reached, was not populated, or its connection was lost for good
// during its checks (what its other cells would say is not known).
struct Unreached {
    std::string dsn;
    NotReady why;
};

// The report of several data sources, each checked whole in turn, in the
// order they were named; those not checked named with the reason.
struct Reports {
    std::vector<Report> sources;
    std::vector<Unreached> unreached;
};

// The report, one cell at a time, on the calling thread with the program's
// tables and the connect string in force. The tables are held from prepare()
// until the checker goes; the options string is never touched: each view
// carries its own options.
class Checker {
  public:
    static constexpr std::size_t PageRows = 30;
    Checker();
    ~Checker();
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // Opens the tables without creating any and learns what the database
    // and its driver are; prepare() does it when it was not done.
    std::optional<NotReady> connect();
    // Opens the tables without creating any and reads the reference.
    std::optional<NotReady> prepare();
    std::size_t total() const; // the report's cells, numbered view * sets + set
    std::size_t done() const; // cells checked whole
    // What the next step checks, "Complex by PER:StaKey (Inner, Partial, pk off)".
    std::string next() const;
    // From here on the steps check these cells, after those queued before,
    // instead of every cell in order; a cell goes to its view's cells in the
    // order checked.
    void queue(const std::vector<std::size_t>& cells);
    std::size_t queued() const;
    // The number of the cell the last step checked whole.
    std::size_t last() const;
    // The cells in groups whose checks never take the comparison of another
    // group's read (one view and order, one reference, the primary key in
    // ORDER BY where the order has ties), each in order, the groups of the
    // views read first by their sizes, largest first.
    std::vector<std::vector<std::size_t>> groups() const;
    // Checks one cell, or reads RowsPerStep rows of a large one; false when
    // nothing was left to check.
    static constexpr std::size_t RowsPerStep = 2000;
    bool step();
    // Why the checks stopped before the end, when they did: the connection
    // to the data source was lost, and lost again (or not made again) when
    // the check was repeated. There is no report then: what the rest of the
    // cells would say is not known.
    const std::optional<NotReady>& stopped() const;
    // How long one view is read towards its end: a database that takes far
    // longer to list a view whole is reported with the rows compared so far
    // (the first page is always read whole).
    static constexpr double DefaultReadLimit = 10;
    void setReadLimit(double seconds);
    // Whether a check whose first page sent the same statements as an
    // earlier one's takes that comparison (on unless told otherwise).
    void setSharing(bool on);
    Report& report();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The report as a self-contained HTML page, and as CSV (RFC 4180, one line
// per cell, the data source first). Several data sources share one page:
// a cell per data source side by side, and at the top the option sets that
// give the right rows on all of them.
std::string html(const Reports& r);
std::string csv(const Reports& r);
std::string html(const Report& r);
std::string csv(const Report& r);

// Writes the HTML file and the CSV beside it ("x.html" and "x.csv"), each
// through a temporary file in the same folder renamed into place. An error
// message, or nothing when both were written.
std::string csvPathFor(const std::string& htmlPath);
std::optional<std::string> write(const Reports& r, const std::string& htmlPath);
std::optional<std::string> write(const Report& r, const std::string& htmlPath);
// Whether a file can be created in the folder of the path; the reason when not.
std::optional<std::string> checkWritable(const std::string& path);
// The same for both files write() writes: the HTML file and the CSV beside it.
std::optional<std::string> checkOutputs(const std::string& htmlPath);

// The command line: the report of one or several data sources without a
// display, each checked in turn, progress on standard error; readLimit is
// the seconds a view is read for (Checker::setReadLimit). Exit statuses in
// the usage text.
// The checks of each data source are made on `connections` connections at
// once, each in a process of this program of its own (1: here, one at a time).
int commandLine(const std::vector<std::string>& dsns, const std::string& output,
                double readLimit = Checker::DefaultReadLimit, std::size_t connections = 1);
int commandLine(const std::string& dsn, const std::string& output);
// The name the report takes when none is given: join-report-DSN.html, or
// join-report-A-B.html for several.
std::string defaultOutput(const std::vector<std::string>& dsns);

// The Reports menu's item: progress window with Cancel on the caller's
// thread, then an offer to open or save the report.
void JoinReport();
void registerWindows();

} // namespace qv::reports
