// The real client's memory while paging: the Person browse under the Qt
// front-end (in an MDI frame, as the program shows it), fed Page Down keys
// through its list widget as a user types them, on a 1,000-row and on a
// 1,000,000-row Person table. It prints the resident size after the first
// page and a warm-up, after N pages not seen before, and after paging back
// up over pages seen, with the growth per new page; then the statements and
// the time of a drag that resizes the browse in 50 steps (each step one
// resize of the child window, the events of each step processed before the
// next, as a drag is). The fill runs on the connection the browse reads
// through, so on SQLite its page cache is already full when paging starts:
// this measures what the front-end keeps; bench/real_client_paging.sh
// measures the program whole, the database's cache included.
//
// It REPLACES VexTestPer in every data source named in QV_TEST_DSNS. Under
// a virtual display of its own:
//
//   source tests/support/databases.sh start
//   bench/client_paging.sh build/bench/client_paging_bench [pages]   (default 3000)
#include "support.hpp"

#include "browse/browse.hpp"
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "forms/forms.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/odbc/traffic.hpp"
#include "platform/qt/frontend.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTableView>

#include <cstdio>
#include <string>

using namespace qv;

namespace {

constexpr int smallRows = 1000;
constexpr std::string_view windowId = "BROWSEPERSON$QUICKWINDOW";

const rt::WindowDef frameDef{.id = "BENCH$FRAME",
                             .title = "Frame",
                             .kind = rt::WindowKind::Frame,
                             .at = {rt::DefaultPos, rt::DefaultPos, 600, 400}};

void pump(const std::function<bool()>& done, const char* what) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 20000) benchenv::fail(std::string("waited in vain for ") + what);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

rt::Window* findWindow(std::string_view id) {
    for (rt::Window* w : rt::runtime().windows())
        if (w->isOpen() && rt::equalsNoCase(w->id(), id)) return w;
    return nullptr;
}

void fillPerson(odbc::Connection& c, int count) {
    std::string person = c.dialect().ident(dict::tables().person.decl().externalName);
    benchenv::fill(c, person, "n, 'Name ' || n, 'Home ' || n, 'FL', n % ?", count,
                   {odbc::Param::integer(count / 10)});
}

class Client {
  public:
    explicit Client(qt::FrontEnd& fe) : fe_(fe) {
        rt::runtime().start(
            "frame",
            [] {
                rt::Window w(frameDef);
                w.open();
                while (w.accept()) {
                }
            },
            64 * 1024);
        pump([&] { return fe_.frameWindow() != nullptr; }, "the frame");
    }
    ~Client() {
        if (rt::Window* f = findWindow(frameDef.id)) f->post(rt::ev::CloseWindow);
        pump([] { return !rt::runtime().live(); }, "the threads to end");
    }

    void open() {
        rt::runtime().start("BrowsePerson", browse::procedure("BrowsePerson"), 50000);
        pump([&] {
            w_ = findWindow(windowId);
            return w_ && fe_.windowWidget(*w_) && table() && model()->rowCount() > 0;
        }, "the browse");
        settle();
        table()->setFocus();
    }
    void close() {
        w_->post(rt::ev::CloseWindow);
        pump([] { return !findWindow(windowId); }, "the browse to close");
        w_ = nullptr;
    }

    QTableView* table() const {
        QWidget* top = fe_.windowWidget(*w_);
        return top ? top->findChild<QTableView*>() : nullptr;
    }
    QAbstractItemModel* model() const { return table()->model(); }
    QString first() const { return model()->rowCount() ? model()->index(0, 0).data().toString() : QString(); }
    int rows() const { return model()->rowCount(); }

    // One key typed into the list, and the page it brings shown.
    bool key(int code) {
        QString before = first();
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier);
        QApplication::sendEvent(table(), &press);
        QApplication::sendEvent(table(), &release);
        QElapsedTimer t;
        t.start();
        while (first() == before && t.elapsed() < 2000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QCoreApplication::processEvents();
        return first() != before;
    }

