// The written report: texts from the database escaped in the page, quoted in
// the CSV, and files that appear whole or not at all.
#include "reports/report.hpp"

#include "support/scratch_dir.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

// A report of one view whose every cell holds what a hostile database could send.
reports::Report hostile() {
    reports::Report r;
    r.dsn = "Odd <DSN> & \"co\"";
    r.pageRows = 30;
    reports::ViewResult v{"ChildParent", "PER:StaKey", {"PER:NAME", "STA:NAME"}, {}};
    for (std::size_t i = 0; i < reports::optionSets().size(); ++i) {
        reports::Cell c;
        if (i % 2) {
            c.sqlState = "42000";
            c.message = "near \"<script>alert('x')</script>\", line 1,\nhere";
            c.refusedSql.text = "SELECT a, b FROM \"t\" WHERE x = '<b>'";
        } else {
            c.accepted = c.rowsEqual = true;
            c.first.rows = {{"O'Brien, \"Bo\"", "<i>State</i>"}};
            c.first.sql.text = "SELECT 1";
            c.first.sql.params = {"'a,b'"};
            c.plan = {{"QUERY PLAN"}, {{"  ->  Index Scan on \"<t0>\" & 'x'"}}};
        }
        v.cells.push_back(c);
    }
    r.views.push_back(v);
    return r;
}

using ReportOutput = ScratchDir;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ReportOutput, ThePageEscapesEveryTextAndLoadsNothingFromOutside) {
    std::string page = reports::html(hostile());
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("'<b>'"), std::string::npos);
    EXPECT_NE(page.find("x = &#39;&lt;b&gt;&#39;"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("Odd &lt;DSN&gt; &amp; &quot;co&quot;"), std::string::npos);
    EXPECT_NE(page.find("O&#39;Brien, &quot;Bo&quot;"), std::string::npos);
    // The plan as the database wrote it, its indentation kept.
    EXPECT_NE(page.find("<td><code>  -&gt;  Index Scan on &quot;&lt;t0&gt;&quot; &amp; &#39;x&#39;</code></td>"),
              std::string::npos);
    EXPECT_EQ(page.find("<t0>"), std::string::npos);
    for (const char* outside : {"src=", "href=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
}

TEST_F(ReportOutput, TheCsvQuotesEveryFieldOneLinePerCell) {
    std::string table = reports::csv(hostile());
    // A header and one line per option set; the message's own line break
    // stays inside its quoted field.
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = table.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    EXPECT_EQ(lines, 1 + reports::optionSets().size());
    EXPECT_NE(table.find("\"near \"\"<script>alert('x')</script>\"\", line 1,\nhere\""),
              std::string::npos);
    EXPECT_NE(table.find("\"Odd <DSN> & \"\"co\"\"\""), std::string::npos);
    EXPECT_NE(table.find("\"SELECT 1 -- values: 'a,b'\""), std::string::npos);
    EXPECT_NE(table.find("\"QUERY PLAN\n  ->  Index Scan on \"\"<t0>\"\" & 'x'\""), std::string::npos);
}

// A cell that took the comparison of another's read names it, escaped in the
// page and in the file's last column; a cell that read its own rows leaves
// that column empty. The page's header says where the time went.
TEST_F(ReportOutput, ACellThatSharesRowsNamesWhoseInThePageAndTheFile) {
    reports::Report r = hostile();
    r.views[0].cells[2].sharedWith = "Inner, <Full>, \"pk\" off";
    r.phases.reading = 12.25;
    const std::string page = reports::html(r), table = reports::csv(r);
    EXPECT_NE(page.find("<div>rows compared once with Inner, &lt;Full&gt;, &quot;pk&quot; off: the "
                        "same statements</div>"),
              std::string::npos);
    EXPECT_EQ(page.find("<Full>"), std::string::npos);
    EXPECT_NE(page.find("reading on 12.2 s"), std::string::npos);
    EXPECT_NE(page.find("1 cell took the comparison of an earlier read"), std::string::npos);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = table.find("\"\r\n", at)) != std::string::npos; at = end + 3)
        lines.push_back(table.substr(at, end + 1 - at));
    ASSERT_EQ(lines.size(), 1 + reports::optionSets().size());
    auto endsWith = [](const std::string& s, std::string_view tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    EXPECT_TRUE(endsWith(lines[0], ",\"tab\",\"rows shared with\"")) << lines[0];
    EXPECT_TRUE(endsWith(lines[3], ",\"Inner, <Full>, \"\"pk\"\" off\"")) << lines[3];
    EXPECT_TRUE(endsWith(lines[1], ",\"0\",\"\"")) << lines[1];
}

// The last page's time on one scale for the whole page: the fastest cell
// palest, the slowest darkest, a refused cell without a stripe, and the
// legend's steps from the fastest time up.
TEST_F(ReportOutput, TheLastPageTimesShareOneColourScale) {
    reports::Report r = hostile();
    r.views.push_back(r.views[0]);
    r.views[1].tab = 3;
    for (std::size_t v = 0; v < 2; ++v)
        for (std::size_t i = 0; i < r.views[v].cells.size(); ++i) r.views[v].cells[i].last.ms = 2;
    r.views[0].cells[0].last.ms = 0.5;  // the fastest, in the first row
    r.views[1].cells[2].last.ms = 500;  // the slowest, in the other
    std::string page = reports::html(r);
    auto stripeOf = [&](std::size_t view, std::size_t cell) {
        std::size_t at = page.find("<th class=\"view\">");
        for (std::size_t k = 0; k < view; ++k) at = page.find("<th class=\"view\">", at + 1);
        for (std::size_t k = 0; k <= cell; ++k) at = page.find("<td class=", at + 1);
        std::size_t end = page.find("title=", at);
        std::string td = page.substr(at, end - at);
        std::size_t colour = td.find("box-shadow:inset 0 -6px 0 ");
        return colour == std::string::npos ? std::string() : td.substr(colour + 26, 7);
    };
    EXPECT_EQ(stripeOf(0, 0), "#eff3ff");
    EXPECT_EQ(stripeOf(1, 2), "#08519c");
    EXPECT_EQ(stripeOf(0, 2), "#c6dbef") << "2 ms: the second of six steps from 0.5 to 500";
    EXPECT_EQ(stripeOf(0, 1), "") << "refused";
    EXPECT_NE(page.find("<span style=\"border-color:#eff3ff\">up to 1.58 ms</span>"), std::string::npos);
    EXPECT_NE(page.find("<span style=\"border-color:#08519c\">158 ms and more</span>"), std::string::npos);
    EXPECT_NE(page.find("<small>tab 3: PER:StaKey</small>"), std::string::npos);
}

TEST_F(ReportOutput, FilesAreReplacedWholeAndAFailureLeavesNothingBehind) {
    fs::path html = fs::current_path() / "r.html";
    EXPECT_EQ(reports::csvPathFor(html.string()), (fs::current_path() / "r.csv").string());
    EXPECT_EQ(reports::csvPathFor("/x/report"), "/x/report.csv");
    std::ofstream(html) << "old";
    ASSERT_FALSE(reports::write(hostile(), html.string()));
    EXPECT_EQ(slurp(html), reports::html(hostile()));
    EXPECT_EQ(slurp("r.csv"), reports::csv(hostile()));
    struct stat st {};
    ASSERT_EQ(::stat(html.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IROTH, 0u) << "a document others may read, as umask allows";
    // A folder that is not there, a folder in place of the file.
    for (std::string bad : {"none/r.html", "."}) {
        auto e = reports::write(hostile(), bad);
        ASSERT_TRUE(e) << bad;
        EXPECT_FALSE(reports::checkWritable(bad).value_or("").empty());
    }
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(".")) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 2u) << "no temporary file left";
}

