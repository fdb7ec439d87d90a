// The integrity procedures against both databases: a write or a delete in a
// transaction of its own, a second station changing or deleting the record
// first, a transaction that cannot start, and the links left alone.
#include "browse/fixture.hpp"

#include "forms/integrity.hpp"

#include <gmock/gmock.h>

using namespace qv;
using qv::test::BrowseTest;
namespace integrity = forms::integrity;

namespace {

// Calls the integrity procedures directly, with no form or browse open. The tests fill the
// employee table's shared buffer, the procedures write from it, and stored() looks at the result
// through a separate connection.
class Integrity : public BrowseTest {
  protected:
    void SetUp() override {
        BrowseTest::SetUp();
        if (IsSkipped()) return;
        employees(3);
        // Both persons have employee 2 as salesman, the record most tests change or delete, so a
        // cascade or a restriction on it would show.
        make(dict::tables().person, 2, [](rt::Table& t, int i) {
            t.field("ID").setNumber(i);
            t.field("NAME").setText("Per " + std::to_string(i));
            t.field("State").setText("FL");
            t.field("Salesman").setNumber(2);
        });
        emp().open();
    }
    void TearDown() override {
        // A skipped test never opened the table, and it must be closed before the base class takes
        // the rest down.
        if (!IsSkipped() && emp().isOpen()) emp().close();
        BrowseTest::TearDown();
    }
    static rt::Table& emp() { return dict::tables().employee; }
    // Reads employee `id` with the watch armed, as a list does before a form.
    static void read(int id) {
        // The order matters: the key goes into the buffer, the watch is armed, and then the read
        // takes place under it. The watch is what lets a later save notice another station's
        // change.
        emp().field("EmpID").setNumber(id);
        emp().watch();
        emp().get(*emp().primaryKey());
        ASSERT_EQ(rt::errorCode(), 0);
    }
    // The stored name of employee `id`, through the second station.
    std::string stored(int id) {
        // A second connection sees committed data only, so a write still inside the procedure's
        // transaction would not show up here.
        rt::Error e;
        auto c = odbc::Connection::get(GetParam() + "2", e);
        odbc::Statement& s = c->statement("SELECT NAME FROM VexTestEmp WHERE EmpID = ?");
        std::vector<odbc::Row> rows;
        // The conditions run in this order, so rows is looked at only after a successful fetch. A
        // failed query gives "(none)" just as a missing record does.
        if (!s.execute({odbc::Param::integer(id)}) || !s.fetchAll({{true, 20}}, 1, rows) ||
            rows.empty())
            return "(none)";
        return std::string(rt::trimRight(std::get<std::string>(rows[0][0])));
    }
    std::int32_t update() { return forms::IntegrityUpdate(*forms::integrityOf("Employee")); }
    std::int32_t erase() { return forms::IntegrityDelete(*forms::integrityOf("Employee")); }
    // Gives "caption: text" of the latest message, or an empty string if there was none.
    std::string lastMessage() const {
        return h.messages().empty() ? "" : h.messages().back().caption + ": " +
                                               h.messages().back().text;
    }
};

TEST_P(Integrity, AChangedRecordIsWrittenAndItsChildrenKeepTheOldKey) {
    read(2);
    emp().field("NAME").setText("Renamed");
    // The buffer now holds key 20 while the stored record still has 2, so the update has to find
    // it by the key it was read with.
    emp().field("EmpID").setNumber(20);
    EXPECT_EQ(update(), integrity::Done);
    EXPECT_EQ(stored(20), "Renamed");
    EXPECT_EQ(stored(2), "(none)");
    EXPECT_TRUE(h.messages().empty());
    rt::Table& per = dict::tables().person;
    // The fixture opens only the employee table, so the person table is opened and closed here.
    per.open();
    per.field("ID").setNumber(1);
    per.get(*per.primaryKey());
    EXPECT_EQ(per.field("Salesman").number(), 2) << "no relation is enforced";
    per.close();
}

TEST_P(Integrity, AChangeByAnotherStationIsShownAndTheNextSaveWrites) {
    read(2);
    // Runs between the read and the save, so the stored name is no longer the one the watch has
    // seen.
    sql("UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2");
    emp().field("NAME").setText("Mine");
    h.answer(rt::button::Ok);
    EXPECT_EQ(update(), integrity::Changed);
    EXPECT_EQ(lastMessage(), "Record Was Not Updated: This record was changed by another "
                             "station. Those changes will now be displayed. Use the Ditto "
                             "Button or Ctrl+' to recall your changes.");
    EXPECT_EQ(emp().field("NAME").trimmed(), "Theirs") << "the buffer shows the stored record";
    EXPECT_EQ(stored(2), "Theirs");

    // The test does not call read() again. A second save goes through only because the procedure's
    // own re-read left the table ready for it.
    emp().field("NAME").setText("Mine");
    EXPECT_EQ(update(), integrity::Done) << "the re-read armed the watch again";
    EXPECT_EQ(stored(2), "Mine");
}

TEST_P(Integrity, AChangedKeyStillRereadsTheRecordThatWasRead) {
    read(2);
    sql("UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2");
    // If the re-read used the key in the buffer it would fetch employee 3 and show the wrong
    // record. It has to go by key 2, the one that was read.
    emp().field("EmpID").setNumber(3); // another existing record's key
    emp().field("NAME").setText("Mine");
    h.answer(rt::button::Ok);
    EXPECT_EQ(update(), integrity::Changed);
    EXPECT_EQ(emp().field("EmpID").number(), 2);
    EXPECT_EQ(emp().field("NAME").trimmed(), "Theirs");
    EXPECT_EQ(stored(3), "Emp 3") << "the record with the typed key is not touched";
}

TEST_P(Integrity, FailuresAreToldOnceAndWriteNothing) {
    struct Case {
        const char* what;
        std::string meanwhile; // what the second station does first
        // The first case keeps key 2, so only the deletion makes it fail. The second moves to 3,
        // which is taken.
        int newKey;
        const char* message;
    };
    const Case cases[] = {
        {"deleted by another station",
         "DELETE FROM VexTestEmp WHERE EmpID = 2", 2,
         "Update Operation Error: This record was changed by another station."},
        {"a duplicate key", {}, 3,
         "Update Operation Error: An error (Creates Duplicate Key (40)) was experienced when "
         "attempting to update a record from the file.  Probable Cause: Employee."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both cases need employees 2 and 3 as new, and the first one deletes 2, so the table is
        // rebuilt each time.
        sql("DELETE FROM VexTestEmp");
        sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (2, 'Emp 2', 1), "
            "(3, 'Emp 3', 1)");
        read(2);
        // Has to follow read(2): the record must exist when it is read and be gone when it is
        // saved.
        if (!c.meanwhile.empty()) sql(c.meanwhile);
        emp().field("EmpID").setNumber(c.newKey);
        emp().field("NAME").setText("Mine");
        h.answer(rt::button::Ok);
        // Failed and not Changed: a deleted record has no newer version to show, and a duplicate
        // key is not another station's edit.
        EXPECT_EQ(update(), integrity::Failed);
        EXPECT_EQ(lastMessage(), c.message);
        EXPECT_EQ(stored(3), "Emp 3");
        // The typed values stay in the buffer, so the user can correct the key and save again.
        EXPECT_EQ(emp().field("NAME").trimmed(), "Mine") << "the buffer is left as it was";
    }
}

TEST_P(Integrity, ATransactionThatCannotStartIsToldAndLeavesTheOtherOneOpen) {
    // Someone else's transaction on the same connection: ours cannot begin.
    rt::Table& per = dict::tables().person;
    per.open();
    // Both tables use the same connection, so this open transaction stands in the way of the one
    // the procedure wants to begin.
    per.begin(2);
    ASSERT_EQ(rt::errorCode(), 0);
    per.field("ID").setNumber(9);
    per.field("NAME").setText("Theirs");
    // Person 9 is written but not committed. It serves as evidence further down: it survives only
    // if nobody rolls this transaction back.
    per.add();
    read(2);
    emp().field("NAME").setText("Mine");
    // One answer for the failed update and one for the failed delete.
    h.answer(rt::button::Ok);
    h.answer(rt::button::Ok);
    EXPECT_EQ(update(), integrity::Failed);
    EXPECT_THAT(lastMessage(), ::testing::StartsWith("Transaction Framing Error: Error: ("));
    // The start and the end are compared separately, because the error text between them is not
    // fixed by this test.
    EXPECT_THAT(lastMessage(), ::testing::EndsWith(
                                   ") attempting to frame the UPDATE transaction on Employee.  "
                                   "Update transaction cancelled."));
    EXPECT_EQ(erase(), integrity::Failed);
    EXPECT_THAT(lastMessage(), ::testing::EndsWith("DELETE transaction on Employee.  Delete "
                                                   "transaction cancelled."));
    per.commit();
    EXPECT_EQ(rt::errorCode(), 0) << "their transaction was not rolled back";
    per.field("ID").setNumber(9);
    // Finding person 9 after the commit shows that both failed calls left the foreign
    // transaction's work in place.
    per.get(*per.primaryKey());
    EXPECT_EQ(rt::errorCode(), 0);
    per.close();
    // Neither the refused update nor the refused delete reached the employee.
    EXPECT_EQ(stored(2), "Emp 2");
}

TEST_P(Integrity, ADeleteRemovesTheOneRecordAndNothingElse) {
    read(2);
    EXPECT_EQ(erase(), integrity::Done);
    EXPECT_EQ(stored(2), "(none)");
    EXPECT_EQ(stored(3), "Emp 3");
    rt::Table& per = dict::tables().person;
    per.open();
    // Person 2 had the deleted employee as salesman and must still carry the number 2, neither
    // removed nor cleared.
    per.field("ID").setNumber(2);
    per.get(*per.primaryKey());
    EXPECT_EQ(per.field("Salesman").number(), 2) << "the persons of a deleted salesman stay";
    per.close();

    // A record another station deleted first: nothing else goes, and the user is told.
    read(3);
    sql("DELETE FROM VexTestEmp WHERE EmpID = 3");
    // Employee 4 is put right after the missing key, so a delete that slipped to a neighbouring
    // record would be caught by the last checks.
    sql("INSERT INTO VexTestEmp (EmpID, NAME, Location) VALUES (4, 'Emp 4', 1)");
    h.answer(rt::button::Ok);
    EXPECT_EQ(erase(), integrity::Failed);
    EXPECT_EQ(lastMessage(), "Delete Operation Error: An error (Record Not Available (33)) was "
                             "experienced when attempting to delete a record from the file "
                             "Employee.");
    EXPECT_EQ(stored(1), "Emp 1");
    EXPECT_EQ(stored(4), "Emp 4");
}

// A save whose write succeeded but whose commit failed, the user's retry
// after another station saved the record meanwhile: the retry is checked as
// the first save was, and writes nothing over the other station's record.
TEST_P(Integrity, ASaveRetriedAfterItsCommitFailedIsCheckedAgain) {
    const std::string& dsn = GetParam();
    bool pg = dsn == "QvTestPg", sqlite = dsn == "QvTestSqlite";
    struct Case {
        const char* what;
        bool runs;            // on this database
        std::string setUp;    // what makes the first commit fail
        bool byHand;          // the first save's steps one by one, the server ending the session between them
        bool newKey;          // the save changes the key too
        // An empty string means that nobody else saves, and the retry is then expected to succeed.
        std::string meanwhile; // the other station's save, after the failure
        std::string tearDown;
    };
    // The cases fail the commit in three ways. The trigger ends the session during COMMIT. The
    // QvGuard row refers to employee 2, so moving the key to 20 leaves it dangling, which a
    // deferred constraint finds only at COMMIT. In the last two the server ends the session after
    // the write. SQLite has no server session to end, so it runs the foreign key case alone.
    const Case cases[] = {
        {"the session ends at COMMIT", pg,
         "CREATE SEQUENCE qv_once; "
         "CREATE FUNCTION qv_end() RETURNS trigger AS $$ BEGIN "
         "IF nextval('qv_once') = 1 THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; "
         "RETURN NULL; END $$ LANGUAGE plpgsql; "
         "CREATE CONSTRAINT TRIGGER qv_end AFTER UPDATE ON VexTestEmp DEFERRABLE INITIALLY "
         "DEFERRED FOR EACH ROW EXECUTE FUNCTION qv_end()",
         false, false, "UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2",
         "DROP TRIGGER qv_end ON VexTestEmp; DROP FUNCTION qv_end(); DROP SEQUENCE qv_once"},
        {"a deferred foreign key refuses the COMMIT", pg || sqlite,
         "CREATE TABLE QvGuard (EmpID INTEGER REFERENCES VexTestEmp (EmpID) DEFERRABLE "
         "INITIALLY DEFERRED); INSERT INTO QvGuard VALUES (2)",
         false, true,
         "DELETE FROM QvGuard; UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2",
         "DROP TABLE QvGuard"},
        {"the server ends the session before COMMIT", !sqlite, {}, true, false,
         "UPDATE VexTestEmp SET NAME = 'Theirs' WHERE EmpID = 2", {}},
        {"the server ends the session before COMMIT, nobody saves meanwhile", !sqlite, {}, true,
         false, {}, {}},
    };
    rt::Error e;
    auto mine = odbc::Connection::get(dsn, e); // the connection the table uses
    ASSERT_TRUE(mine) << e.driverText;
    if (sqlite) {
        // SQLite enforces foreign keys only where this is turned on, and the setting belongs to
        // one connection. It therefore has to be made on the one that saves.
        ASSERT_EQ(mine->run("PRAGMA foreign_keys = ON").code, 0);
    }
    auto run = [&](const std::string& statements) {
        std::size_t from = 0;
        // One statement at a time, split at "; " outside the function body.
        while (from < statements.size()) {
            // For "A; B" the first end is 1 and the next search starts at 3, after the separator.
            // If a "$$" comes before that end, the statement contains a function body with
            // semicolons of its own, so the end is looked for after the closing "$$".
            std::size_t body = statements.find("$$", from);
            std::size_t end = statements.find("; ", from);
            if (body != std::string::npos && body < end)
                end = statements.find("; ", statements.find("$$", body + 2));
            // The last statement has no separator. Setting end to the size puts from past it and
            // ends the loop. An empty string never enters the loop, so cases without a set-up run
            // nothing.
            if (end == std::string::npos) end = statements.size();
            sql(statements.substr(from, end - from));
            from = end + 2;
        }
    };
    for (const Case& c : cases) {
        if (!c.runs) continue;
        SCOPED_TRACE(c.what);
        // Has to come before the set-up: with the trigger in place this update would draw the 1
        // from qv_once and lose its own session, and the save under test would then succeed.
        sql("UPDATE VexTestEmp SET NAME = 'Emp 2' WHERE EmpID = 2");
        run(c.setUp);
        read(2);
        if (c.newKey) emp().field("EmpID").setNumber(20);
        emp().field("NAME").setText("Mine");
        // Messages pile up over the cases, so they are counted from here.
        std::size_t before = h.messages().size();
        if (c.byHand) {
            // The steps of the update procedure, the server ending the
            // session after the write.
            emp().begin(forms::WaitLimit);
            ASSERT_EQ(rt::errorCode(), 0);
            emp().put();
            ASSERT_EQ(rt::errorCode(), 0) << "the write succeeds";
            // Runs from the second station once the write has succeeded, so the server drops that
            // uncommitted write with the session.
            sql(qv::test::endOtherSessions(dsn), true);
            emp().commit();
            EXPECT_NE(rt::errorCode(), 0) << "the commit fails";
            // Clears the failed transaction away, so that the retry below can begin a new one.
            emp().rollback();
        } else {
            h.answer(rt::button::Ok);
            EXPECT_EQ(update(), integrity::Failed);
            ASSERT_EQ(h.messages().size(), before + 1);
            EXPECT_EQ(h.messages().back().caption, "Update Operation Error");
        }
        EXPECT_EQ(stored(2), "Emp 2") << "the failed commit wrote nothing";
        run(c.meanwhile);

        if (c.meanwhile.empty()) {
            before = h.messages().size();
            // Nothing is read or typed again: the buffer still holds "Mine", and the update has to
            // get through although the earlier session is gone.
            EXPECT_EQ(update(), integrity::Done) << "the record as read is still the one stored";
            EXPECT_EQ(h.messages().size(), before);
            EXPECT_EQ(stored(2), "Mine");
            // Also passes over the tear-down, so a case with an empty meanwhile must not need one.
            continue;
        }
        h.answer(rt::button::Ok);
        // The check must still use the values from the original read. If the failed save had left
        // "Mine" or key 20 as the expected record, the retry would look for something that was
        // never stored.
        EXPECT_EQ(update(), integrity::Changed) << "the retry, as Yes to \"save again\" makes it";
        EXPECT_THAT(lastMessage(), ::testing::StartsWith("Record Was Not Updated: "));
        EXPECT_EQ(stored(2), "Theirs") << "the other station's save stays";
        // In the foreign key case the save also changed the key, so this shows that the new key
        // was not written either.
        EXPECT_EQ(stored(20), "(none)");
        EXPECT_EQ(emp().field("NAME").trimmed(), "Theirs") << "and shows";
        // Takes this case's objects away before the next round resets the name and makes its own.
        run(c.tearDown);
    }
    if (sqlite) {
        // The connection is shared with the tables, so the setting is taken back and does not
        // carry over to other tests.
        ASSERT_EQ(mine->run("PRAGMA foreign_keys = OFF").code, 0);
    }
}

// Looks only at the registered rows, so it needs neither a database nor the fixture.
TEST(IntegrityRows, SevenTablesEachWithBothProcedures) {
    EXPECT_EQ(forms::integrities().size(), 7u);
    EXPECT_FALSE(forms::integrityOf("MultiState")) << "no form edits it";
    EXPECT_TRUE(forms::integrityProcedure("IntegrityDeleteMultiLocation"));
    // The all-lowercase spelling has to be found too, so the lookup ignores case.
    EXPECT_TRUE(forms::integrityProcedure("integrityupdatestate"));
    EXPECT_FALSE(forms::integrityProcedure("IntegrityUpdateMultiState"));
}

INSTANTIATE_TEST_SUITE_P(Databases, Integrity, ::testing::ValuesIn(qv::test::testDsns));

} // namespace
