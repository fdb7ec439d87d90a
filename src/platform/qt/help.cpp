// The help window and the F1 key: F1 in any window of the program shows that
// window's page; in the help window itself, the page on using help.
#include "platform/qt/help.hpp"

#include "platform/qt/frontend.hpp"
#include "platform/qt/view.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QShortcut>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::qt {

namespace {

// A file that can't be opened gives an empty string, the same as an empty file; the bytes are
// taken as UTF-8.
QString readPage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Renders the pages without their marker lines, and nothing from outside
// the manual: no network, no files of the disk.
class Browser : public QTextBrowser {
  public:
    using QTextBrowser::QTextBrowser;
    // QTextBrowser asks here for each page it loads and for what the page refers to, images
    // included. An invalid QVariant means nothing was found, which is how addresses outside the
    // resources are refused.
    QVariant loadResource(int type, const QUrl& name) override {
        if (name.scheme() != QStringLiteral("qrc")) return {};
        if (type == QTextDocument::MarkdownResource) {
            // QFile names a resource with a leading colon, not a scheme:
            // qrc:/manual/browse-person.md has the path /manual/browse-person.md and is read as
            // :/manual/browse-person.md.
            std::string text = readPage(QLatin1Char(':') + name.path()).toStdString();
            return QString::fromStdString(manual::shown(text));
        }
        return QTextBrowser::loadResource(type, name);
    }
};

// Declared ahead of its body because installHelpKey() needs the complete type to create one.
struct HelpKey : QObject {
    bool eventFilter(QObject* o, QEvent* e) override;
};

} // namespace

HelpWindow::HelpWindow() {
    setWindowTitle(QStringLiteral("Quorvane Help"));
    QDir dir(QStringLiteral(":/manual"));
    for (const QString& name : dir.entryList({QStringLiteral("*.md")}, QDir::Files))
        manual_.add(name.toStdString(), readPage(dir.filePath(name)).toStdString());

    auto* bar = new QToolBar;
    QAction* contents = bar->addAction(QStringLiteral("&Contents"));
    QAction* back = bar->addAction(QStringLiteral("&Back"));
    QAction* forward = bar->addAction(QStringLiteral("&Forward"));
    back->setShortcut(QKeySequence::Back);
    forward->setShortcut(QKeySequence::Forward);
    // There is no history yet; from here on the browser's two availability signals switch these
    // actions.
    back->setEnabled(false);
    forward->setEnabled(false);

    browser_ = new Browser;
    browser_->setOpenLinks(false); // every link goes through follow()
    browser_->setOpenExternalLinks(false);
    browser_->setAccessibleName(QStringLiteral("Help page"));
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& u) { follow(u); });
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, browser_, &QTextBrowser::forward);
    connect(contents, &QAction::triggered, this,
            [this] { showPage(QString::fromUtf8(manual::ContentsPage.data())); });

    search_ = new QLineEdit;
    search_->setPlaceholderText(QStringLiteral("Words to find"));
    search_->setClearButtonEnabled(true);
    auto* label = new QLabel(QStringLiteral("&Search for:"));
    label->setBuddy(search_);
    results_ = new QListWidget;
    results_->setAccessibleName(QStringLiteral("Pages"));
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& q) { listPages(q); });
    // Return in the field opens the first page found.
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        if (results_->count() > 0) showPage(results_->item(0)->data(Qt::UserRole).toString());
    });
    // Down in the field goes on into the list of pages found.
    auto* down =
        new QShortcut(QKeySequence(Qt::Key_Down), search_, nullptr, nullptr, Qt::WidgetShortcut);
    // The shortcut's widget context limits it to the search field, so Down in the list still moves
    // the selection. With nothing found, the focus stays in the field.
    connect(down, &QShortcut::activated, this, [this] {
        if (results_->count() == 0) return;
        results_->setFocus(Qt::TabFocusReason);
        results_->setCurrentRow(0);
    });
    // Activation covers the keyboard, the next connection a single click. Where one click raises
    // both signals, the second showPage() finds the page already there and only presents the
    // window again.
    connect(results_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* i) { showPage(i->data(Qt::UserRole).toString()); });
    connect(results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* i) { showPage(i->data(Qt::UserRole).toString()); });

    auto* side = new QWidget;
    auto* sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->addWidget(label);
    sideLayout->addWidget(search_);
    sideLayout->addWidget(results_);
    auto* split = new QSplitter;
    split->addWidget(side);
    split->addWidget(browser_);
    // Only the page has a stretch factor, so it takes the extra width when the window grows.
    split->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(split);
    // Esc leaves it, as it leaves every window of the program.
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Closing only hides the window: it isn't set to delete itself, so the page, the history and
    // the search text are there when it is shown again.
    connect(leave, &QShortcut::activated, this, &QWidget::close);
    // Fills the list with all the pages, so it has to follow both the loading of the manual and
    // the creation of results_.
    listPages({});
    QFontMetrics m(font());
    // The two widths, 36 and 84 characters, add up to the window's 120.
    split->setSizes({m.averageCharWidth() * 36, m.averageCharWidth() * 84});
    resize(m.averageCharWidth() * 120, m.height() * 40);
}

