// What the view browse tests share: the browse fixture (headless front-end,
// both test databases, a second station, the frame) with the view browses
// registered, and the two families of tables filled with parents that are
// there, missing, or named by blank links.
#pragma once

#include "browse/fixture.hpp"

#include "views/joined_views.hpp"
#include "views/view_browse.hpp"

#include <set>
#include <string>
#include <vector>

namespace qv::test {

class ViewTest : public BrowseTest {
  protected:
    void SetUp() override {
        BrowseTest::SetUp();
        if (IsSkipped()) return;
        views::registerWindows();
    }

    // Starts a view browse on a thread of its own, as the frame does.
    rt::Window& open(std::string_view procedure) {
        auto p = views::procedure(procedure);
        EXPECT_TRUE(p) << procedure;
        rt::runtime().start(std::string(procedure), p, 25000);
        h.run();
        return h.get(rt::upper(procedure) + "$QUICKWINDOW");
    }
    static views::Controls controls(std::string_view procedure) {
        return views::controlsOf(*views::instance(procedure));
    }
    static std::string highlighted(rt::Window& w, std::string_view field) {
        auto c = column(w, field);
        int s = selected(w);
        return s >= 1 && s <= static_cast<int>(c.size()) ? c[static_cast<std::size_t>(s - 1)]
                                                         : "";
    }
    static std::string sqlLine(rt::Window& w, std::string_view procedure) {
        return w.control(controls(procedure).sql)->text;
    }

    // States AL, FL, GA. Locations 1 (AL), 2 (FL), 3 (ZZ, no such state),
    // 4 (blank state). Employees with these ids, at locations 1, 2, 3, 4, 99
    // (none) and 0 (blank) in turn. Persons 1..persons in states FL, GA, ZZ
    // and blank in turn, with salesmen 1, 2, 99 (none) and 0 (blank) in turn
    // of a cycle of five, so that every state meets every salesman.
    void singles(int persons, const std::vector<int>& employeeIds = {1, 2, 3, 4, 5, 6}) {
        const char* states[][2] = {{"AL", "Alabama"}, {"FL", "Florida"}, {"GA", "Georgia"}};
        make(dict::tables().state, 3, [&](rt::Table& t, int i) {
            t.field("ID").setText(states[i - 1][0]);
            t.field("NAME").setText(states[i - 1][1]);
        });
        const char* locations[][2] = {{"Airport", "AL"}, {"Harbour", "FL"}, {"Depot", "ZZ"},
                                      {"Annex", ""}};
        make(dict::tables().location, 4, [&](rt::Table& t, int i) {
            t.field("LocID").setNumber(i);
            t.field("NAME").setText(locations[i - 1][0]);
            t.field("State").setText(locations[i - 1][1]);
        });
        const int at[] = {1, 2, 3, 4, 99, 0};
        make(dict::tables().employee, static_cast<int>(employeeIds.size()), [&](rt::Table& t, int i) {
            int id = employeeIds[static_cast<std::size_t>(i - 1)];
            t.field("EmpID").setNumber(id);
            t.field("NAME").setText("Emp " + std::to_string(id));
            t.field("Location").setNumber(at[(i - 1) % 6]);
        });
        const char* personStates[] = {"FL", "GA", "ZZ", ""};
        const int salesmen[] = {1, 2, 99, 0, 1};
        make(dict::tables().person, persons, [&](rt::Table& t, int i) {
            t.field("ID").setNumber(i);
            t.field("NAME").setText("Per " + std::to_string(i));
            t.field("HOME").setText("Home " + std::to_string(i));
            t.field("State").setText(personStates[(i - 1) % 4]);
            t.field("Salesman").setNumber(salesmen[(i - 1) % 5]);
        });
    }

