// The import process template. Records are read and added in batches of
// about BytesPerTick input bytes, one batch per timer event, so that the
// progress window serves its other events (Cancel among them) in between.
// A line longer than the text driver's read step is read over several
// timer events, its bytes counted as they come.
#include "populate/import.hpp"

#include "common/warnings.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"
#include "common/procedure.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

namespace qv::populate {

std::string describeError(const rt::Error& e) {
    std::string text =
        e.code == rt::err::Driver
            ? std::string(rt::trimRight(e.driverText)) + " (" +
                  std::string(rt::trimRight(e.driverCode)) + ")"
            : std::string(rt::trimRight(e.text)) + " (" + std::to_string(e.code) + ")";
    text.resize(rt::utf8Prefix(text, common::ErrorTextLimit));
    return text;
}

namespace {

using dict::response::Cancelled;
using dict::response::Completed;

std::string percentText(int percent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%3d%% Completed", percent);
    return buf;
}

bool fieldEquals(rt::Var v, std::string_view value) {
    if (rt::isText(v.type))
        return rt::compareTrimmed({reinterpret_cast<const char*>(v.data), v.width}, value) == 0;
    return v.number() == rt::parseNumber(value);
}

class ImportProcess : public common::Procedure {
  public:
    ImportProcess(const Instance& instance, rt::Table& input, rt::Table& output)
        : inst_(instance), input_(input), output_(output), view_(rt::ViewDecl{&input_, {}, {}}) {
        if (inst_.wholeRecord && input_.recordLength() != output_.recordLength())
            throw std::logic_error(std::string(inst_.procedure) + ": layouts differ");
    }

    ~ImportProcess() {
        // However the process ends, the rows it added stay, the block in
        // flight among them.
        if (inFlightRows_) output_.aheadOutcomes();
        if (inTransaction_) output_.commit();
    }

    Ended run() {
        // A table that could not be opened for a lost connection has been
        // told of already; the sequence ends all the same.
        bool opened = guard([&] {
            load(inst_.windowId).bindVar(progress::Thermometer, rt::Var::of(bar_));
            prepare();
            openWindow();
            input_.send("QUICKSCAN=on");
            while (win().accept()) {
                switch (win().event()) {
                case rt::ev::OpenWindow:
                    onOpen();
                    break;
                case rt::ev::Timer:
                    onTimer();
                    break;
                case rt::ev::Accepted:
                    if (win().accepted() == progress::Cancel) {
                        response = Cancelled;
                        reading_ = false;
                        win().post(rt::ev::CloseWindow);
                    }
                    break;
                default:
                    break;
                }
            }
            finish();
        });
        return lost_ || !opened ? Ended::ConnectionLost : Ended::Normally;
    }

  private:
    void prepare() {
        if (inst_.inputOpensFirst) {
            tables.use(input_);
            tables.use(output_);
        } else {
            tables.use(output_);
            tables.use(input_);
        }
        // A block the size of the table's statement is added while the next
        // one is read.
        if (std::size_t n = output_.aheadRows()) blockRows_ = std::min(RowsPerBlock, n);
        total_ = input_.bytes();
        processed_ = 0;
        percent_ = 0;
    }

    void openWindow() {
        win().timer = TimerInterval;
        win().open();
        win().title = "Processing Records";
        win().setText(progress::PctText, "0% Completed");
        win().setText(progress::UserString, std::string(inst_.caption));
        win().display();
    }

    // Fetches the next input record. The local response tells whether one
    // came; a record read only in part (a long line) leaves it as it was, and
    // the next call reads on.
    void readNext() {
        view_.next();
        midRecord_ = rt::errorCode() == rt::err::Partial;
        if (midRecord_) return count(input_.recordBytes());
        if (int code = rt::errorCode()) {
            if (code != rt::err::NoRecord) {
                // Other windows may run while the warning waits; the warning
                // still tells the read error.
                rt::Error readError = rt::lastError();
                commit();
                rt::setError(std::move(readError));
                common::showWarning(common::warning::RecordRetrievalError, input_.label());
                readFailed_ = true;
            }
            response = Cancelled;
            return;
        }
        response = Completed;
        count(input_.recordBytes());
    }

    // Input bytes read: the bar follows them, also inside a long line.
    void count(std::int64_t n) {
        processed_ += n;
        thisTick_ += n;
        if (percent_ < 100) {
            std::int64_t p = total_ > 0 ? processed_ * 100 / total_ : 100;
            percent_ = static_cast<std::uint8_t>(std::clamp<std::int64_t>(p, 0, 100));
            if (percent_ != bar_) {
                bar_ = percent_;
                win().setText(progress::PctText, percentText(percent_));
                win().display();
            }
        }
    }

