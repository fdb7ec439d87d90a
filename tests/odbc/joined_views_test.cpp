// The eight joined views under every set of join options: each form the
// database accepts lists exactly the rows of a reference computed here from
// plain reads of each table, in key order, also when paged through in both
// directions over long runs of equal keys; a form it refuses fails the open
// as the driver's error, with the database's message and the statement.
#include "joined_fixture.hpp"

#include "platform/odbc/schema.hpp"
#include "views/joined_views.hpp"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>

namespace qv::odbc::test {
namespace {

// Every row of every table, read with plain SQL through a connection of the
// test's own; the views' rows are then worked out here.
class Reference {
  public:
    Reference(Fixture& f, Connection& c) : f_(f) {
        const Dialect& d = c.dialect();
        for (auto& [label, table] : f.tables) {
            std::string cols;
            std::vector<ColumnType> types;
            for (std::size_t i = 0; i < table->layout().count(); ++i) {
                const rt::Field& field = table->layout()[i];
                cols += (i ? ", " : "") + d.ident(table->decl().fields[i].name);
                types.push_back({rt::isText(field.type), field.width});
            }
            Statement st(c, "SELECT " + cols + " FROM " + d.ident(table->decl().externalName));
            std::vector<Row> rows;
            EXPECT_TRUE(st.execute({}) && st.fetchAll(types, 100000, rows))
                << st.diagnostic().message;
            for (Row& r : rows)
                for (Cell& cell : r)
                    cell = normalised(std::move(cell));
            rows_[label] = std::move(rows);
        }
    }

    // The rows of the view in the order of the key, ties by the primary key;
    // outer joins list every primary row, an inner join only complete ones.
    std::vector<std::string> rows(const views::JoinedView& v, const rt::Key& key, bool inner) {
        rt::Table& primary = f_.t(v.primary);
        std::vector<int> order = key.components;
        for (int c : primary.primaryKey()->components)
            if (std::find(order.begin(), order.end(), c) == order.end()) order.push_back(c);
        std::vector<Row> sorted = rows_[std::string(v.primary)];
        std::sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) {
            for (int c : order) {
                auto i = static_cast<std::size_t>(c);
                if (a[i] != b[i]) return a[i] < b[i];
            }
            return false;
        });
        std::vector<std::string> out;
        for (const Row& r : sorted) {
            std::string line;
            bool complete = true;
            shown(primary, &r, v.shows, line);
            joins(primary, &r, v.joins, line, complete);
            if (complete || !inner) out.push_back(line);
        }
        return out;
    }

  private:
    static void shown(rt::Table& t, const Row* r, const std::vector<std::string_view>& fields,
                      std::string& line) {
        for (std::string_view name : fields) {
            auto i = static_cast<std::size_t>(t.fieldIndex(name));
            bool text = rt::isText(t.layout()[i].type);
            if (!r)
                line += text ? "|" : "|0";
            else if (text)
                line += "|" + std::get<std::string>((*r)[i]);
            else
                line += "|" + std::to_string(std::get<std::int64_t>((*r)[i]));
        }
    }

    void joins(rt::Table& above, const Row* r, const std::vector<views::JoinSpec>& specs,
               std::string& line, bool& complete) {
        for (const views::JoinSpec& j : specs) {
            rt::Table& parent = f_.t(j.parent);
            const Row* found = nullptr;
            if (r)
                for (const Row& p : rows_[std::string(j.parent)]) {
                    bool match = true;
                    for (std::size_t c = 0; c < j.links.size(); ++c) {
                        auto link = static_cast<std::size_t>(above.fieldIndex(j.links[c]));
                        auto pk = static_cast<std::size_t>(parent.primaryKey()->components[c]);
                        match = match && (*r)[link] == p[pk];
                    }
                    if (match) found = &p;
                }
            complete = complete && found;
            shown(parent, found, j.shows, line);
            joins(parent, found, j.joins, line, complete);
        }
    }

    Fixture& f_;
    std::map<std::string, std::vector<Row>, std::less<>> rows_;
};


// The number of terms in the ORDER BY of a statement.
std::size_t orderTerms(const std::string& sql) {
    auto from = sql.find(" ORDER BY ");
    auto to = sql.find(" LIMIT ", from);
    if (from == std::string::npos) return 0;
    std::string terms = sql.substr(from, to - from);
    return static_cast<std::size_t>(std::count(terms.begin(), terms.end(), ',')) + 1;
}

class JoinedViews : public OdbcTest {
  protected:
    void SetUp() override {
        OdbcTest::SetUp();
        if (IsSkipped()) return;
        f_ = std::make_unique<Fixture>(dsn());
        f_->build();
        rt::Error e;
        conn_ = Connection::get(dsn(), e);
        ASSERT_TRUE(conn_) << e.driverText;
        ref_ = std::make_unique<Reference>(*f_, *conn_);
    }
    std::unique_ptr<Fixture> f_;
    std::shared_ptr<Connection> conn_;
    std::unique_ptr<Reference> ref_;
};

