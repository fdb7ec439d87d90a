// The user manual (docs/manual): Markdown pages, each serving the windows
// its first line names ("<!-- windows: BROWSEPERSON$QUICKWINDOW -->"). The
// help window shows them; the tests hold them against the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::manual {

struct Page {
    std::string file;                 // "browse-person.md"
    std::string title;                // its first "# " heading
    std::vector<std::string> windows; // the window ids and help topics it serves
    std::string text;                 // the Markdown as stored
};

// The page that opens when nothing better fits, and the help window's own.
constexpr std::string_view ContentsPage = "index.md";
constexpr std::string_view HowToPage = "how-to-use-help.md";

class Manual {
  public:
    void add(std::string file, std::string text);
    const std::vector<Page>& pages() const { return pages_; }
    const Page* page(std::string_view file) const;
    // The page of a window id or help topic (no regard to case); the
    // contents page for one no page names.
    const Page* pageFor(std::string_view topic) const;
    // The pages holding every word of the query as a word or the start of
    // one, without regard to case: those with a word in the title first,
    // then by how often the words stand in them.
    std::vector<const Page*> search(std::string_view query) const;

  private:
    std::vector<Page> pages_;
};

// Every *.md file of a folder; an empty manual when there is none.
Manual readFolder(const std::string& folder);

// The Markdown as the help window renders it: the marker lines left out.
std::string shown(std::string_view markdown);

// What a page names in its fixed mark-up: menu paths in bold with " > "
// between the menus ("**File > Exit**", without the access keys' "&"),
// keys in <kbd> ("<kbd>Ctrl+Enter</kbd>"), links to other pages ("(x.md)").
std::vector<std::string> menuPaths(std::string_view markdown);
std::vector<std::string> keyNames(std::string_view markdown);
std::vector<std::string> links(std::string_view markdown);

// Words as the search sees them: letters and digits, lower case.
std::vector<std::string> words(std::string_view text);

} // namespace qv::manual
