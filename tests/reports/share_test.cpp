// Checks whose first page sent the same statements as an earlier check of
// the same view and order take that check's comparison: they say whose, and
// say what reading the view themselves would have said.
#include "fixture.hpp"

#include <tuple>

namespace qv::test {
namespace {

using SharedReads = ReportTest;

// What a cell says of its rows, apart from whose read said it.
auto verdict(const reports::Cell& c) {
    return std::make_tuple(c.accepted, c.sqlState, c.message, c.rowsEqual, c.readToEnd, c.rowsRead,
                           c.rowsExpected, c.difference, c.cut, c.readError, c.first.rows,
                           c.last.rows, c.first.sql.text, c.last.sql.text);
}

bool sameStatements(const rt::SentSql& a, const rt::SentSql& b) {
    return a.text == b.text && a.params == b.params && a.lookups == b.lookups;
}

TEST_P(SharedReads, ACellThatSharesRowsSaysWhatItsOwnReadWouldHaveSaid) {
    fill(70);
    struct Case {
        const char* what;
        const char* change; // made by another station after the reference was read
        const char* undo;
    };
    const Case cases[] = {
        {"the rows as stored", nullptr, nullptr},
        // Past the first page of the primary key's order: the rest of the read differs.
        {"a person renamed after the reference was read",
         "UPDATE VexTestPer SET NAME = 'Renamed' WHERE ID = 65",
         "UPDATE VexTestPer SET NAME = 'Per 65' WHERE ID = 65"},
    };
    const auto& sets = reports::optionSets();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        reports::Report made[2];
        for (bool sharing : {false, true}) {
            reports::Checker c;
            c.setSharing(sharing);
            ASSERT_FALSE(c.prepare());
            if (k.change) sql(k.change);
            while (c.step()) {}
            if (k.undo) sql(k.undo);
            made[sharing] = c.report();
        }
        const reports::Report &own = made[0], &shared = made[1];
        ASSERT_EQ(own.views.size(), shared.views.size());
        std::size_t sharing = 0, differing = 0;
        for (std::size_t v = 0; v < shared.views.size(); ++v) {
            const reports::ViewResult& view = shared.views[v];
            ASSERT_EQ(view.cells.size(), sets.size());
            for (std::size_t i = 0; i < sets.size(); ++i) {
                const reports::Cell& c = view.cells[i];
                SCOPED_TRACE(view.view + " by " + view.order + " under " + sets[i].label());
                EXPECT_EQ(own.views[v].cells[i].sharedWith, "") << "sharing off";
                EXPECT_EQ(verdict(c), verdict(own.views[v].cells[i]));
                if (!c.rowsEqual && c.accepted) ++differing;
                if (c.sharedWith.empty()) continue;
                ++sharing;
                // The set it names came before it, read its rows itself, and
                // sent the same statements with the same reference.
                std::size_t from = 0;
                while (from < i && sets[from].shortLabel() != c.sharedWith) ++from;
                ASSERT_LT(from, i) << c.sharedWith;
                const reports::Cell& source = view.cells[from];
                EXPECT_EQ(source.sharedWith, "");
                EXPECT_TRUE(sameStatements(source.first.sql, c.first.sql))
                    << source.first.sql.text << "\n" << c.first.sql.text;
                EXPECT_EQ(sets[from].inner(), sets[i].inner());
            }
        }
        EXPECT_GT(sharing, 0u) << "option sets that send the same statements";
        if (k.change) {
            EXPECT_GT(differing, 0u) << "the renamed person is caught";
        }
        // The page and the file name the set whose rows a cell shares.
        const std::string page = reports::html(shared), table = reports::csv(shared);
        EXPECT_NE(page.find(": the same statements</div>"), std::string::npos);
        EXPECT_NE(table.find("\"rows shared with\"\r\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Dsn, SharedReads, ::testing::ValuesIn(testDsns));

} // namespace
} // namespace qv::test
