// The integrity procedures: each writes or deletes the one record in its
// table's record buffer inside a transaction of its own on that table alone,
// and reports its own failures. Seven tables, one row of data each, over one
// template for updates and one for deletes.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qv::forms {

// What an integrity procedure returns.
namespace integrity {
constexpr std::int32_t Done = 0;
constexpr std::int32_t Failed = 1;  // the user has been told; nothing was written
constexpr std::int32_t Changed = 2; // another station changed it; the buffer holds theirs
} // namespace integrity

struct Integrity {
    std::string_view update; // "IntegrityUpdatePerson"
    std::string_view erase;  // "IntegrityDeletePerson"
    std::string_view table;  // "Person"
    std::string_view name;   // the table's name in the messages
};

const std::vector<Integrity>& integrities();
const Integrity* integrityOf(std::string_view table);

// Lasts until the other station's lock is released or this many seconds
// have passed (PostgreSQL); SQLite waits as its data source's Timeout says.
constexpr int WaitLimit = 2;

// Writes the record buffer over the record the table read last: 0 written,
// 1 failed, 2 changed by another station (the buffer then holds the stored
// record, read again with the watch armed, so that the next save compares
// against what the user now sees).
std::int32_t IntegrityUpdate(const Integrity& in);
// Deletes the stored record whose primary key the record buffer holds: 0
// deleted, 1 failed (also when no such record is stored any more).
std::int32_t IntegrityDelete(const Integrity& in);

// A procedure by its name ("IntegrityDeleteState"); empty for none.
std::function<std::int32_t()> integrityProcedure(std::string_view name);

} // namespace qv::forms
