// What the report tests share: the view browse fixture (headless front-end,
// each test data source, tables filled with parents that are there, missing
// or named by blank links) and a whole report made over them.
#pragma once

#include "views/fixture.hpp"

#include "reports/report.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qv::test {

class ReportTest : public ViewTest {
  protected:
    void SetUp() override {
        ViewTest::SetUp();
        if (IsSkipped()) return;
        reports::registerWindows();
        h.listRows = static_cast<int>(reports::Checker::PageRows);
    }

    // Both families filled, every table with rows.
    void fill(int persons = 12) {
        singles(persons);
        multis(persons);
    }

    // The same tables filled on another data source; the one in force stays.
    void fillOn(const std::string& dsn, int persons = 12) {
        closeAll();
        dict::globals().connectString.assign(dsn);
        fill(persons);
        closeAll();
        dict::globals().connectString.assign(GetParam());
    }

    // Every cell, on the calling stack.
    reports::Report makeReport() {
        reports::Checker c;
        auto no = c.prepare();
        EXPECT_FALSE(no) << no->message;
        if (no) return {};
        while (c.step()) {}
        return c.report();
    }

    // The view read in the order of one of its tabs (the second: a key with
    // duplicates, whose ties the options order).
    static const reports::ViewResult& viewOf(const reports::Report& r, std::string_view name,
                                             int tab = 2) {
        for (const reports::ViewResult& v : r.views)
            if (v.view == name && v.tab == tab) return v;
        throw std::invalid_argument("no view " + std::string(name) + " on tab " +
                                    std::to_string(tab));
    }
    static std::size_t setIndex(std::string_view joinType, std::string_view nesting, bool pk) {
        const auto& sets = reports::optionSets();
        for (std::size_t i = 0; i < sets.size(); ++i)
            if (sets[i].joinType == joinType && sets[i].nesting == nesting && sets[i].usePrimary == pk)
                return i;
        throw std::invalid_argument("no option set");
    }
    bool sqlite() const { return GetParam().find("Sqlite") != std::string::npos; }
};

// The report of the first view alone, ChildParent over Person in the
// order of its second tab, under every option set.
inline reports::Report childParent() {
    reports::Checker c;
    auto no = c.prepare();
    EXPECT_FALSE(no) << no->message;
    if (no) return {};
    while (c.done() < 2 * reports::optionSets().size() && c.step()) {}
    reports::Report r = c.report();
    r.views = {r.views.at(1)};
    EXPECT_EQ(r.views[0].view, "ChildParent");
    EXPECT_EQ(r.views[0].order, "PER:StaKey");
    return r;
}

// The lines of a report's CSV (RFC 4180: a field may hold a line break),
// each cell's fields with its two times left out.
inline std::vector<std::vector<std::string>> untimedCsv(const std::string& text) {
    std::vector<std::vector<std::string>> lines(1);
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"')
            field += text[++i];
        else if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            lines.back().push_back(std::exchange(field, {}));
        else if (!quoted && c == '\n') {
            lines.back().push_back(std::exchange(field, {}));
            lines.emplace_back();
        } else if (quoted || c != '\r')
            field += c;
    }
    if (lines.back().empty()) lines.pop_back();
    const std::vector<std::string>& head = lines.at(0);
    for (const char* timed : {"first page ms", "last page ms"}) {
        auto at = static_cast<std::size_t>(std::find(head.begin(), head.end(), timed) - head.begin());
        for (auto& l : lines)
            if (at < l.size()) l[at] = "-";
    }
    return lines;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace qv::test
