// The SQL the manual's view pages show is the SQL the view browses send: each
// block headed "-- <procedure>, <options>, on <database>" is held against the
// line under the list of that view, opened on that database under those
// options. With QV_WRITE_MANUAL=1 the blocks are written anew from it.
#include "fixture.hpp"

#include "platform/help/manual.hpp"

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

using namespace qv;
using qv::test::ViewTest;

namespace {

const std::map<std::string, std::string> databases{
    {"SQLite", "QvTestSqlite"}, {"PostgreSQL", "QvTestPg"}, {"MariaDB", "QvTestMaria"}};

std::string squeezed(std::string_view s) {
    std::string out;
    for (char c : s) {
        bool space = c == ' ' || c == '\n' || c == '\t';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out += space ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

// The line as a block shows it: a new line before each clause and join, so
// that it reads without scrolling; the words are the line's own.
std::string folded(const std::string& line) {
    static const std::regex breaks(
        R"( (FROM|WHERE|ORDER BY|LIMIT|LEFT OUTER JOIN|INNER JOIN|CROSS JOIN|STRAIGHT_JOIN|-- values:|-- then each parent by its key:) )");
    static const std::regex statements("; SELECT ");
    return std::regex_replace(std::regex_replace(line, breaks, "\n$1 "), statements, ";\nSELECT ");
}

} // namespace

class ManualSql : public ViewTest {};

TEST_P(ManualSql, EveryBlockOfAViewPageIsWhatTheViewSends) {
    singles(8);
    multis(8);
    bool write = std::getenv("QV_WRITE_MANUAL") != nullptr;
    static const std::regex header(R"(^-- (\w+), (/[^,]*), on (\w+)$)");
    int checked = 0;
    const manual::Manual pages = manual::readFolder(QV_MANUAL_DIR);
    for (const manual::Page& page : pages.pages()) {
        std::istringstream in(page.text);
        std::string out, l;
        bool changed = false;
        while (std::getline(in, l)) {
            out += l + "\n";
            std::smatch m;
            if (!std::regex_match(l, m, header)) continue;
            const std::string procedure = m[1], options = m[2], heading = m[0];
            auto db = databases.find(m[3]);
            ASSERT_NE(db, databases.end()) << page.file << ": " << l;
            // The block's body runs to the closing fence.
            std::string body;
            while (std::getline(in, l) && l != "```")
                body += l + "\n";
            if (db->second != GetParam()) {
                out += body + "```\n";
                continue;
            }
            SCOPED_TRACE(page.file + ": " + heading);
            dict::globals().driverOptions.assign(options);
            rt::Window& w = open(procedure);
            std::string line = sqlLine(w, procedure);
            h.closeWindow(w);
            ++checked;
            if (write) {
                out += folded(line) + "\n```\n";
                changed = true;
            } else {
                EXPECT_EQ(squeezed(body), squeezed(line));
                out += body + "```\n";
            }
        }
        if (write && changed) std::ofstream(std::string(QV_MANUAL_DIR) + "/" + page.file) << out;
    }
    if (GetParam() == "QvTestPg") {
        EXPECT_GT(checked, 0) << "no block names PostgreSQL";
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, ManualSql, ::testing::ValuesIn(qv::test::testDsns));