    // A drag of the child window's corner: each step one resize, settled.
    void drag(int steps, int dy) {
        QWidget* top = fe_.windowWidget(*w_);
        QWidget* sub = top;
        while (sub && !qobject_cast<QMdiSubWindow*>(sub))
            sub = sub->parentWidget();
        if (!sub) benchenv::fail("the browse is not an MDI child");
        QSize s = sub->size();
        for (int i = 1; i <= steps; ++i) {
            sub->resize(s.width() + i, s.height() + i * dy);
            QCoreApplication::processEvents();
        }
        // What the last step left queued.
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    rt::Window& w() { return *w_; }

  private:
    qt::FrontEnd& fe_;
    rt::Window* w_ = nullptr;
};

double rss() { return static_cast<double>(benchenv::statusKib("VmRSS:")); }

void paging(Client& c, const std::string& dsn, int rows, int pages) {
    c.open();
    for (int i = 0; i < 20; ++i) // the caches every page fills alike, and the first glyphs
        c.key(Qt::Key_PageDown);
    c.key(Qt::Key_Home);
    settle();
    double start = rss();
    int down = 0;
    auto t0 = std::chrono::steady_clock::now();
    while (down < pages && c.key(Qt::Key_PageDown))
        ++down;
    double took = benchenv::msSince(t0) / 1000;
    settle();
    double after = rss();
    int up = 0;
    while (up < down && c.key(Qt::Key_PageUp))
        ++up;
    settle();
    double back = rss();
    std::printf("%-14s %8d rows: %5d new pages in %6.1f s; VmRSS %6.1f MiB first page, %6.1f "
                "after, %6.1f back up over %d seen; %6.2f KiB a new page; VmHWM %6.1f MiB\n",
                dsn.c_str(), rows, down, took, start / 1024.0, after / 1024.0, back / 1024.0, up,
                down ? (after - start) / down : 0.0,
                static_cast<double>(benchenv::statusKib("VmHWM:")) / 1024.0);
    c.close();
}

void dragging(Client& c, const std::string& dsn, int rows) {
    c.open();
    for (int i = 0; i < 3; ++i)
        c.key(Qt::Key_PageDown);
    c.key(Qt::Key_Down);
    c.key(Qt::Key_Down);
    settle();
    int highlighted = c.w().control(1)->selected;
    QString shown = c.model()->index(highlighted - 1, 0).data().toString();
    odbc::Traffic t0 = odbc::traffic();
    auto c0 = std::chrono::steady_clock::now();
    c.drag(50, 4);
    double took = benchenv::msSince(c0);
    odbc::Traffic t1 = odbc::traffic();
    int now = c.w().control(1)->selected;
    std::printf("%-14s %8d rows: a 50-step drag: %4llu statements, %6.0f ms; highlight on row %d "
                "(%s), after it on row %d (%s), %d rows shown\n",
                dsn.c_str(), rows, static_cast<unsigned long long>(t1.statements - t0.statements),
                took, highlighted, qPrintable(shown), now,
                qPrintable(c.model()->index(now - 1, 0).data().toString()), c.rows());
    c.close();
}

void bench(qt::FrontEnd& fe, const std::string& dsn, int bigRows, int pages) {
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    auto held = benchenv::connect(dsn);
    for (rt::Table* t : {&dict::tables().employee, &dict::tables().state}) {
        common::openCheck(*t);
        t->close();
    }
    benchenv::TwoSizes sizes(dsn, "QvClient", {&dict::tables().person}, smallRows, bigRows,
                             fillPerson);
    Client client(fe);
    for (int size : {0, 1}) {
        sizes.use(size);
        int rows = size ? bigRows : smallRows;
        paging(client, dsn, rows, pages);
    }
    for (int size : {0, 1}) {
        sizes.use(size);
        dragging(client, dsn, size ? bigRows : smallRows);
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    odbc::registerDriver();
    common::install();
    browse::registerWindows();
    forms::registerForms();
    int pages = argc > 1 ? std::atoi(argv[1]) : 3000;
    int rows = argc > 2 ? std::atoi(argv[2]) : 1000000;
    qt::FrontEnd fe;
    return benchenv::overTestDsns([&](const std::string& dsn) { bench(fe, dsn, rows, pages); });
}
