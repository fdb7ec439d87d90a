// The report from the Reports menu: the data sources to check, chosen from
// those the driver manager lists, then a progress window with Cancel on the
// caller's thread, one cell per idle moment, each data source in turn, then a
// window that offers to open the report in the desktop's browser or to save it.
#include "reports/atonce.hpp"
#include "reports/report.hpp"

#include "common/procedure.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/odbc/sources.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/queue.hpp"
#include "platform/runtime/runtime.hpp"

#include <cstdlib>
#include <filesystem>

namespace qv::reports {

namespace {

constexpr std::string_view SourcesWindow = "JOINREPORT$SOURCESWINDOW";
constexpr std::string_view ProgressWindow = "JOINREPORT$PROGRESSWINDOW";
constexpr std::string_view DoneWindow = "JOINREPORT$DONEWINDOW";
constexpr std::string_view Caption = "Join Compatibility Report";

namespace sources {
// These numbers tie the definition in windows() to the code that asks for a control, here by
// w.accepted(), w.field() and w.control(); a number changed in one place alone would answer the
// wrong control.
constexpr int Prompt = 1, List = 2, Hint = 3, Ok = 4, Cancel = 5;
// The positions of the fields in sourcesLayout(), counted from zero. The two lists must keep the
// same order, or q.field() would read another field.
enum Column : std::size_t { Mark, DisplayText, DataSourceName, SortKey };
// Both what the list shows and what tells a checked row when the marks are read back. It takes
// three bytes in UTF-8, the length JRS:MARK is declared with.
constexpr std::string_view Marked = "\u2713";
constexpr int Space = 0x20;
}
namespace progress {
constexpr int Bar = 1, Checking = 2, Count = 3, Cancel = 4;
}
namespace done {
constexpr int Summary = 1, Saved = 2, Open = 3, Save = 4, Close = 5;
}

// Built on the first call and kept until the program ends, so the reference given to
// registerWindows() stays valid.
const std::vector<rt::WindowDef>& windows() {
    using rt::ControlType;
    static const std::vector<rt::WindowDef> defs{
        {.id = SourcesWindow,
         .title = Caption,
         .kind = rt::WindowKind::Dialog,
         .at = {rt::DefaultPos, rt::DefaultPos, 200, 174},
         .controls = {{.number = sources::Prompt, .type = ControlType::Prompt,
                       .text = "&Data sources to check:", .at = {6, 6, 0, 0}},
                      {.number = sources::List, .type = ControlType::List, .use = "?SOURCES",
                       .at = {8, 18, 184, 100},
                       .format = "30C~Check~@s3@30LS(165)~Data Source (Driver)~",
                       .hscroll = true},
                      {.number = sources::Hint, .type = ControlType::String, .use = "?HINT",
                       .text = "Space or a double click checks or unchecks one.",
                       .at = {8, 122, 184, 10}},
                      {.number = sources::Ok, .type = ControlType::Button, .use = "?OK",
                       .text = "OK", .at = {45, 146, 50, 14}},
                      {.number = sources::Cancel, .type = ControlType::Button, .use = "?CANCEL",
                       .text = "Cancel", .at = {105, 146, 50, 14}}}},
        {.id = ProgressWindow,
         .title = Caption,
         .kind = rt::WindowKind::Dialog,
         .at = {rt::DefaultPos, rt::DefaultPos, 240, 62},
         .controls = {{.number = progress::Bar, .type = ControlType::Progress,
                       .use = "?PROGRESS:THERMOMETER", .at = {8, 16, 224, 10}},
                      {.number = progress::Checking, .type = ControlType::String,
                       .use = "?CHECKING", .text = "Reading the tables...", .at = {8, 4, 224, 10}},
                      {.number = progress::Count, .type = ControlType::String, .use = "?COUNT",
                       .at = {8, 30, 224, 10}},
                      {.number = progress::Cancel, .type = ControlType::Button,
                       .use = "?CANCEL", .text = "Cancel", .at = {95, 43, 50, 14}}}},
        {.id = DoneWindow,
         .title = Caption,
         .kind = rt::WindowKind::Dialog,
         .at = {rt::DefaultPos, rt::DefaultPos, 260, 56},
         .controls = {{.number = done::Summary, .type = ControlType::String, .use = "?SUMMARY",
                       .at = {8, 4, 244, 10}},
                      {.number = done::Saved, .type = ControlType::String, .use = "?SAVED",
                       .at = {8, 18, 244, 10}},
                      {.number = done::Open, .type = ControlType::Button, .use = "?OPEN",
                       .text = "&Open", .at = {55, 36, 45, 14}},
                      {.number = done::Save, .type = ControlType::Button, .use = "?SAVE",
                       .text = "&Save As...", .at = {107, 36, 45, 14}},
                      {.number = done::Close, .type = ControlType::Button, .use = "?CLOSE",
                       .text = "Close", .at = {159, 36, 45, 14}}}},
    };
    return defs;
}

// OK is the single button, so there is no answer to return. The icon is Information where the user
// merely has something left to do or has cancelled.
void tell(std::string text, rt::Icon icon = rt::Icon::Exclamation) {
    rt::runtime().message(std::move(text), std::string(Caption), icon, rt::button::Ok,
                          rt::button::Ok);
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// Each count after the first is a subset of the one before it: part <= equal <= accepted <= cells.
struct Counts {
    std::size_t cells = 0, accepted = 0, equal = 0, part = 0;
};

// The flags are added as 0 or 1. A cell accepted with equal rows but not read to its end counts in
// all four; one that was refused counts in cells alone, whatever its other flags hold.
Counts countsOf(const std::vector<Report>& sources) {
    Counts n;
    for (const Report& r : sources)
        for (const ViewResult& v : r.views)
            for (const Cell& c : v.cells) {
                ++n.cells;
                n.accepted += c.accepted;
                n.equal += c.accepted && c.rowsEqual;
                n.part += c.accepted && c.rowsEqual && !c.readToEnd;
            }
    return n;
}

// One data source checked and none left out gives "north: 8 of 10 accepted, 6 with the right
// rows."; two checked and one left out give "2 data sources: 16 of 20 accepted, 12 with the right
// rows; not checked: south." The part in brackets appears only when some cell was not read to its
// end.
std::string summaryOf(const Reports& all) {
    Counts n = countsOf(all.sources);
    std::string counts = std::to_string(n.accepted) + " of " + std::to_string(n.cells) +
                         " accepted, " + std::to_string(n.equal) + " with the right rows" +
                         (n.part ? " (" + std::to_string(n.part) + " as far as read in the time limit)" : "");
    if (all.sources.size() == 1 && all.unreached.empty()) return all.sources[0].dsn + ": " + counts + ".";
    std::string out = std::to_string(all.sources.size()) +
                      (all.sources.size() == 1 ? " data source: " : " data sources: ") + counts;
    if (!all.unreached.empty()) {
        out += "; not checked:";
        for (std::size_t i = 0; i < all.unreached.size(); ++i)
            out += (i ? ", " : " ") + all.unreached[i].dsn;
    }
    return out + ".";
}

// Ends a message with a full stop unless it already ends with one, a question mark or an
// exclamation mark. An empty message becomes a lone full stop.
std::string sentence(const std::string& m) {
    bool ends = !m.empty() && (m.back() == '.' || m.back() == '?' || m.back() == '!');
    return m + (ends ? "" : ".");
}

// The connect string of every SQL table, set for one data source's checks
// and put back when the report ends however it ends. Another data source is
// checked only while no other window uses the tables (the frame holds one to
// keep its connection): they are closed, opened on it by the checks, and
// those that were open are opened again on the data source in force.
class SourceInForce {
  public:
    // Must run before any check touches the tables, since what it notes here is what restore()
    // goes back to. The tables belong to the dictionary; only pointers to them are kept.
    SourceInForce() : dsn_(dict::globals().connectString.trimmed()) {
        for (rt::Table* t : dict::tables().all())
            if (t->isOpen()) wereOpen_.push_back(t);
    }
    // Covers the ways out that miss the restore() call in ReportRun::run(). After that call the
    // connect string is dsn_ again, so this second one returns at its first line.
    ~SourceInForce() { restore(); }
    void restore() {
        // With the connect string unchanged no table was closed by use(), so there is nothing to
        // open again.
        if (dict::globals().connectString.trimmed() == dsn_) return;
        // Closes the tables the checks opened on the other data source before the connect string
        // goes back; the loop below then opens those noted at the start.
        use(dsn_);
        for (rt::Table* t : wereOpen_)
            if (!t->isOpen()) t->open(); // a failure shows at the next use, as any lost connection
    }
    SourceInForce(const SourceInForce&) = delete;
    SourceInForce& operator=(const SourceInForce&) = delete;
    const std::string& dsn() const { return dsn_; }
    // The early return matters: checking just the data source in force closes no table, which is
    // why that is allowed while other windows are open. Otherwise the tables are closed first and
    // the connect string is changed after, so that none stays open on the former data source under
    // the new string.
    static void use(const std::string& dsn) {
        if (dict::globals().connectString.trimmed() == dsn) return;
        for (rt::Table* t : dict::tables().all())
            if (t->isOpen()) t->close();
        dict::globals().connectString.assign(dsn);
    }
    // Whether a browse, a form or any other window of the frame is open.
    static bool othersOpen() {
        // The report's own windows are of kind Dialog, so they do not count here.
        for (const rt::Window* w : rt::runtime().windows())
            if (w->isOpen() && w->kind() == rt::WindowKind::MdiChild) return true;
        return false;
    }

  private:
    std::string dsn_;
    std::vector<rt::Table*> wereOpen_;
};

// The list's format has two columns, for the first two fields. The name is kept apart because the
// displayed text adds the driver's description and could not be compared with a connect string.
rt::Layout sourcesLayout() {
    return {{"JRS:MARK", rt::FieldType::String, 3},
            {"JRS:DISPLAY", rt::FieldType::String, 165},
            {"JRS:NAME", rt::FieldType::CString, 60},
            {"JRS:SORTKEY", rt::FieldType::CString, 60}};
}

// Where the checking processes come from; none: the checks are made here.
std::string checkingProgram;
// Used by AtOnceHere alone, so it has no effect while checkingProgram is empty.
std::size_t checkingConnections = 1;

// One data source's checks: one at a time on the caller's thread, or at once
// in processes of the program, a step waiting for them a moment at most so
// that the window answers the user.
struct Checks {
    virtual ~Checks() = default;
    // Called once before the first step(); an empty result means ready, otherwise it holds the
    // reason this data source cannot be checked.
    virtual std::optional<NotReady> prepare() = 0;
    virtual void step() = 0;
    // To be looked at after each step(): once it holds a reason, the data source is given up and
    // its report is not kept.
    virtual const std::optional<NotReady>& stopped() const = 0;
    virtual std::size_t done() const = 0;
    virtual std::size_t total() const = 0;
    virtual std::string checking() const = 0;
    // Not const because check() moves the report out when done() reaches total(); the object is of
    // no use after that and is replaced or reset at once.
    virtual Report& report() = 0;
};

// A step runs on the thread that serves the window, so Cancel is answered between two steps and
// not during one. checking() names the cell that comes next.
struct OneAtATime : Checks {
    Checker c;
    std::optional<NotReady> prepare() override { return c.prepare(); }
    void step() override { c.step(); }
    const std::optional<NotReady>& stopped() const override { return c.stopped(); }
    std::size_t done() const override { return c.done(); }
    std::size_t total() const override { return c.total(); }
    std::string checking() const override { return c.next(); }
    Report& report() override { return c.report(); }
};

struct AtOnceHere : Checks {
    // The longest a step holds up the window while the processes are busy; a larger value would
    // make Cancel slower to answer.
    static constexpr int WaitMs = 50;
    ChecksAtOnce c;
    // The values go into AtOnce by position, so their order here must follow its members.
    explicit AtOnceHere(const std::string& dsn)
        : c(AtOnce{checkingProgram, dsn, Checker::DefaultReadLimit, checkingConnections, {}}) {}
    std::optional<NotReady> prepare() override { return c.prepare(); }
    void step() override { c.step(WaitMs); }
    const std::optional<NotReady>& stopped() const override { return c.stopped(); }
    std::size_t done() const override { return c.done(); }
    std::size_t total() const override { return c.total(); }
    // With 4 connections this gives "4 at once" until a first cell is in, then "4 at once, the
    // last " and that cell. Several cells are under way together, so the last one is named and not
    // the next.
    std::string checking() const override {
        std::string last = c.last();
        return std::to_string(checkingConnections) + " at once" + (last.empty() ? "" : ", the last " + last);
    }
    Report& report() override { return c.report(); }
};

// One run of the report: choose() fills chosen_, check() goes through it with at_ and gathers the
// results in reports_, and offer() writes those out. JoinReport() makes a new one each time, so
// at_ starts at zero and reports_ empty.
class ReportRun : public common::Procedure {
  public:
    void run() {
        guard([&] {
            auto chosen = choose();
            // Cancel or the close box. A list that does come back has at least one name, which
            // show() relies on when it divides by the number chosen.
            if (!chosen) return;
            chosen_ = *chosen;
            bool checked = check();
            inForce_.restore(); // before anything else can use the tables
            if (checked) offer();
        });
    }

  private:
    // Declared first and so destroyed last: if an error cuts the run short, checker_ is gone
    // before the tables are closed and put back.
    SourceInForce inForce_;
    std::vector<std::string> chosen_;
    Reports reports_;
    // Empty before the first data source is prepared and after the last; the Timer case and the
    // cancel message both test for that.
    std::unique_ptr<Checks> checker_;
    std::size_t at_ = 0; // the data source being checked, in chosen_
    // From 0 to 100. The progress control is bound to this variable, so it is set before
    // w.display().
    std::uint8_t bar_ = 0;

    // The data sources the chooser lists, the one in force checked; those
    // checked, in the list's order, or none when the user cancels.
    std::optional<std::vector<std::string>> choose() {
        namespace s = sources;
        rt::Queue q(sourcesLayout());
        rt::runtime().setCursor(rt::Cursor::Wait);
        for (const odbc::DataSource& d : odbc::dataSources()) {
            q.clearEntry();
            // The comparison is exact: a data source listed in other upper or lower case than the
            // connect string starts unchecked.
            q.field(s::Mark).setText(d.name == inForce_.dsn() ? s::Marked : "");
            q.field(s::DisplayText).setText(d.name + " (" + d.description + ")");
            q.field(s::DataSourceName).setText(d.name);
            // Upper case, so that "beta" comes between "Alpha" and "Gamma" and not after both.
            q.field(s::SortKey).setText(rt::upper(d.name));
            q.addSorted(s::SortKey);
        }
        rt::runtime().setCursor(rt::Cursor::Arrow);
        rt::Window w(*rt::findWindowDef(SourcesWindow));
        w.bindQueue(s::List, q);
        w.open();
        // Rows count from 1 and 0 means no row. If the data source in force is listed third, the
        // loop sets 3; if it is not listed, the first row stays selected.
        int current = q.count() ? 1 : 0;
        for (std::size_t i = 1; i <= q.count(); ++i)
            if (q.get(i) && q.field(s::DataSourceName).trimmed() == inForce_.dsn())
                current = static_cast<int>(i);
        w.control(s::List)->selected = current;
        w.select(s::List);
        // Without these the keys would not reach the loop below as alert events for the list.
        for (int key : {s::Space, rt::key::MouseLeft2, rt::key::Enter}) w.alert(s::List, key);
        std::optional<std::vector<std::string>> out;
        while (w.accept()) {
            if (w.event() == w.def().alertEvent && w.field() == s::List) {
                int key = rt::runtime().keyCode();
                // Enter in the list stands for the OK button: the posted event comes round in a
                // later turn of the loop and goes through the same tests as a click.
                if (key == rt::key::Enter) w.post(rt::ev::Accepted, s::Ok);
                auto row = static_cast<std::size_t>(w.control(s::List)->selected);
                if ((key == s::Space || key == rt::key::MouseLeft2) && q.get(row)) {
                    bool marked = q.field(s::Mark).trimmed() == s::Marked;
                    q.field(s::Mark).setText(marked ? "" : s::Marked);
                    // Writes the changed mark back to the row that q.get(row) has just read, so no
                    // other row may be read in between; the list is drawn again after it.
                    q.put();
                    w.display(s::List);
                }
                continue;
            }
            if (w.accepted() == s::Cancel) break;
            if (w.accepted() != s::Ok) continue;
            std::vector<std::string> names;
            // Runs until q.get() finds no further row, so the names come in the order of the list,
            // by upper-case name.
            for (std::size_t i = 1; q.get(i); ++i)
                if (q.field(s::Mark).trimmed() == s::Marked)
                    names.push_back(q.field(s::DataSourceName).trimmed());
            // The window stays open with its marks as they were, here and in the test below, so
            // the user can correct the choice.
            if (names.empty()) {
                tell("Check at least one data source for the report (Space or a double click).",
                     rt::Icon::Information);
                continue;
            }
            // The first checked name that is not the one in force. It stays empty when only the
            // one in force is checked, and then open windows do not matter.
            std::string other;
            for (const std::string& n : names)
                if (n != inForce_.dsn() && other.empty()) other = n;
            // Asked before anything is changed: SourceInForce::use() would close the tables those
            // windows are using.
            if (!other.empty() && SourceInForce::othersOpen()) {
                tell("The open windows use " + inForce_.dsn() + ": close them to check " + other +
                     (names.size() > 2 ? " and the others" : "") + ", or check " + inForce_.dsn() +
                     " alone.");
                continue;
            }
            // The one place that gives a result; every other way out of the loop leaves it empty,
            // which run() takes as a cancel.
            out = std::move(names);
            break;
        }
        w.close();
        return out;
    }

    // Prepares the data sources from at_ on until one is ready; false when
    // none is left. Those that cannot be checked are named in the report.
    bool prepareNext(rt::Window& w) {
        // Goes on from at_ and leaves it on the data source that is ready. Of three chosen with
        // the second not ready, next() moves at_ from 0 to 1, this loop names the second as
        // unreached, moves to 2 and returns true there.
        for (; at_ < chosen_.size(); ++at_) {
            const std::string& dsn = chosen_[at_];
            w.setText(progress::Checking, "Reading the tables of " + dsn + "...");
            // Drawn now, because prepare() keeps this thread busy and the window could not show
            // the text until it is over.
            w.display();
            // The former checker goes before use() closes the tables it worked with.
            checker_.reset();
            // Must come before the checker is made and prepared: OneAtATime is told no data source
            // and goes by the connect string.
            SourceInForce::use(dsn);
            if (checkingProgram.empty())
                checker_ = std::make_unique<OneAtATime>();
            else
                checker_ = std::make_unique<AtOnceHere>(dsn);
            rt::runtime().setCursor(rt::Cursor::Wait);
            std::optional<NotReady> no = checker_->prepare();
            rt::runtime().setCursor(rt::Cursor::Arrow);
            if (!no) {
                show(w);
                return true;
            }
            reports_.unreached.push_back({dsn, *no});
        }
        // Leaves nothing for a Timer event still to come before the window closes.
        checker_.reset();
        return false;
    }

    // True when every data source chosen was checked or named as not checked,
    // and at least one was checked.
    bool check() {
        rt::Window& w = load(ProgressWindow);
        w.bindVar(progress::Bar, rt::Var::of(bar_));
        // Makes Timer events come when the window has nothing else to do; each of them runs one
        // step of the checks.
        w.timer = rt::Window::TimerIdle;
        w.open();
        // finished is set before the code posts CloseWindow itself, so that the CloseWindow case
        // can tell the end of the work from the user's close box.
        bool cancelled = false, finished = false;
        auto next = [&] {
            // Moves past the data source just dealt with; without it prepareNext() would take the
            // same one again.
            ++at_;
            if (!prepareNext(w)) {
                finished = true;
                w.post(rt::ev::CloseWindow);
            }
        };
        while (w.accept()) {
            switch (w.event()) {
            case rt::ev::OpenWindow:
                // No step forward here, unlike in next(): at_ is still 0 and the first data source
                // has not been tried.
                if (!prepareNext(w)) {
                    finished = true;
                    w.post(rt::ev::CloseWindow);
                }
                break;
            case rt::ev::Timer:
                // An event may still arrive between the posting of CloseWindow and the closing; no
                // step may run then.
                if (!checker_ || finished || cancelled) break;
                checker_->step();
                if (checker_->stopped()) {
                    // The reason is copied before next() drops the checker that holds it. Cells
                    // already checked for this data source are dropped with it, so a data source
                    // is either whole in the report or named as not checked.
                    reports_.unreached.push_back({chosen_[at_], *checker_->stopped()});
                    next();
                    break;
                }
                // Shown before next() so that the last cell is counted on the screen too.
                show(w);
                if (checker_->done() == checker_->total()) {
                    reports_.sources.push_back(std::move(checker_->report()));
                    next();
                }
                break;
            case rt::ev::Accepted:
                if (w.accepted() == progress::Cancel) {
                    cancelled = true;
                    w.post(rt::ev::CloseWindow);
                }
                break;
            case rt::ev::CloseWindow:
                if (!finished) cancelled = true; // the close box is Cancel too
                break;
            default:
                break;
            }
        }
        w.close();
        if (cancelled) {
            // Read before the checker goes. They count the checks of the data source under way,
            // not those of data sources finished earlier: "cancelled at south after 12 of 40
            // checks".
            std::size_t done = checker_ ? checker_->done() : 0, total = checker_ ? checker_->total() : 0;
            checker_.reset();
            tell("The report was cancelled " +
                     (chosen_.size() > 1 && at_ < chosen_.size() ? "at " + chosen_[at_] + " " : std::string()) +
                     "after " + std::to_string(done) + " of " + std::to_string(total) +
                     " checks: no report was written.",
                 rt::Icon::Information);
            return false;
        }
        checker_.reset();
        // Every data source chosen is then in unreached. One gives its reason alone; several give
        // one line each.
        if (reports_.sources.empty()) {
            if (reports_.unreached.size() == 1) {
                tell("No report: " + sentence(reports_.unreached[0].why.message));
            } else {
                std::string why;
                for (const Unreached& u : reports_.unreached) why += "\n" + sentence(u.why.message);
                tell("No report: none of the data sources could be checked." + why);
            }
            return false;
        }
        // Also true when some data sources were not checked, as long as one was; the summary names
        // the others.
        return true;
    }

    // Needs checker_ set and at_ within chosen_. Each data source has an equal share of the bar,
    // however many cells it has.
    void show(rt::Window& w) {
        std::size_t total = checker_->total(), n = checker_->done();
        std::size_t count = chosen_.size();
        // The second of three data sources with 10 of 40 cells done gives (100 + 25) / 3 = 41. The
        // last one complete gives exactly 100, so the value fits its byte. A total of zero would
        // divide by zero and is counted as nothing done yet.
        auto percent = static_cast<std::uint8_t>(
            total ? (at_ * 100 + n * 100 / total) / count : at_ * 100 / count);
        // checking() is not asked once all cells are done, when there is no next one to name.
        w.setText(progress::Checking, n < total ? "Checking " + checker_->checking() : "Done");
        std::string which = chosen_[at_];
        // at_ counts from zero, the user from one: "south, 2 of 3: 10 of 40 checked".
        if (count > 1) which += ", " + std::to_string(at_ + 1) + " of " + std::to_string(count);
        w.setText(progress::Count, which + ": " + std::to_string(n) + " of " + std::to_string(total) +
                                       " checked");
        bar_ = percent;
        w.display();
    }

    // Open and Save leave the window up, so the user can do both, or either again; Close or the
    // close box ends the loop.
    void offer() {
        const Reports& r = reports_;
        rt::Window w(*rt::findWindowDef(DoneWindow));
        w.open();
        w.setText(done::Summary, summaryOf(r));
        w.setText(done::Saved, "Open it in the browser, or save it as HTML with a CSV file beside it.");
        w.display();
        w.select(done::Open);
        while (w.accept()) {
            if (w.event() != rt::ev::Accepted) continue;
            switch (w.accepted()) {
            case done::Open:
                openIt();
                break;
            case done::Save:
                // Empty after a cancel or a failed write, and the line then keeps what it said
                // before.
                if (auto path = saveIt()) {
                    // File names only: the folder was chosen a moment ago, and a
                    // whole path would not fit the line.
                    w.setText(done::Saved, "Saved as " + fileName(*path) + " and " +
                                               fileName(csvPathFor(*path)) + ".");
                    w.display();
                }
                break;
            case done::Close:
                w.post(rt::ev::CloseWindow);
                break;
            default:
                break;
            }
        }
        w.close();
    }

    // Into a folder of its own under the temporary folder, for the browser to read.
    void openIt() const {
        // mkdtemp needs a name ending in six X and writes the real one over them in this string.
        // The folder is new each time, so two reports opened one after the other do not overwrite
        // each other.
        std::string folder = (std::filesystem::temp_directory_path() / "quorvane-report-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            tell("The report could not be written for the browser: no temporary folder.");
            return;
        }
        std::string path = (std::filesystem::path(folder) / defaultOutput(chosen_)).string();
        // write() gives a text when it fails and nothing when it succeeds.
        if (auto e = write(reports_, path)) {
            tell("The report could not be written for the browser: " + *e + ".");
            return;
        }
        // The folder is not deleted here, because the browser may read the file after this
        // returns; the message gives the whole path so that the user can open it by hand.
        if (!rt::runtime().openDocument(path))
            tell("No application could show the report. It is in " + path + ".");
    }

    // Empty both when the user gives no file name and when writing fails; in the second case the
    // user has already been told why, so the caller need not tell the two apart.
    std::optional<std::string> saveIt() const {
        auto path = rt::runtime().askSaveFile("Save the Join Compatibility Report",
                                              {defaultOutput(chosen_), "HTML files (*.html)"});
        if (!path) return std::nullopt;
        if (auto e = write(reports_, *path)) {
            tell("The report was not saved: " + *e + ".");
            return std::nullopt;
        }
        return path;
    }
};

} // namespace

// Must be called before JoinReport(): choose() and offer() dereference what findWindowDef() finds
// by these ids.
void registerWindows() { rt::registerWindows(windows()); }

// One connection, or none, empties the program's name, and prepareNext() then checks in this
// process. A program with 4 connections makes it use AtOnceHere. Takes effect from the next data
// source prepared.
void setCheckingProcesses(std::string program, std::size_t connections) {
    checkingProgram = connections > 1 ? std::move(program) : std::string();
    checkingConnections = connections;
}

void JoinReport() {
    ReportRun run;
    run.run();
}

} // namespace qv::reports
