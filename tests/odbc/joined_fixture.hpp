// The joined views' tables filled with the sample data the joined view
// tests share: long runs of one key value, missing parents and blank links
// at every level; the row a view shows as its record buffers hold it; and
// every set of join options.
#pragma once

#include "fixture.hpp"

#include "platform/odbc/schema.hpp"
#include "views/joined_views.hpp"

#include <map>
#include <string>
#include <vector>

namespace qv::odbc::test {

inline Cell n(std::int64_t v) {
    return v;
}
inline Cell s(std::string v) {
    return v;
}

// Person with long runs of one state and one salesman, missing parents
// ("ZZ", salesman 99, location 99) and blank links ("", 0) at every level;
// the Multi family the same with two-part keys, one of them half blank.
struct Fixture {
    explicit Fixture(const std::string& dsn) : st(dsn) {}
    Station st;
    std::map<std::string, rt::Table*, std::less<>> tables;

    rt::Table& t(std::string_view label) {
        auto it = tables.find(label);
        if (it != tables.end()) return *it->second;
        return *tables.emplace(std::string(label), &st.table(label)).first->second;
    }
    rt::ViewDecl view(const views::JoinedView& v) {
        return views::viewDecl(v, [this](std::string_view label) { return &t(label); });
    }

    void add(rt::Table& table, const std::vector<Cell>& values) {
        table.clear();
        for (std::size_t i = 0; i < values.size(); ++i)
            store(table.field(i), values[i]);
        table.add();
        ASSERT_EQ(code(), 0) << table.label() << ": " << driverText();
    }

    void build() {
        for (const char* label : {"Person", "State", "Employee", "Location", "MultiPerson",
                                  "MultiState", "MultiEmployee", "MultiLocation"})
            fresh(t(label));
        for (const char* label : {"LocState", "MultiStateAlias"}) {
            t(label).open();
            ASSERT_EQ(code(), 0) << driverText();
        }
        rt::Table& person = t("Person");
        person.begin(0);
        for (auto [id, name] :
             {std::pair{"FL", "Florida"}, {"GA", "Georgia"}, {"AL", "Alabama"}, {"TX", "Texas"}})
            add(t("State"), {s(id), s(name)});
        add(t("Location"), {n(1), s("Airport"), s("FL")});
        add(t("Location"), {n(2), s("Harbour"), s("AL")});
        add(t("Location"), {n(3), s("Depot"), s("ZZ")});
        add(t("Location"), {n(4), s("Annex"), s("")});
        const std::int64_t locations[] = {2, 3, 4, 99, 0};
        // Rows go in out of key order, so that no order comes from the insertion.
        auto shuffled = [](int i, int count) { return i * 113 % count + 1; };
        for (int k = 1; k <= 80; ++k) {
            int i = shuffled(k, 80);
            add(t("Employee"),
                {n(i), s("Emp " + std::to_string(i)), n(i <= 70 ? 1 : locations[i % 5])});
        }
        const char* states[] = {"GA", "TX", "ZZ", ""};
        const std::int64_t salesmen[] = {2, 71, 99, 0, 75};
        for (int k = 1; k <= 120; ++k) {
            int i = shuffled(k, 120);
            add(person, {n(i), s("Per " + std::to_string(i)), s("Home"),
                         s(i <= 70 ? "FL" : states[i % 4]), n(i <= 60 ? 1 : salesmen[i % 5])});
        }

        add(t("MultiState"), {s("US"), s("FL"), s("Florida")});
        add(t("MultiState"), {s("US"), s("GA"), s("Georgia")});
        add(t("MultiState"), {s("CA"), s("ON"), s("Ontario")});
        add(t("MultiState"), {s("US"), s("TX"), s("Texas")});
        add(t("MultiLocation"), {n(1), n(1), s("L11"), s("US"), s("FL")});
        add(t("MultiLocation"), {n(1), n(2), s("L12"), s("CA"), s("ON")});
        add(t("MultiLocation"), {n(2), n(1), s("L21"), s("XX"), s("YY")});
        add(t("MultiLocation"), {n(3), n(1), s("L31"), s(""), s("")});
        add(t("MultiLocation"), {n(3), n(2), s("L32"), s("US"), s("")});
        const std::pair<int, int> locs[] = {{1, 2}, {2, 1}, {3, 1}, {3, 2}, {9, 9}, {0, 0}};
        for (int k = 1; k <= 80; ++k) {
            int i = shuffled(k, 80);
            auto [l1, l2] = i <= 70 ? std::pair{1, 1} : locs[i % 6];
            add(t("MultiEmployee"),
                {n(i), s(i % 2 ? "A" : "B"), s("Emp " + std::to_string(i)), n(l1), n(l2)});
        }
        const std::pair<const char*, const char*> places[] = {
            {"US", "GA"}, {"CA", "ON"}, {"XX", "YY"}, {"", ""}, {"US", ""}};
        // (1, "B") and (99, "A") name no employee; (0, "") is blank.
        const std::pair<int, const char*> sales[] = {{2, "B"}, {71, "A"}, {99, "A"},
                                                     {0, ""},  {1, "B"},  {72, "B"}};
        for (int k = 1; k <= 330; ++k) {
            int i = shuffled(k, 330);
            auto [country, state] = i <= 270 ? std::pair{"US", "FL"} : places[i % 5];
            auto [sm, sm2] = i <= 200 ? std::pair{1, "A"} : sales[i % 6];
            add(t("MultiPerson"), {n(i), s("Per " + std::to_string(i)), s("Home"), s(country),
                                   s(state), n(sm), s(sm2)});
        }
        person.commit();
        ASSERT_EQ(code(), 0) << driverText();
    }
};

// The view's row as its record buffers hold it after a read.
inline void shownNow(rt::Table& t, const std::vector<std::string_view>& fields, std::string& line) {
    for (std::string_view name : fields) {
        rt::Var v = t.field(name);
        line += "|" + (rt::isText(v.type) ? v.trimmed() : std::to_string(v.number()));
    }
}
inline void joinsNow(Fixture& f, const std::vector<views::JoinSpec>& specs, std::string& line) {
    for (const views::JoinSpec& j : specs) {
        shownNow(f.t(j.parent), j.shows, line);
        joinsNow(f, j.joins, line);
    }
}
inline std::string rowNow(Fixture& f, const views::JoinedView& v) {
    std::string line;
    shownNow(f.t(v.primary), v.shows, line);
    joinsNow(f, v.joins, line);
    return line;
}

struct OptionSet {
    std::string text; // as the join settings write it
    std::string type, nesting;
    bool usePrimary = false;
    // What the driver does with it: (Default) is Microsoft on both
    // databases, and without joins in the SQL nesting changes nothing; nor
    // does it for the outer joins of ANSI form on SQLite, which are written
    // without it.
    std::string effect(bool sqlite) const {
        std::string t = type.empty() ? "Microsoft" : type;
        bool flat = t == "None" || (sqlite && t != "Inner" && t != "FirstSQL");
        return t + (flat ? "" : nesting) + (usePrimary ? "+pk" : "");
    }
};

inline std::vector<OptionSet> optionSets() {
    std::vector<OptionSet> out;
    for (const char* type : {"", "DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"})
        for (const char* nesting : {"TRUE", "Partial", "FALSE"})
            for (bool pk : {false, true}) {
                std::string text = std::string(*type ? "/JoinType=" : "") + type +
                                   " /Nesting=" + nesting + (pk ? " /UsePrimary=TRUE" : "");
                out.push_back({text, type, nesting, pk});
            }
    return out;
}

} // namespace qv::odbc::test