// A query of nothing but blanks lists the whole manual by title; any other keeps the order the
// search returns. Each item carries its page's file name as user data, which is what showPage()
// takes.
void HelpWindow::listPages(const QString& query) {
    results_->clear();
    std::vector<const manual::Page*> found;
    if (query.trimmed().isEmpty()) {
        for (const manual::Page& p : manual_.pages())
            found.push_back(&p);
        std::stable_sort(found.begin(), found.end(),
                         [](auto* a, auto* b) { return a->title < b->title; });
    } else {
        found = manual_.search(query.toStdString());
    }
    for (const manual::Page* p : found) {
        auto* item = new QListWidgetItem(QString::fromStdString(p->title));
        item->setData(Qt::UserRole, QString::fromStdString(p->file));
        results_->addItem(item);
    }
}

void HelpWindow::follow(const QUrl& link) {
    // Links are relative to the page shown: on qrc:/manual/a.md, a link to b.md becomes
    // qrc:/manual/b.md. A fragment is not part of path(), so b.md#part also passes the test below.
    QUrl to = browser_->source().resolved(link);
    // Only the manual's own pages: a link elsewhere opens nothing.
    if (to.scheme() != QStringLiteral("qrc") || !to.path().endsWith(QStringLiteral(".md"))) return;
    // The type is given outright so that loadResource() takes its Markdown branch and leaves out
    // the marker lines.
    browser_->setSource(to, QTextDocument::MarkdownResource);
}

void HelpWindow::showPage(const QString& file) {
    // An unknown file returns before present(), so neither the page nor the window changes.
    if (!manual_.page(file.toStdString())) return;
    QUrl url(QString::fromUtf8(Root.data(), static_cast<int>(Root.size())) + file);
    // A page already on show is not loaded again, so the reader keeps their place in it.
    if (browser_->source() != url) browser_->setSource(url, QTextDocument::MarkdownResource);
    present();
}

// A topic without a page still brings the window up, with whatever it last held.
void HelpWindow::showTopic(std::string_view topic) {
    if (const manual::Page* p = manual_.pageFor(topic))
        showPage(QString::fromStdString(p->file));
    else
        present();
}

void HelpWindow::startSearch() {
    // On first use the contents page fills the browser; later the page being read stays beside the
    // search.
    if (browser_->source().isEmpty()) showPage(QString::fromUtf8(manual::ContentsPage.data()));
    present();
    search_->setFocus(Qt::OtherFocusReason);
    search_->selectAll();
}

QString HelpWindow::currentPage() const {
    return browser_->source().fileName();
}

void HelpWindow::present() {
    show();
    // show() leaves a minimized window minimized. The test keeps showNormal() from undoing a
    // maximized one.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

// ------------------------------------------------------------ the front-end

void FrontEnd::showHelp(const std::string& topic) {
    // Built on the first request and then reused, so the manual is read only once.
    if (!help_) {
        help_ = std::make_unique<HelpWindow>();
        QMainWindow* m = frameWindow();
        help_->setWindowIcon(m ? m->windowIcon() : iconFor("CONNECT.ICO"));
    }
    auto* h = static_cast<HelpWindow*>(help_.get());
    if (topic == rt::help::Search)
        h->startSearch();
    else
        h->showTopic(topic);
}

HelpWindow* FrontEnd::helpWindow() const {
    return static_cast<HelpWindow*>(help_.get());
}

// A filter on the application sees a key before the filters on single widgets, so F1 is handled
// ahead of FrontEnd::eventFilter().
void FrontEnd::installHelpKey() {
    helpKey_ = std::make_unique<HelpKey>();
    if (qApp) qApp->installEventFilter(helpKey_.get());
}

namespace {

// Climbs from the widget that got the key through its parents; the nearest help window, message
// box or live program window decides the page. False lets the key travel on.
bool HelpKey::eventFilter(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Only plain F1 counts; Shift+F1, for one, passes through.
    if (k->key() != Qt::Key_F1 || k->modifiers() != Qt::NoModifier) return false;
    // Qt hands a key to the native window object first, which is no widget; the walk waits for the
    // delivery to the focused widget.
    if (!o->isWidgetType()) return false;
    for (QObject* at = o; at; at = at->parent()) {
        if (auto* h = dynamic_cast<HelpWindow*>(at)) {
            h->showTopic(rt::help::HowTo);
            return true;
        }
        // A message box stands over the window it speaks for: its page is
        // the one on messages.
        if (qobject_cast<QMessageBox*>(at)) {
            rt::runtime().help(rt::help::Message);
            return true;
        }
        // The property is a bare pointer that may outlive its window, so it is only compared with
        // the runtime's list until found there. Without a match the climb goes on.
        auto* win = static_cast<rt::Window*>(at->property("qvWindow").value<void*>());
        const auto& live = rt::runtime().windows();
        if (!win || std::find(live.begin(), live.end(), win) == live.end()) continue;
        // A window that takes F1 itself keeps it.
        if (const rt::Control* c = win->control(o->property("qvControl").toInt()))
            if (std::find(c->alertKeys.begin(), c->alertKeys.end(), rt::key::F1) !=
                c->alertKeys.end())
                return false;
        // Reached only if the control doesn't list F1 among its alert keys; otherwise the key goes
        // on to keyPress(), which posts the alert event.
        rt::runtime().help(*win);
        return true;
    }
    return false;
}

} // namespace

} // namespace qv::qt