    bool noRecord() const { return response == Cancelled; }

    void onOpen() {
        input_.setStart();
        view_.setFilter("");
        if (rt::errorCode()) common::showWarning(common::warning::ViewOpenError);
        view_.open();
        if (rt::errorCode()) common::showWarning(common::warning::ViewOpenError);
        // A view that did not open has nothing to read, and its failure is
        // reported already.
        if (view_.isOpen())
            readNext();
        else
            response = Cancelled;
        if (!midRecord_ && noRecord()) {
            win().post(rt::ev::CloseWindow);
            return;
        }
        reading_ = true;
    }

    void onTimer() {
        // Timer events queued behind the end of the run, or before its first
        // record, have no record to handle.
        if (!reading_) return;
        thisTick_ = 0;
        bool ended = false;
        while (thisTick_ < BytesPerTick) {
            // A record read in part is applied once the ticks have read it whole.
            if (!midRecord_) apply();
            if (lost_) {
                // Every row after this one would meet the same dead connection.
                reading_ = false;
                response = Cancelled;
                win().post(rt::ev::CloseWindow);
                return;
            }
            readNext();
            if (midRecord_) break; // the window's other events come first
            if (noRecord()) {
                ended = true;
                break;
            }
        }
        if (!ended) {
            response = Cancelled; // closed before the end counts as cancelled
            // Other windows run while this one waits for its next tick, and
            // they share the connection: a rollback of theirs must not take
            // this batch with it.
            if (othersMayRun()) commit();
            return;
        }
        reading_ = false;
        // A read error ends the run where it happened: that is not completion.
        response = readFailed_ ? Cancelled : Completed;
        if (!readFailed_) win().setText(progress::PctText, "Process Completed"); // and shows it
        win().post(rt::ev::CloseWindow);
    }

    void apply() {
        for (const FieldEquals& t : inst_.condition)
            if (!fieldEquals(input_.field(static_cast<std::size_t>(t.field - 1)), t.value)) return;
        fill();
        add();
    }

    void fill() {
        if (inst_.wholeRecord) {
            std::memcpy(output_.record(), input_.record(), output_.recordLength());
            return;
        }
        const std::vector<std::uint8_t>& table = inst_.pairTable;
        std::size_t pairs = table.size() >= 2 ? table[1] : 0;
        for (std::size_t p = 0; p < pairs && 3 + 2 * p < table.size(); ++p)
            assign(table[2 + 2 * p], table[3 + 2 * p]);
        for (const FieldPair& p : inst_.then)
            assign(p.output, p.input);
    }

    void assign(int out, int in) {
        output_.field(static_cast<std::size_t>(out - 1))
            .copyFrom(input_.field(static_cast<std::size_t>(in - 1)));
    }

    // Adds the filled record. Rows go into transactions of rowsPerCommit() rows
    // (one commit per row would cost far more than the insert); a row the
    // table refuses is counted and the run goes on.
    void add() {
        if (lost_) return;
        if (!inTransaction_ && transactions_) {
            output_.begin(0);
            if (rt::lastError().connectionLost) return connectionLost(rt::lastError());
            inTransaction_ = rt::errorCode() == 0;
            transactions_ = inTransaction_; // a table without transactions adds row by row
        }
        // Filled records wait in a block and reach the table many rows per
        // statement where the driver can; each row's outcome is its own.
        const auto* rec = output_.record();
        pending_.insert(pending_.end(), rec, rec + output_.recordLength());
        if (++pendingRows_ >= blockRows_) flush();
        // The commit comes after the block that fills the transaction, as
        // its rows' outcomes tell.
        if (inTransaction_ && batch_ + static_cast<int>(inFlightRows_) >= rowsPerCommit()) {
            settle();
            if (inTransaction_ && batch_ >= rowsPerCommit()) commit();
        }
    }

    // Hands the waiting records to the table, once the block before them is
    // in. The block runs while the next one is read, unless other windows
    // could use the connection meanwhile.
    void flush() {
        settle();
        if (pendingRows_ == 0 || lost_) return;
        if (!othersMayRun() && output_.addAhead(pending_.data(), pendingRows_)) {
            inFlight_.swap(pending_); // where the table reads them until settled
            inFlightRows_ = pendingRows_;
        } else {
            take(output_.addMany(pending_.data(), pendingRows_));
        }
        pending_.clear();
        pendingRows_ = 0;
    }

