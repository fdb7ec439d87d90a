// The real program run as a child process, its output and exit status
// caught: for the tests of its command line.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

struct Ran {
    int status = -1; // -1: ended by a signal
    std::string out, err;
};

inline std::vector<char*> argvOf(const char* path, const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(path)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The program at `path` with these arguments, without a display unless
// `display` names one, and with no platform chosen in the environment.
inline Ran runProgram(const char* path, const std::vector<std::string>& args,
                      const char* display = nullptr) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv = argvOf(path, args);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QT_QPA_PLATFORM");
        if (display)
            setenv("DISPLAY", display, 1);
        else
            unsetenv("DISPLAY");
        execv(path, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Ran r;
    auto drain = [](int fd, std::string& into) {
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
            into.append(buf, static_cast<std::size_t>(n));
        close(fd);
    };
    drain(err[0], r.err); // a report's progress lines come first and are many
    drain(out[0], r.out);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The program without a display, its standard error read line by line;
// `seen` is told of each line. Standard error's pipe is one page, so that
// the program waits on its progress lines while `seen` acts.
inline Ran runProgramSeeing(const char* path, const std::vector<std::string>& args,
                            const std::function<void(const std::string&)>& seen) {
    int err[2];
    if (pipe(err) != 0) return {};
    fcntl(err[1], F_SETPIPE_SZ, 4096);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        close(err[0]);
        std::vector<char*> argv = argvOf(path, args);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execv(path, argv.data());
        _exit(127);
    }
    close(err[1]);
    Ran r;
    std::string line;
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;)
        for (ssize_t i = 0; i < n; ++i) {
            r.err += buf[i];
            if (buf[i] != '\n') {
                line += buf[i];
                continue;
            }
            seen(line);
            line.clear();
        }
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

} // namespace qv::test
