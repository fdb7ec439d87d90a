// Database population: the eight import processes that fill the SQL tables
// from the input files, and the sequence that creates the tables and runs them.
#pragma once

namespace qv::populate {

// Makes the progress windows and the wait window known to the runtime.
void registerWindows();

// Creates the eight SQL tables, then runs the eight imports in order. Runs on
// the caller's thread and returns when the last import has ended.
void PopulateDatabase();

} // namespace qv::populate
