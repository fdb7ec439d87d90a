// What the browse tests share: the real browses on the headless front-end
// over each test data source, tables filled to order, a frame window whose
// toolbar the browses drive, and a scripted record form.
#pragma once

#include "support/test_dsns.hpp"

#include "browse/browse.hpp"
#include "common/toolbar.hpp"
#include "common/warnings.hpp"
#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "platform/odbc/connection.hpp"
#include "platform/odbc/odbc.hpp"
#include "shell/shell.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// A record form that answers as the test tells it and notes how it was called.
struct ScriptedForm {
    struct Call {
        std::int32_t request;
        std::string record; // the primary key field as the form found it
        std::string after;  // and as it was when the form ended
    };
    struct Answer {
        std::int32_t response = dict::response::Cancelled;
        std::int32_t navigation = 0;
        std::function<void()> act; // what the form does to the table first
    };
    std::vector<Call> calls;
    std::deque<Answer> answers;
};

class BrowseTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        if (!haveDsn(GetParam())) GTEST_SKIP() << GetParam() << " is not in QV_TEST_DSNS";
        odbc::registerDriver();
        common::install();
        shell::registerWindows();
        browse::registerWindows();
        dict::globals().reset();
        dict::globals().connectString.assign(GetParam());
        closeAll();
        h.listRows = 10;
    }
    void TearDown() override {
        if (!haveDsn(GetParam())) return;
        rt::runtime().reset(); // every browse still open ends here
        frame_.reset();
        closeAll();
    }

    static void closeAll() {
        for (rt::Table* t : dict::tables().all()) {
            if (t->isOpen()) t->close();
            t->useCount = 0;
        }
    }

    // Creates the table empty and adds one record per call of `fill`, which
    // sets the fields of record i (from 1).
    static void make(rt::Table& t, int count, const std::function<void(rt::Table&, int)>& fill) {
        t.create();
        ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
        t.open();
        ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
        std::vector<std::byte> block;
        for (int i = 1; i <= count; ++i) {
            t.clear();
            fill(t, i);
            block.insert(block.end(), t.record(), t.record() + t.recordLength());
        }
        if (count) t.addMany(block.data(), static_cast<std::size_t>(count));
        ASSERT_EQ(rt::errorCode(), 0) << rt::lastError().driverText;
        t.close();
    }

    // Employees 1..count, at location i % 5.
    static void employees(int count) {
        make(dict::tables().employee, count, [](rt::Table& t, int i) {
            t.field("EmpID").setNumber(i);
            t.field("NAME").setText("Emp " + std::to_string(i));
            t.field("Location").setNumber(i % 5);
        });
        make(dict::tables().location, 0, {});
    }

    // Opens the frame window the toolbar belongs to.
    void openFrame() {
        frame_.emplace(*rt::findWindowDef(shell::window::Frame));
        frame_->open();
    }

    // Starts a browse on a thread of its own, as the frame does.
    rt::Window& start(std::string_view procedure) {
        auto p = browse::procedure(procedure);
        EXPECT_TRUE(p) << procedure;
        rt::runtime().start(std::string(procedure), p, 50000);
        h.run();
        return h.get(rt::upper(procedure) + "$QUICKWINDOW");
    }

    // The values of one row field in every row of the list, top to bottom.
    static std::vector<std::string> column(rt::Window& w, std::string_view field) {
        rt::Control* c = w.control(1);
        std::vector<std::string> out;
        if (!c || !c->queue) return out;
        rt::Queue& q = *c->queue;
        int f = q.layout().find(field);
        if (f < 0) return {"no field " + std::string(field)};
        for (std::size_t r = 1; r <= q.count(); ++r) {
            std::vector<std::byte> row(q.at(r), q.at(r) + q.layout().size());
            out.push_back(
                rt::Var::of(row.data(), q.layout()[static_cast<std::size_t>(f)]).trimmed());
        }
        return out;
    }
    static std::vector<int> ids(rt::Window& w, std::string_view field) {
        std::vector<int> out;
        for (const std::string& s : column(w, field))
            out.push_back(std::stoi(s));
        return out;
    }
    static std::vector<int> range(int first, int last) {
        std::vector<int> out;
        for (int i = first; i <= last; ++i)
            out.push_back(i);
        return out;
    }
    static int selected(rt::Window& w) { return w.control(1)->selected; }
    static int thumb(rt::Window& w) { return w.control(1)->thumb; }

    // Registers a scripted record form under a name the browses call.
    ScriptedForm& scriptForm(std::string_view name, std::string_view keyField) {
        auto form = std::make_shared<ScriptedForm>();
        browse::registerForm(name, [form, keyField = std::string(keyField)] {
            dict::Globals& g = dict::globals();
            rt::Table* t = nullptr;
            for (rt::Table* c : dict::tables().all())
                if (c->fieldIndex(keyField) >= 0 &&
                    rt::equalsNoCase(c->decl().prefix, keyField.substr(0, keyField.find(':'))))
                    t = c;
            form->calls.push_back({g.request, t ? t->field(keyField).trimmed() : ""});
            g.request = 0;
            ScriptedForm::Answer a;
            if (!form->answers.empty()) {
                a = form->answers.front();
                form->answers.pop_front();
            }
            if (a.act) a.act();
            form->calls.back().after = t ? t->field(keyField).trimmed() : "";
            g.response = a.response;
            g.navigation = a.navigation;
        });
        forms_.push_back(form);
        return *form;
    }

    // A second station: a connection of its own over the same database
    // (on the cluster, on another node unless it must be the same).
    void sql(const std::string& text, bool sameNode = false) {
        rt::Error e;
        auto c =
            odbc::Connection::get(sameNode ? test::sameNodeTwin(GetParam()) : GetParam() + "2", e);
        ASSERT_TRUE(c) << e.driverText;
        rt::Error r = c->run(text);
        ASSERT_EQ(r.code, 0) << text << ": " << r.driverText;
    }

    rt::Headless h;
    std::optional<rt::Window> frame_;
    std::vector<std::shared_ptr<ScriptedForm>> forms_;
};

} // namespace qv::test