TEST_P(JoinedViews, EveryOptionSetListsTheReferenceRowsOrIsRefusedWithTheDatabasesMessage) {
    // The database's message: the option sets it refused, each with its views.
    std::map<std::string, std::map<std::string, std::string>> refusals;
    for (const views::JoinedView& v : views::joinedViews()) {
        rt::Table& primary = f_->t(v.primary);
        const rt::Key& key = primary.keys()[1];   // a duplicates key: ties to order
        std::map<std::string, std::string> sqlOf; // effect: SQL
        for (const OptionSet& o : optionSets()) {
            SCOPED_TRACE(std::string(v.name) + " " + o.text);
            f_->st.opts.assign(o.text);
            rt::View view(f_->view(v));
            view.open(key);
            if (code() == rt::err::Driver) {
                // Refused at the open, with the statement and the database's words.
                EXPECT_FALSE(driverText().empty());
                rt::SentSql refused = view.sent();
                EXPECT_NE(driverText().find(refused.refusal), std::string::npos)
                    << refused.refusal;
                EXPECT_FALSE(refused.refusal.empty());
                EXPECT_TRUE(refused.text.starts_with("SELECT ")) << refused.text;
                std::string& views = refusals[driverText()][o.text];
                views += (views.empty() ? "" : ", ") + std::string(v.name);
                continue;
            }
            ASSERT_EQ(code(), 0) << driverText();
            view.next();
            ASSERT_EQ(view.sent().refusal, "");
            std::string sql = view.sql();
            ASSERT_FALSE(sql.empty());
            auto [it, first] = sqlOf.emplace(o.effect(dsn() == "QvTestSqlite"), sql);
            EXPECT_EQ(it->second, sql) << "the same effect, phrased differently";
            // Without UsePrimary the key's components alone; with it the
            // primary key after them.
            std::size_t terms = key.components.size();
            for (int c : primary.primaryKey()->components)
                if (o.usePrimary &&
                    std::count(key.components.begin(), key.components.end(), c) == 0)
                    ++terms;
            // A run of equal keys longer than a block is read whole, unordered.
            if (!o.usePrimary && orderTerms(sql) == 0) terms = 0;
            EXPECT_EQ(orderTerms(sql), terms) << sql;
            std::vector<std::string> rows;
            for (; code() == 0; view.next())
                rows.push_back(rowNow(*f_, v));
            EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
            EXPECT_EQ(rows, ref_->rows(v, key, o.type == "Inner")) << sql;
        }
        // The complex views have joins for every option to differ in.
        if (v.name == "Complex" || v.name == "MultiComplex") {
            std::set<std::string> distinct;
            for (const auto& [effect, sql] : sqlOf)
                EXPECT_TRUE(distinct.insert(sql).second) << effect << ": " << sql;
        }
    }
    for (const auto& [message, where] : refusals) {
        std::cout << dsn() << " refuses: " << message << "\n";
        for (const auto& [options, views] : where)
            std::cout << "    " << options << ": " << views << "\n";
    }
}

// Page by page as the list engine reads: each page from the position of
// the last row of the page before, which is read again first; with no page
// size, straight through.
std::vector<std::string> paged(Fixture& f, const views::JoinedView& v, const rt::Key& key,
                               bool forward, int page, bool& refused) {
    rt::View view(f.view(v));
    view.open(key);
    std::vector<std::string> out;
    if (code() == rt::err::Driver) {
        refused = true;
        return out;
    }
    std::string position;
    auto read = [&] { forward ? view.next() : view.previous(); };
    for (;;) {
        if (!position.empty()) {
            view.reset(position);
            read();
            if (code() != 0 || rowNow(f, v) != out.back()) {
                ADD_FAILURE() << "the page edge is not read again: " << code() << driverText();
                return out;
            }
        }
        for (int i = 0; page == 0 || i < page; ++i) {
            read();
            if (code() != 0) break;
            out.push_back(rowNow(f, v));
            position = view.position();
        }
        if (code() == rt::err::Driver && out.empty()) {
            refused = true;
            return out;
        }
        if (code() != 0) break;
    }
    EXPECT_EQ(code(), rt::err::NoRecord) << driverText();
    return out;
}

TEST_P(JoinedViews, PagingBothWaysNeverSkipsOrRepeatsARow) {
    for (const views::JoinedView& v : views::joinedViews())
        for (const char* type : {"DB2", "FirstSQL", "Inner", "Microsoft", "None", "Watcom"})
            for (bool pk : {false, true}) {
                std::string options = std::string("/JoinType=") + type + " /Nesting=TRUE" +
                                      (pk ? " /UsePrimary=TRUE" : "");
                f_->st.opts.assign(options);
                for (const rt::Key& key : f_->t(v.primary).keys()) {
                    SCOPED_TRACE(std::string(v.name) + " " + options + " " +
                                 std::string(key.label()));
                    std::vector<std::string> want =
                        ref_->rows(v, key, std::string_view(type) == "Inner");
                    std::vector<std::string> back(want.rbegin(), want.rend());
                    bool refused = false;
                    for (int page : {30, 0}) {
                        std::vector<std::string> forward = paged(*f_, v, key, true, page, refused);
                        if (refused) break; // the test above names it
                        EXPECT_EQ(forward, want) << page;
                        EXPECT_EQ(paged(*f_, v, key, false, page, refused), back) << page;
                    }
                    if (refused) break;
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Databases, JoinedViews, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
} // namespace qv::odbc::test
