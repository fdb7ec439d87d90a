// What the population tests share: a private working folder for the input
// files, the real drivers against each test data source, a headless front-end
// that records what the progress windows showed, and table dumps.
#pragma once

#include "support/test_dsns.hpp"

#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/odbc.hpp"
#include "platform/text/text.hpp"
#include "populate/import.hpp"
#include "populate/populate.hpp"
#include "dictionary/globals.hpp"

#include "../support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace qv::test {


// Remembers what each progress window showed in its percentage line, in order.
class Recorder : public rt::Headless {
  public:
    struct Seen {
        std::string window;
        std::string text;
        int bar;
    };
    std::vector<Seen> pct;
    // "open ID", "close ID" and "cursor wait" or "cursor arrow", in order.
    std::vector<std::string> windows;

    void opened(rt::Window& w) override {
        windows.push_back("open " + std::string(w.id()));
        Headless::opened(w);
    }
    void cursorChanged(rt::Cursor c) override {
        windows.push_back(c == rt::Cursor::Wait ? "cursor wait" : "cursor arrow");
    }
    void closed(rt::Window& w) override {
        windows.push_back("close " + std::string(w.id()));
        Headless::closed(w);
    }
    void changed(rt::Window& w, int control) override {
        if (control == populate::progress::PctText) {
            const rt::Control* c = w.control(control);
            const rt::Control* bar = w.control(populate::progress::Thermometer);
            pct.push_back({std::string(w.id()), c->text,
                           bar && bar->var ? static_cast<int>(bar->var.number()) : -1});
        }
        Headless::changed(w, control);
    }
    std::vector<std::string> textsOf(std::string_view window) const {
        std::vector<std::string> out;
        for (const Seen& s : pct)
            if (s.window == window) out.push_back(s.text);
        return out;
    }
};

class PopulateTest : public ScratchDir, public ::testing::WithParamInterface<std::string> {
  protected:
    void SetUp() override {
        if (!haveDsn(GetParam())) GTEST_SKIP() << GetParam() << " is not in QV_TEST_DSNS";
        ScratchDir::SetUp();
        text::registerDriver();
        odbc::registerDriver();
        common::install();
        populate::registerWindows();
        dict::globals().reset();
        dict::globals().connectString.assign(GetParam());
        closeAll();
    }
    void TearDown() override {
        if (!haveDsn(GetParam())) return;
        closeAll();
        ScratchDir::TearDown();
    }

    // The tables are the program's one set: leave none open for the next test.
    static void closeAll() {
        for (rt::Table* t : dict::tables().all()) {
            if (t->isOpen()) t->close();
            t->useCount = 0;
        }
    }

    // Runs `body` on a thread of its own, as the frame would, until every
    // window waits; timers fire at most `timerRounds` times.
    void start(std::function<void()> body, int timerRounds = 1000000) {
        rt::runtime().start("frame", std::move(body), 50000);
        h.run(timerRounds);
    }

    // Starts an import over tables freshly created empty.
    void startImport(std::string_view procedure, int timerRounds = 1000000) {
        const populate::Instance* inst = populate::findInstance(procedure);
        ASSERT_NE(inst, nullptr) << procedure;
        recreate(dict::tables().*inst->output);
        start([inst] { populate::runImport(*inst); }, timerRounds);
    }

    static void recreate(rt::Table& t) {
        bool wasOpen = t.isOpen();
        if (wasOpen) t.close();
        t.create();
        ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
    }

    // Every row of a table in primary key order, each as its fields without
    // trailing spaces joined by '|'.
    static std::vector<std::string> rows(rt::Table& t) {
        bool wasOpen = t.isOpen();
        if (!wasOpen) t.open();
        EXPECT_EQ(rt::errorCode(), 0) << t.label() << ": " << rt::lastError().driverText;
        std::vector<std::string> out;
        t.setStart(t.primaryKey());
        for (t.next(); rt::errorCode() == 0; t.next()) {
            std::string row;
            for (std::size_t i = 0; i < t.layout().count(); ++i)
                row += (i ? "|" : "") + t.field(i).trimmed();
            out.push_back(row);
        }
        EXPECT_EQ(rt::errorCode(), rt::err::NoRecord) << t.label();
        if (!wasOpen) t.close();
        return out;
    }

    Recorder h;
};

} // namespace qv::test
