// The ODBC file driver's side of a view: a primary table joined to its
// parents through their primary keys, read in the order of the key it was
// opened with, filtered in the database.
#pragma once

#include "platform/odbc/joins.hpp"
#include "platform/odbc/keyset.hpp"
#include "platform/odbc/options.hpp"
#include "platform/odbc/table.hpp"

#include <memory>
#include <string>
#include <vector>

namespace qv::odbc {

class OdbcView : public rt::ViewCursor {
  public:
    OdbcView(OdbcTable& owner, rt::ViewDecl decl) : owner_(owner), decl_(std::move(decl)) {}

    rt::Error open(const rt::ViewStart& start) override;
    rt::Error close() override;
    rt::Error next() override { return read(Direction::Forward); }
    rt::Error previous() override { return read(Direction::Backward); }
    std::string position() override { return position_; }
    rt::Error reset(std::string_view position) override;
    rt::Error reget(std::string_view position) override;
    void watch() override { armed_ = true; }
    // The rest of the order as one statement, fetched a chunk at a time;
    // the stream starts at the next next(), which returns its errors.
    rt::Error sequential() override;
    rt::Error setFilter(std::string_view expression) override;
    rt::Error setSqlFilter(std::string_view sql) override;
    std::string sql() const override { return sent_.text; }
    rt::SentSql sent() const override { return sent_; }

  private:
    struct Node {
        rt::Table* table = nullptr;
        TableSql sql;
        std::string alias;
        int parent = -1;
        std::vector<int> links; // fields of the parent node, one per primary key component
        std::vector<int> shows; // projected fields
    };

    rt::Error build();
    rt::Error addJoins(const std::vector<rt::JoinDecl>& joins, int parent);
    SqlNode joinTree(std::size_t node) const;
    ReadShape makeShape(bool wholePrimary) const;
    rt::Error applyFilters();
    rt::Error read(Direction d);
    rt::Error seekTo(std::string_view position); // next and previous read it first
    rt::Error took(const ReadShape& shape, const Row& row);

    OdbcTable& owner_;
    rt::ViewDecl decl_;
    std::shared_ptr<Connection> conn_;
    Options options_;
    JoinType joinType_ = JoinType::Microsoft; // in force: never Default
    std::vector<Node> nodes_;
    TableSql primary_;
    ReadShape shape_; // projected fields and every key field of the primary table
    ReadShape whole_; // every field of the primary table, for a re-read
    std::unique_ptr<Keyset> keyset_;
    std::string filter_, sqlFilter_;
    bool armed_ = false;
    std::string position_;
    rt::SentSql sent_;
};

} // namespace qv::odbc
