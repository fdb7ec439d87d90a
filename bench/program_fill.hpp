// Tables filled as the user fills them: input files generated for a number
// of persons (or the sample files of data/), then the program's own Populate
// Database run headless against the data source.
#pragma once

#include "dictionary/dictionary.hpp"
#include "dictionary/globals.hpp"
#include "platform/headless/headless.hpp"
#include "populate/populate.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

namespace benchfill {

// 0 persons stands for the sample input files.
inline bool generate(long persons, const std::string& dir) {
    using namespace qv;
    if (persons == 0) {
        for (const char* f : {"person.inp", "Employee.inp", "Location.inp", "State.inp"})
            std::filesystem::copy_file(std::string(QV_SOURCE_DIR "/data/") + f,
                                       std::filesystem::path(dir) / f,
                                       std::filesystem::copy_options::overwrite_existing);
        return true;
    }
    pid_t pid = fork();
    if (pid == 0) {
        std::string n = std::to_string(persons);
        execlp("python3", "python3", QV_SOURCE_DIR "/tools/generate_inputs.py", "--persons",
               n.c_str(), "--out", dir.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

inline void closeAll() {
    for (qv::rt::Table* t : qv::dict::tables().all()) {
        if (t->isOpen()) t->close();
        t->useCount = 0;
    }
}

// Populate Database from the input files in the working folder.
inline bool fill(const std::string& dsn) {
    using namespace qv;
    dict::globals().reset();
    dict::globals().connectString.assign(dsn);
    closeAll();
    rt::Headless h;
    for (int i = 0; i < 16; ++i) h.answer(rt::button::Ok); // "Rows Not Added" of duplicates
    rt::runtime().start("frame", [] { populate::PopulateDatabase(); }, 50000);
    h.run(INT_MAX);
    closeAll();
    return !rt::runtime().halted();
}

} // namespace benchfill