// Both paths write() will write, checked before any check runs: the folder
// takes a file, and neither name is a folder. The check leaves nothing.
TEST_F(ReportOutput, BothOutputPathsAreCheckedAndTheCheckLeavesNothing) {
    struct Case {
        std::string html;
        const char* folder; // made first, in place of a file
        const char* why;    // in the reason, or nothing when both can be written
    };
    const Case cases[] = {{"r.html", nullptr, nullptr},
                          {"r.html", "r.csv", "r.csv is a folder"},
                          {"plain", "plain.csv", "plain.csv is a folder"},
                          {"r.html", "r.html", "r.html is a folder"},
                          {"none/r.html", nullptr, "cannot write in the folder none"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html + (c.folder ? std::string(" with the folder ") + c.folder : ""));
        if (c.folder) fs::create_directory(c.folder);
        auto e = reports::checkOutputs(c.html);
        if (c.why) {
            ASSERT_TRUE(e);
            EXPECT_NE(e->find(c.why), std::string::npos) << *e;
        } else {
            EXPECT_FALSE(e) << *e;
        }
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename());
        EXPECT_EQ(left, c.folder ? std::vector<std::string>{c.folder} : std::vector<std::string>{});
        if (c.folder) fs::remove(c.folder);
    }
}

// Two data sources of one view whose cells are all right, but for one cell
// whose rows differ on the second alone and one it refuses: the page puts
// every other option set among the portable ones and says where and why
// those two fail, one scale of times spans both, and the CSV gives each
// line its data source first.
reports::Reports twoSources() {
    reports::Reports all;
    for (std::string dsn : {"First", "Second <2>"}) {
        reports::Report r;
        r.dsn = dsn;
        r.pageRows = 30;
        r.readLimit = 10;
        reports::ViewResult v{"ChildParent", "PER:StaKey", {"PER:NAME"}, {}, 2};
        for (std::size_t i = 0; i < reports::optionSets().size(); ++i) {
            reports::Cell c;
            c.accepted = c.rowsEqual = c.readToEnd = true;
            c.last.ms = 2;
            v.cells.push_back(c);
        }
        r.views.push_back(v);
        all.sources.push_back(r);
    }
    std::vector<reports::Cell>& second = all.sources[1].views[0].cells;
    second[3].rowsEqual = false;
    second[3].difference = "row 3 (expected key 3): PER:NAME read \"<x>\", expected \"Per 3\"";
    second[5] = {};
    second[5].sqlState = "42000";
    second[5].message = "no <such> join";
    all.sources[0].views[0].cells[0].last.ms = 0.5; // the fastest, on the first
    second[1].last.ms = 500;                        // the slowest, on the second
    all.unreached.push_back({"Gone & away", {reports::NotReady::Why::Unreachable, "cannot be <reached>"}});
    return all;
}

