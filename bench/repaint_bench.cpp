// The longest stretch without a repaint while a statement waits on a lock
// held by a second station on the same server (on the cluster, on the same
// node), in the Qt front-end, on every data source of QV_TEST_DSNS; printed
// beside how long the statement waited and the wait limit that was set. The
// servers wait the seconds given; SQLite's driver waits by the data source's
// Timeout whatever the argument (measured: twice it, as the driver tries
// once more). A window of the waiting thread asks to be repainted every
// 5 ms; the gaps between the paints it gets are what the user sees.
//
//   source tests/support/databases.sh start
//   QT_QPA_PLATFORM=offscreen build/bench/repaint_bench [seconds]   (default 10)
#include "support.hpp"

#include "../tests/support/test_dsns.hpp"

#include "platform/odbc/connection.hpp"
#include "platform/qt/frontend.hpp"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <odbcinst.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace qv;
using Clock = std::chrono::steady_clock;

namespace {

const rt::WindowDef benchDef{.id = "BENCH$WAIT",
                             .title = "Waiting",
                             .kind = rt::WindowKind::Dialog,
                             .at = {rt::DefaultPos, rt::DefaultPos, 120, 30}};

struct Paints : QObject {
    std::vector<Clock::time_point> at;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) at.push_back(Clock::now());
        return false;
    }
};

void must(const rt::Error& e, const char* what) {
    if (e.code) {
        std::fprintf(stderr, "%s: %s\n", what, e.driverText.c_str());
        std::exit(1);
    }
}

std::string dsnAttribute(const std::string& dsn, const char* key) {
    char buf[256] = {};
    SQLGetPrivateProfileString(dsn.c_str(), key, "", buf, sizeof buf, "odbc.ini");
    return buf;
}

void bench(const std::string& dsn, int seconds) {
    rt::Error e;
    auto other = benchenv::connect(test::sameNodeTwin(dsn));
    other->run("DROP TABLE IF EXISTS QvRepaintBench");
    must(other->run("CREATE TABLE QvRepaintBench (ID INTEGER PRIMARY KEY, V INTEGER)"), "create");
    must(other->run("INSERT INTO QvRepaintBench VALUES (1, 0)"), "insert");
    must(other->begin(0), "begin");
    must(other->run("UPDATE QvRepaintBench SET V = 1 WHERE ID = 1"), "lock");

    qt::FrontEnd fe;
    Paints paints;
    Clock::time_point start, end;
    std::string limit;
    bool done = false;
    rt::runtime().start(
        "bench",
        [&] {
            rt::Window w(benchDef);
            w.open();
            w.accept(); // open-window
            auto conn = odbc::Connection::get(dsn, e);
            if (!conn) return;
            // SQLite waits by the data source's Timeout; PostgreSQL as long as
            // lock_timeout, MariaDB as innodb_lock_wait_timeout.
            switch (conn->dialect().engine) {
            case odbc::Engine::Postgres:
                conn->run("SET lock_timeout = '" + std::to_string(seconds) + "s'");
                limit = "lock_timeout " + std::to_string(seconds) + " s";
                break;
            case odbc::Engine::MariaDb:
                conn->run("SET innodb_lock_wait_timeout = " + std::to_string(seconds));
                limit = "innodb_lock_wait_timeout " + std::to_string(seconds) + " s";
                break;
            default:
                limit = "Timeout=" + dsnAttribute(dsn, "Timeout") + " ms";
            }
            start = Clock::now();
            rt::Error r = conn->run("UPDATE QvRepaintBench SET V = 2 WHERE ID = 1");
            end = Clock::now();
            if (!r.code) std::fprintf(stderr, "%s: the statement did not wait\n", dsn.c_str());
            done = true;
            w.close();
            conn.reset();
        },
        64 * 1024);
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == "Waiting") {
                if (!top->property("benchWatched").toBool()) {
                    top->installEventFilter(&paints);
                    top->setProperty("benchWatched", true);
                }
                top->update();
            }
    });
    poke.start(5);
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    poke.stop();
    other->rollback();
    other->run("DROP TABLE IF EXISTS QvRepaintBench");

    std::vector<Clock::time_point> during;
    for (auto t : paints.at)
        if (t >= start && t <= end) during.push_back(t);
    double longest = 0;
    Clock::time_point last = start;
    for (auto t : during) {
        longest = std::max(longest, benchenv::ms(t - last));
        last = t;
    }
    longest = std::max(longest, benchenv::ms(end - last));
    std::printf("%-14s statement waited %7.0f ms (limit %s), longest without a repaint %7.1f ms"
                " (%zu paints)\n",
                dsn.c_str(), benchenv::ms(end - start), limit.c_str(), longest, during.size());
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QApplication app(argc, argv);
    return benchenv::overTestDsns([&](const std::string& dsn) { bench(dsn, seconds); });
}