    // The same with two-part keys: states (US, FL), (US, GA), (CA, ON);
    // locations (1,1) in (US, FL), (1,2) in (CA, ON), (2,1) in (XX, YY)
    // (none), (3,1) blank; employees (id, "A") and (id, "B") for each id, at
    // those locations, (9, 9) (none) and (0, 0) (blank) in turn; persons in
    // (US, FL), (CA, ON), (XX, YY) and blank in turn, with salesmen (1, "A"),
    // (1, "B"), (99, "A") (none) and (0, "") (blank) in turn of five.
    void multis(int persons, const std::vector<int>& employeeIds = {1, 2, 3}) {
        const char* states[][3] = {{"US", "FL", "Florida"}, {"US", "GA", "Georgia"},
                                   {"CA", "ON", "Ontario"}};
        make(dict::tables().multiState, 3, [&](rt::Table& t, int i) {
            t.field("COUNTRY").setText(states[i - 1][0]);
            t.field("STATE").setText(states[i - 1][1]);
            t.field("NAME").setText(states[i - 1][2]);
        });
        struct Loc {
            int id1, id2;
            const char *name, *country, *state;
        };
        const Loc locations[] = {
            {1, 1, "L11", "US", "FL"}, {1, 2, "L12", "CA", "ON"}, {2, 1, "L21", "XX", "YY"},
            {3, 1, "L31", "", ""}};
        make(dict::tables().multiLocation, 4, [&](rt::Table& t, int i) {
            const Loc& l = locations[i - 1];
            t.field("LocID1").setNumber(l.id1);
            t.field("LocID2").setNumber(l.id2);
            t.field("NAME").setText(l.name);
            t.field("COUNTRY").setText(l.country);
            t.field("STATE").setText(l.state);
        });
        const std::pair<int, int> at[] = {{1, 1}, {1, 2}, {2, 1}, {3, 1}, {9, 9}, {0, 0}};
        auto employees = static_cast<int>(employeeIds.size()) * 2;
        make(dict::tables().multiEmployee, employees, [&](rt::Table& t, int i) {
            int id = employeeIds[static_cast<std::size_t>((i - 1) / 2)];
            std::string second = i % 2 ? "A" : "B";
            t.field("EmpID1").setNumber(id);
            t.field("EmpID2").setText(second);
            t.field("NAME").setText("Emp " + std::to_string(id) + second);
            t.field("Location").setNumber(at[(i - 1) % 6].first);
            t.field("LocID2").setNumber(at[(i - 1) % 6].second);
        });
        const std::pair<const char*, const char*> places[] = {
            {"US", "FL"}, {"CA", "ON"}, {"XX", "YY"}, {"", ""}};
        const std::pair<int, const char*> salesmen[] = {
            {1, "A"}, {1, "B"}, {99, "A"}, {0, ""}, {1, "A"}};
        make(dict::tables().multiPerson, persons, [&](rt::Table& t, int i) {
            t.field("ID").setNumber(i);
            t.field("NAME").setText("Per " + std::to_string(i));
            t.field("HOME").setText("Home " + std::to_string(i));
            t.field("COUNTRY").setText(places[(i - 1) % 4].first);
            t.field("STATE").setText(places[(i - 1) % 4].second);
            t.field("Salesman").setNumber(salesmen[(i - 1) % 5].first);
            t.field("SalesmanID2").setText(salesmen[(i - 1) % 5].second);
        });
    }

    // Every row of the list from the first page to the last, one text per
    // row: its shown columns joined by "|". Rows are told apart by position.
    std::vector<std::string> allRows(rt::Window& w, std::string_view procedure) {
        const views::Instance& in = *views::instance(procedure);
        h.scroll(w, 1, rt::ev::ScrollTop);
        std::vector<std::string> out;
        std::set<std::string> seen;
        for (bool more = true; more;) {
            more = false;
            std::vector<std::vector<std::string>> cols;
            for (std::string_view f : in.shown) cols.push_back(column(w, f));
            std::vector<std::string> positions = column(w, "POSITION");
            for (std::size_t r = 0; r < positions.size(); ++r) {
                if (!seen.insert(positions[r]).second) continue;
                std::string line;
                for (auto& c : cols) line += (line.empty() ? "" : "|") + c[r];
                out.push_back(line);
                more = true;
            }
            h.scroll(w, 1, rt::ev::PageDown);
        }
        return out;
    }
};

} // namespace qv::test
