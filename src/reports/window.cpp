// The report from the Reports menu: a progress window with Cancel on the
// caller's thread, one cell per idle moment, then a window that offers to
// open the report in the desktop's browser or to save it.
#include "reports/report.hpp"

#include "common/procedure.hpp"
#include "dictionary/globals.hpp"
#include "platform/runtime/events.hpp"
#include "platform/runtime/runtime.hpp"

#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace qv::reports {

namespace {

constexpr std::string_view ProgressWindow = "JOINREPORT$PROGRESSWINDOW";
constexpr std::string_view DoneWindow = "JOINREPORT$DONEWINDOW";
constexpr std::string_view Caption = "Join Compatibility Report";

namespace progress {
constexpr int Bar = 1, Checking = 2, Count = 3, Cancel = 4;
}
namespace done {
constexpr int Summary = 1, Saved = 2, Open = 3, Save = 4, Close = 5;
}

const std::vector<rt::WindowDef>& windows() {
    using rt::ControlType;
    static const std::vector<rt::WindowDef> defs{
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

void tell(std::string text, rt::Icon icon = rt::Icon::Exclamation) {
    rt::runtime().message(std::move(text), std::string(Caption), icon, rt::button::Ok,
                          rt::button::Ok);
}

std::string fileNameFor(std::string_view dsn) {
    std::string s = "join-report-";
    for (char c : dsn) s += std::isalnum(static_cast<unsigned char>(c)) || c == '-' ? c : '_';
    return s + ".html";
}

std::string fileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string summaryOf(const Report& r) {
    std::size_t cells = 0, accepted = 0, equal = 0, part = 0;
    for (const ViewResult& v : r.views)
        for (const Cell& c : v.cells) {
            ++cells;
            accepted += c.accepted;
            equal += c.accepted && c.rowsEqual;
            part += c.accepted && c.rowsEqual && !c.readToEnd;
        }
    return r.dsn + ": " + std::to_string(accepted) + " of " + std::to_string(cells) +
           " accepted, " + std::to_string(equal) + " with the right rows" +
           (part ? " (" + std::to_string(part) + " as far as read in the time limit)." : ".");
}

class ReportRun : public common::Procedure {
  public:
    void run() {
        guard([&] {
            if (!check()) return;
            offer();
        });
    }

  private:
    Checker checker_;
    std::uint8_t bar_ = 0;

    // True when every cell was checked.
    bool check() {
        rt::Window& w = load(ProgressWindow);
        w.bindVar(progress::Bar, rt::Var::of(bar_));
        w.timer = rt::Window::TimerIdle;
        w.open();
        bool ready = false, cancelled = false, finished = false;
        std::optional<NotReady> notReady;
        while (w.accept()) {
            switch (w.event()) {
            case rt::ev::OpenWindow:
                rt::runtime().setCursor(rt::Cursor::Wait);
                notReady = checker_.prepare();
                rt::runtime().setCursor(rt::Cursor::Arrow);
                if (notReady) {
                    w.post(rt::ev::CloseWindow);
                    break;
                }
                ready = true;
                show(w);
                break;
            case rt::ev::Timer:
                if (!ready || finished || cancelled) break;
                checker_.step();
                if (checker_.stopped()) {
                    notReady = checker_.stopped();
                    w.post(rt::ev::CloseWindow);
                    break;
                }
                show(w);
                if (checker_.done() == checker_.total()) {
                    finished = true;
                    w.post(rt::ev::CloseWindow);
                }
                break;
            case rt::ev::Accepted:
                if (w.accepted() == progress::Cancel) {
                    cancelled = true;
                    w.post(rt::ev::CloseWindow);
                }
                break;
            case rt::ev::CloseWindow:
                if (!finished && !notReady) cancelled = true; // the close box is Cancel too
                break;
            default:
                break;
            }
        }
        w.close();
        if (notReady) {
            const std::string& m = notReady->message;
            bool ends = !m.empty() && (m.back() == '.' || m.back() == '?' || m.back() == '!');
            tell("No report: " + m + (ends ? "" : "."));
            return false;
        }
        if (!finished) {
            tell("The report was cancelled after " + std::to_string(checker_.done()) + " of " +
                     std::to_string(checker_.total()) + " checks: no report was written.",
                 rt::Icon::Information);
            return false;
        }
        return true;
    }

    void show(rt::Window& w) {
        std::size_t total = checker_.total(), n = checker_.done();
        auto percent = static_cast<std::uint8_t>(total ? n * 100 / total : 0);
        w.setText(progress::Checking, n < total ? "Checking " + checker_.next() : "Done");
        w.setText(progress::Count, std::to_string(n) + " of " + std::to_string(total) + " checked");
        bar_ = percent;
        w.display();
    }

    void offer() {
        const Report& r = checker_.report();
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
                openIt(r);
                break;
            case done::Save:
                if (auto path = saveIt(r)) {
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
    static void openIt(const Report& r) {
        std::string folder = (std::filesystem::temp_directory_path() / "quorvane-report-XXXXXX").string();
        if (!mkdtemp(folder.data())) {
            tell("The report could not be written for the browser: no temporary folder.");
            return;
        }
        std::string path = (std::filesystem::path(folder) / fileNameFor(r.dsn)).string();
        if (auto e = write(r, path)) {
            tell("The report could not be written for the browser: " + *e + ".");
            return;
        }
        if (!rt::runtime().openDocument(path))
            tell("No application could show the report. It is in " + path + ".");
    }

    static std::optional<std::string> saveIt(const Report& r) {
        auto path = rt::runtime().askSaveFile("Save the Join Compatibility Report",
                                              {fileNameFor(r.dsn), "HTML files (*.html)"});
        if (!path) return std::nullopt;
        if (auto e = write(r, *path)) {
            tell("The report was not saved: " + *e + ".");
            return std::nullopt;
        }
        return path;
    }
};

} // namespace

void registerWindows() { rt::registerWindows(windows()); }

void JoinReport() {
    ReportRun run;
    run.run();
}

} // namespace qv::reports
