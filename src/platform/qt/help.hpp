// The help window: the manual's pages (docs/manual, built into the program)
// rendered from their Markdown, with links between them, Back and Forward,
// and a search field that lists the pages holding the words typed.
#pragma once

#include "platform/help/manual.hpp"

#include <QString>
#include <QWidget>

#include <string_view>

class QLineEdit;
class QListWidget;
class QTextBrowser;

namespace qv::qt {

class HelpWindow : public QWidget {
  public:
    HelpWindow();

    // The page of a window id or help topic (rt::help), shown and raised.
    void showTopic(std::string_view topic);
    void showPage(const QString& file);
    // The search field takes the focus, its text selected.
    void startSearch();

    const manual::Manual& pages() const { return manual_; }
    QString currentPage() const; // "browse-person.md"
    QTextBrowser* browser() const { return browser_; }
    QLineEdit* searchField() const { return search_; }
    QListWidget* results() const { return results_; }

    // Where the built-in pages are.
    static constexpr std::string_view Root = "qrc:/manual/";

  private:
    void listPages(const QString& query);
    void follow(const QUrl& link);
    void present();

    manual::Manual manual_;
    QTextBrowser* browser_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* results_ = nullptr;
};

} // namespace qv::qt