TEST_F(ReportOutput, SeveralDataSourcesShareOnePageWithThePortablePhrasingsFirst) {
    const reports::Reports all = twoSources();
    const std::string page = reports::html(all);
    const auto& sets = reports::optionSets();
    auto find = [&](const std::string& part) { return page.find(part); };
    for (std::string part :
         {std::string("Join compatibility of the data sources First, Second &lt;2&gt; and Gone &amp; away"),
          std::string("<h2>1. First</h2>"), std::string("<h2>2. Second &lt;2&gt;</h2>"),
          std::string("<li><b>Gone &amp; away</b>: not reached: cannot be &lt;reached&gt;</li>"),
          std::to_string(sets.size() - 2) + " of " + std::to_string(sets.size()) + " option sets",
          "<li><b>" + sets[3].label() + "</b>", "<li><b>" + sets[5].label() + "</b>",
          std::string(": right in every view on First<div>on <b>Second &lt;2&gt;</b> 1 of 1 view orders fail:"),
          std::string("rows differ from the reference in ChildParent tab 2 (in ChildParent tab 2: row 3 "
                      "(expected key 3): PER:NAME read &quot;&lt;x&gt;&quot;, expected &quot;Per 3&quot;)"),
          std::string("refused (SQLSTATE 42000: no &lt;such&gt; join) in ChildParent tab 2")})
        EXPECT_NE(find(part), std::string::npos) << part;
    EXPECT_LT(find("Portable phrasings"), find("<table class=\"matrix\"><thead><tr><th rowspan=\"4\">View"))
        << "the summary at the top";
    EXPECT_EQ(page.find("<such>"), std::string::npos);
    EXPECT_EQ(page.find("<x>"), std::string::npos);
    // Not portable: the two options out of the list; the others in it.
    std::size_t list = find("option sets give the right rows"), end = page.find("</ul>", list);
    std::string portable = page.substr(list, end - list);
    auto listed = [&](std::size_t i) {
        std::string o = sets[i].options();
        o.erase(0, o.find_first_not_of(' '));
        return portable.find("<code>" + o + "</code>") != std::string::npos;
    };
    EXPECT_FALSE(listed(3));
    EXPECT_FALSE(listed(5));
    EXPECT_TRUE(listed(2));
    EXPECT_TRUE(listed(sets.size() - 1));
    // A cell per data source side by side: the first of each set set apart,
    // the stripes on one scale across both.
    std::size_t row = find("<th class=\"view\"><details>");
    std::vector<std::string> stripes;
    for (std::size_t at = row, k = 0; k < 4; ++k) {
        at = page.find("<td class=\"", at + 1) + 11;
        std::size_t colour = page.find("box-shadow:inset 0 -6px 0 ", at) + 26;
        stripes.push_back(page.substr(at, page.find('"', at) - at) + " " + page.substr(colour, 7));
    }
    EXPECT_EQ(stripes, (std::vector<std::string>{"ok g #eff3ff", "ok #c6dbef", "ok g #c6dbef",
                                                 "ok #08519c"}));

    // The CSV: one header, then every cell of each data source, named first.
    const std::string table = reports::csv(all);
    std::size_t first = 0, second = 0, header = 0;
    std::istringstream in(table);
    for (std::string line; std::getline(in, line);) {
        header += line.rfind("\"data source\",", 0) == 0;
        first += line.rfind("\"First\",\"ChildParent\",", 0) == 0;
        second += line.rfind("\"Second <2>\",\"ChildParent\",", 0) == 0;
    }
    EXPECT_EQ(header, 1u);
    EXPECT_EQ(first, sets.size());
    EXPECT_EQ(second, sets.size());
    EXPECT_EQ(table.find("Gone"), std::string::npos) << "a line per cell checked";
}

TEST(ReportName, TheDefaultNameNamesEachDataSource) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"QvTestPg"}, "join-report-QvTestPg.html"},
        {{"QvTestSqlite", "QvTestPg"}, "join-report-QvTestSqlite-QvTestPg.html"},
        {{"My DSN/1", "b-2"}, "join-report-My_DSN_1-b-2.html"},
        {std::vector<std::string>(9, std::string(30, 'x')), "join-report-" + std::string(30, 'x') + "-and-8-more.html"},
    };
    for (const auto& [dsns, name] : cases) EXPECT_EQ(reports::defaultOutput(dsns), name);
}

} // namespace
} // namespace qv::test
