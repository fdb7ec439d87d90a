// What the form tests share: the browse fixture with the real forms
// registered, a toolbar click, the controls of a form and a second station's
// view of what is stored.
#pragma once

#include "browse/fixture.hpp"

#include "forms/forms.hpp"

#include <string>
#include <vector>

namespace qv::test {

class FormTest : public BrowseTest {
  protected:
    void SetUp() override {
        BrowseTest::SetUp();
        if (IsSkipped()) return;
        forms::registerForms();
        openFrame();
    }

    // A click on a toolbar button, which the frame hands to the active child.
    void toolbar(int button) {
        ASSERT_FALSE(frame_->control(button)->disabled) << button;
        rt::runtime().postToThread(rt::runtime().activeThread, rt::ev::Accepted, button);
        h.run();
    }

    static forms::Controls controls(std::string_view form) {
        return forms::controlsOf(*forms::instance(form));
    }
    static std::string id(std::string_view form) { return rt::upper(form) + "$QUICKWINDOW"; }
    bool isOpen(std::string_view form) const { return h.find(id(form)) != nullptr; }

    // The first column of every row of a query, as text, through the second station.
    std::vector<std::string> stored(const std::string& query) {
        rt::Error e;
        auto c = odbc::Connection::get(GetParam() + "2", e);
        std::vector<odbc::Row> rows;
        odbc::Statement& s = c->statement(query);
        EXPECT_TRUE(s.execute({}) && s.fetchAll({{true, 64}}, 100000, rows))
            << query << ": " << s.diagnostic().message;
        std::vector<std::string> out;
        for (auto& r : rows)
            out.push_back(std::holds_alternative<std::string>(r[0])
                              ? std::string(rt::trimRight(std::get<std::string>(r[0])))
                              : "NULL");
        return out;
    }
    // The values of a field in every row of a list control, top to bottom.
    static std::vector<std::string> column(rt::Window& w, int list, std::string_view field) {
        rt::Control* c = w.control(list);
        std::vector<std::string> out;
        if (!c || !c->queue) return {"no list"};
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
    static std::vector<int> ids(rt::Window& w, int list, std::string_view field) {
        std::vector<int> out;
        for (const std::string& s : column(w, list, field)) out.push_back(std::stoi(s));
        return out;
    }
    using BrowseTest::column;
    using BrowseTest::ids;

    std::string caption(std::size_t fromEnd = 0) const {
        auto& m = h.messages();
        return m.size() > fromEnd ? m[m.size() - 1 - fromEnd].caption : "";
    }

    // Persons 1..count, in state FL, sold by employee i % 3 + 1.
    static void persons(int count) {
        make(dict::tables().person, count, [](rt::Table& t, int i) {
            t.field("ID").setNumber(i);
            t.field("NAME").setText("Per " + std::to_string(i));
            t.field("HOME").setText("Home");
            t.field("State").setText("FL");
            t.field("Salesman").setNumber(i % 3 + 1);
        });
    }
};

} // namespace qv::test