    // Waits for the block in flight, and counts its rows' outcomes.
    void settle() {
        if (inFlightRows_ == 0) return;
        inFlightRows_ = 0;
        take(output_.aheadOutcomes());
        inFlight_.clear();
    }

    // The outcomes of a block, one per record in input order.
    void take(const std::vector<rt::Error>& outcomes) {
        for (const rt::Error& e : outcomes) {
            if (e.connectionLost) {
                connectionLost(e);
                break;
            }
            if (e.code)
                refuse(1, e);
            else if (inTransaction_)
                ++batch_;
        }
    }

    // The run stops at the first block the connection refused; what the
    // open transaction held went with the connection.
    void connectionLost(const rt::Error& e) {
        if (!lost_) lostError_ = e;
        lost_ = true;
        pending_.clear();
        pendingRows_ = 0;
        if (inTransaction_) {
            inTransaction_ = false;
            output_.rollback();
        }
        batch_ = 0;
    }

    static bool othersMayRun() {
        const rt::Runtime& r = rt::runtime();
        for (const auto& t : r.threads())
            if (t.get() != r.current() && t->state != rt::ThreadState::Done) return true;
        return false;
    }

    void commit() {
        flush();
        settle();
        if (!inTransaction_) return;
        inTransaction_ = false;
        output_.commit();
        if (rt::lastError().connectionLost) {
            connectionLost(rt::lastError());
        } else if (rt::errorCode()) {
            // The batch did not reach the table: end the transaction for sure
            // and count its rows as not added.
            rt::Error e = rt::lastError();
            output_.rollback();
            refuse(batch_, e);
        }
        batch_ = 0;
    }

    void refuse(std::int64_t rows, const rt::Error& e) {
        if (refused_ == 0) firstRefusal_ = describeError(e);
        refused_ += rows;
    }

    void finish() {
        commit();
        input_.send("QUICKSCAN=off");
        if (view_.isOpen()) view_.close();
        if (lost_) {
            tellConnectionLost(output_.name(), lostError_);
        } else if (refused_ > 0) {
            std::string text = std::to_string(refused_) + (refused_ == 1 ? " record" : " records") +
                               " could not be added to " + output_.name() +
                               ".  First error: " + firstRefusal_ + ".";
            rt::runtime().message(std::move(text), "Rows Not Added", rt::Icon::Information,
                                  rt::button::Ok, rt::button::Ok);
        }
    }

    const Instance& inst_;
    rt::Table& input_;
    rt::Table& output_;
    rt::View view_;

    std::int64_t total_ = 0;
    std::int64_t processed_ = 0;
    std::int64_t thisTick_ = 0;
    std::uint8_t percent_ = 0;
    std::uint8_t bar_ = 0; // the progress bar's variable
    bool reading_ = false; // a record is ready and the run goes on
    bool readFailed_ = false;
    bool midRecord_ = false; // the input record is read in part: read on before applying it

    bool transactions_ = true;
    bool inTransaction_ = false;
    int batch_ = 0; // rows added in the open transaction
    std::size_t blockRows_ = RowsPerBlock;
    std::vector<std::byte> pending_; // filled records not yet handed to the table
    std::size_t pendingRows_ = 0;
    std::vector<std::byte> inFlight_; // the block the table is adding meanwhile
    std::size_t inFlightRows_ = 0;
    std::int64_t refused_ = 0;
    std::string firstRefusal_;
    bool lost_ = false;
    rt::Error lostError_;
};

} // namespace

namespace {
int commitSize = DefaultRowsPerCommit;
} // namespace

int rowsPerCommit() { return commitSize; }
void setRowsPerCommit(int rows) { commitSize = rows > 0 ? rows : DefaultRowsPerCommit; }

Ended runImport(const Instance& instance, rt::Table& input, rt::Table& output) {
    ImportProcess process(instance, input, output);
    return process.run();
}

Ended runImport(const Instance& instance) {
    return runImport(instance, dict::tables().*instance.input, dict::tables().*instance.output);
}

void tellConnectionLost(std::string_view table, const rt::Error& e) {
    std::string text = "The connection to the database was lost (table " + std::string(table) +
                       ").  Populate Database stops here: run it again once the database is "
                       "back.  Error: " +
                       describeError(e) + ".";
    rt::runtime().message(std::move(text), "Connection Lost", rt::Icon::Information,
                          rt::button::Ok, rt::button::Ok);
}

} // namespace qv::populate
