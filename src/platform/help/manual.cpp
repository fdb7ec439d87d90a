/*
 * Holds the manual's pages in memory and answers the help window's questions about them.
 * readFolder feeds each Markdown file to Manual::add, which takes the window ids and the title out
 * of the text; page, pageFor and search then look pages up. The free functions below pull menu
 * paths, keys, links and words out of Markdown with plain text searches, not a parser. Lookups
 * return pointers into the page vector, which add may move, so all pages should be added before
 * any pointer is kept.
 */
#include "platform/help/manual.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qv::manual {

namespace {

constexpr std::string_view Marker = "<!-- windows:";

char lower(char c) {
    // std::tolower is undefined for negative values, which a plain char above 127 can be.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool sameNoCase(std::string_view a, std::string_view b) {
    // The sizes are compared first, so std::equal cannot run past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    std::istringstream in{std::string(text)};
    for (std::string l; std::getline(in, l);) {
        // Files are read in binary, so a Windows line end still has its carriage return here.
        if (!l.empty() && l.back() == '\r') l.pop_back();
        out.push_back(l);
    }
    return out;
}

// Everything between each `open` and the next `close`, a line break (where a
// paragraph wrapped) read as a space.
std::vector<std::string> between(std::string_view text, std::string_view open,
                                 std::string_view close) {
    std::vector<std::string> out;
    for (std::size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at)) {
        at += open.size();
        std::size_t end = text.find(close, at);
        // An opening mark that is never closed ends the search; what was found before it is kept.
        if (end == std::string_view::npos) break;
        std::string s(text.substr(at, end - at));
        std::replace(s.begin(), s.end(), '\n', ' ');
        out.push_back(std::move(s));
        // Going on behind the closing mark keeps equal marks in pairs: "**a** b **c**" gives "a"
        // and "c", not " b ".
        at = end + close.size();
    }
    return out;
}

} // namespace

void Manual::add(std::string file, std::string text) {
    Page p;
    p.file = std::move(file);
    for (const std::string& l : lines(text)) {
        if (l.starts_with(Marker)) {
            std::istringstream ids(l.substr(Marker.size()));
            // Ids are split at blanks, so the closing "-->" must stand apart from the last id to
            // be left out.
            for (std::string id; ids >> id;)
                if (id != "-->") p.windows.push_back(id);
        } else if (p.title.empty() && l.starts_with("# ")) {
            p.title = l.substr(2);
        }
    }
    p.text = std::move(text);
    pages_.push_back(std::move(p));
    // Kept sorted by file name, so that lookups and ties in a search do not depend on the order
    // the folder was read in.
    std::sort(pages_.begin(), pages_.end(),
              [](const Page& a, const Page& b) { return a.file < b.file; });
}

const Page* Manual::page(std::string_view file) const {
    for (const Page& p : pages_)
        if (p.file == file) return &p;
    return nullptr;
}

const Page* Manual::pageFor(std::string_view topic) const {
    // If two pages name the same topic, the first by file name wins. Without a contents page the
    // result for an unknown topic is null.
    for (const Page& p : pages_)
        for (const std::string& w : p.windows)
            if (sameNoCase(w, topic)) return &p;
    return page(ContentsPage);
}

std::vector<const Page*> Manual::search(std::string_view query) const {
    std::vector<std::string> wanted = words(query);
    // Without this, a query of no words would match every page.
    if (wanted.empty()) return {};
    struct Hit {
        const Page* page;
        bool inTitle;
        std::size_t count;
    };
    std::vector<Hit> hits;
    for (const Page& p : pages_) {
        // Taken from the shown text, so the window ids in a marker line are not found as words.
        std::vector<std::string> have = words(shown(p.text));
        std::vector<std::string> title = words(p.title);
        bool all = true, inTitle = false;
        std::size_t count = 0;
        for (const std::string& w : wanted) {
            auto starts = [&](const std::string& h) { return h.starts_with(w); };
            std::size_t n =
                static_cast<std::size_t>(std::count_if(have.begin(), have.end(), starts));
            if (n == 0) all = false;
            count += n;
            // One query word in the title is enough, though all of them must stand in the text.
            inTitle = inTitle || std::any_of(title.begin(), title.end(), starts);
        }
        if (all) hits.push_back({&p, inTitle, count});
    }
    // A page with a title match and one hit comes before a page without one and nine hits. Equal
    // pages keep their file order, since the sort is stable.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.inTitle != b.inTitle) return a.inTitle;
        return a.count > b.count;
    });
    std::vector<const Page*> out;
    for (const Hit& h : hits)
        out.push_back(h.page);
    return out;
}

Manual readFolder(const std::string& folder) {
    Manual m;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().extension() != ".md") continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        m.add(e.path().filename().string(), text.str());
    }
    return m;
}

std::string shown(std::string_view markdown) {
    std::string out;
    for (const std::string& l : lines(markdown))
        if (!l.starts_with(Marker)) out += l + "\n";
    return out;
}

std::vector<std::string> menuPaths(std::string_view markdown) {
    std::vector<std::string> out;
    for (std::string& b : between(markdown, "**", "**"))
        if (b.find(" > ") != std::string::npos) out.push_back(std::move(b));
    return out;
}

std::vector<std::string> keyNames(std::string_view markdown) {
    return between(markdown, "<kbd>", "</kbd>");
}

std::vector<std::string> links(std::string_view markdown) {
    std::vector<std::string> out;
    for (std::string& l : between(markdown, "](", ")"))
        if (l.ends_with(".md")) out.push_back(std::move(l));
    return out;
}

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::string w;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            w += lower(c);
        } else if (!w.empty()) {
            out.push_back(std::move(w));
            // A moved-from string has no certain content, so it is cleared before the next word.
            w.clear();
        }
    }
    // The last word has no separator behind it: "Ctrl+Enter" gives "ctrl" in the loop and "enter"
    // here.
    if (!w.empty()) out.push_back(std::move(w));
    return out;
}

} // namespace qv::manual
