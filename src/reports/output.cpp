// Writing the report: each file through a temporary file in its own folder,
// flushed and renamed into place, so that a reader never sees half a report
// and a failed run leaves an older report as it was.
#include "reports/report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qv::reports {

namespace fs = std::filesystem;

namespace {

std::string folderOf(const std::string& path) {
    fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

// A new file beside `path`; its name and descriptor, or the reason.
std::optional<std::string> temporary(const std::string& path, std::string& name, int& fd) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) return path + " is a folder";
    std::string folder = folderOf(path);
    name = (fs::path(folder) / ("." + fs::path(path).filename().string() + ".XXXXXX")).string();
    fd = mkstemp(name.data());
    if (fd < 0) return "cannot write in the folder " + folder + ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> writeTemporary(const std::string& path, const std::string& text,
                                          std::string& name) {
    int fd = -1;
    if (auto e = temporary(path, name, fd)) return e;
    // The file is the user's document: the permissions a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (std::size_t at = 0; ok && at < text.size();) {
        ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        return "cannot write " + path + ": " + std::strerror(err ? err : errno);
    }
    return std::nullopt;
}

} // namespace

std::string csvPathFor(const std::string& htmlPath) {
    fs::path p(htmlPath);
    std::string ext = p.extension().string();
    if (ext == ".html" || ext == ".htm" || ext == ".HTML" || ext == ".HTM")
        return p.replace_extension(".csv").string();
    return htmlPath + ".csv";
}

std::optional<std::string> checkWritable(const std::string& path) {
    std::string name;
    int fd = -1;
    if (auto e = temporary(path, name, fd)) return e;
    ::close(fd);
    ::unlink(name.c_str());
    return std::nullopt;
}

// Both files sit in one folder: a file made and removed there says the
// folder takes them, and neither name may be a folder, which no rename
// replaces. Nothing is left behind.
std::optional<std::string> checkOutputs(const std::string& htmlPath) {
    if (auto e = checkWritable(htmlPath)) return e;
    std::string csvPath = csvPathFor(htmlPath);
    std::error_code ec;
    if (fs::is_directory(csvPath, ec)) return csvPath + " is a folder";
    return std::nullopt;
}

std::optional<std::string> write(const Reports& r, const std::string& htmlPath) {
    std::string csvPath = csvPathFor(htmlPath);
    std::string htmlTemp, csvTemp;
    if (auto e = writeTemporary(htmlPath, html(r), htmlTemp)) return e;
    if (auto e = writeTemporary(csvPath, csv(r), csvTemp)) {
        ::unlink(htmlTemp.c_str());
        return e;
    }
    const std::pair<const std::string*, const std::string*> moves[] = {{&htmlTemp, &htmlPath},
                                                                        {&csvTemp, &csvPath}};
    for (auto [from, to] : moves)
        if (std::rename(from->c_str(), to->c_str()) != 0) {
            std::string why = "cannot write " + *to + ": " + std::strerror(errno);
            ::unlink(htmlTemp.c_str());
            ::unlink(csvTemp.c_str());
            return why;
        }
    return std::nullopt;
}

std::optional<std::string> write(const Report& r, const std::string& htmlPath) {
    return write(Reports{{r}, {}}, htmlPath);
}

} // namespace qv::reports
