// Message boxes and popup menus: windows of the model that the calling fiber
// waits on in its own loop. They are shown without a nested event loop and
// answered through the runtime, so that several can be open and answered in
// any order.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QAction>
#include <QCursor>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QStandardPaths>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::qt {

using rt::runtime;

namespace {

constexpr int OpenerAnswers = 2000; // ms the desktop's opener has to say it failed

struct ButtonRow {
    int code;
    QMessageBox::StandardButton qt;
};
constexpr ButtonRow buttonRows[] = {
    {rt::button::Ok, QMessageBox::Ok},         {rt::button::Yes, QMessageBox::Yes},
    {rt::button::No, QMessageBox::No},         {rt::button::Abort, QMessageBox::Abort},
    {rt::button::Retry, QMessageBox::Retry},   {rt::button::Ignore, QMessageBox::Ignore},
    {rt::button::Cancel, QMessageBox::Cancel},
};

struct IconRow {
    rt::Icon icon;
    QMessageBox::Icon qt;
};
constexpr IconRow iconRows[] = {
    {rt::Icon::Exclamation, QMessageBox::Warning},
    {rt::Icon::Information, QMessageBox::Information},
    {rt::Icon::Question, QMessageBox::Question},
    {rt::Icon::Hand, QMessageBox::Critical},
};

} // namespace

QWidget* FrontEnd::modalParent(const rt::Window& w) const {
    if (QMainWindow* main = frameWindow()) return main;
    rt::Window* caller = w.thread() ? runtime().windowOf(w.thread()->id) : nullptr;
    View* cv = view(caller);
    return cv ? cv->top.data() : nullptr;
}

// Answers arrive from signals and queued calls, possibly after their window
// closed and the next box or menu of the thread opened at the same address:
// they name the window by its serial, which no other window ever has.
void FrontEnd::answerOnce(std::uint64_t window, int value) {
    rt::Window* w = runtime().window(window);
    View* v = w ? view(w) : nullptr;
    if (!v || v->answered) return;
    v->answered = true;
    runtime().answer(window, value); // posts: the waiting fiber runs from the next queued call
}

void FrontEnd::openMessage(View& v) {
    rt::Window& w = *v.w;
    const rt::MessageInfo info = w.message.value_or(rt::MessageInfo{});
    auto* box = new QMessageBox(modalParent(w));
    v.top = box;
    box->setWindowTitle(qs(w.title));
    box->setText(qs(info.text));
    box->setIcon(QMessageBox::NoIcon);
    for (const IconRow& i : iconRows)
        if (i.icon == info.icon) box->setIcon(i.qt);
    for (const ButtonRow& b : buttonRows)
        if (info.buttons & b.code) box->addButton(b.qt);
    if (box->buttons().isEmpty()) box->addButton(QMessageBox::Ok);
    for (const ButtonRow& b : buttonRows)
        if (b.code == info.defaultButton && box->button(b.qt)) box->setDefaultButton(b.qt);
    // Return answers with the default button, Esc with Cancel where there is one.
    if (QAbstractButton* cancel = box->button(QMessageBox::Cancel)) box->setEscapeButton(cancel);
    const std::uint64_t win = w.serial();
    connect(box, &QMessageBox::finished, this, [this, win, box, info](int) {
        int code = 0;
        QMessageBox::StandardButton pressed = box->standardButton(box->clickedButton());
        for (const ButtonRow& b : buttonRows)
            if (b.qt == pressed) code = b.code;
        if (!code)
            code = info.buttons & rt::button::Cancel ? rt::button::Cancel : info.defaultButton;
        answerOnce(win, code);
    });
    box->open(); // never exec(): a nested loop would stack the fibers' boxes
}

void FrontEnd::openPopup(View& v) {
    rt::Window& w = *v.w;
    auto* menu = new QMenu(modalParent(w));
    v.top = menu;
    // "|" separates items, "-" is a separator line, "~" disables, "&" marks the access key.
    int number = 0;
    std::string_view text = w.menuText;
    while (!text.empty()) {
        std::size_t bar = text.find('|');
        std::string_view item = text.substr(0, bar);
        text = bar == std::string_view::npos ? std::string_view{} : text.substr(bar + 1);
        if (item == "-") {
            menu->addSeparator();
            continue;
        }
        bool disabled = !item.empty() && item.front() == '~';
        if (disabled) item.remove_prefix(1);
        QAction* a = menu->addAction(qs(item));
        a->setData(++number);
        a->setEnabled(!disabled);
    }
    const std::uint64_t win = w.serial();
    if (!number) {
        answerOnce(win, 0);
        return;
    }
    connect(menu, &QMenu::triggered, this,
            [this, win](QAction* a) { answerOnce(win, a->data().toInt()); });
    // The menu hides before it reports the chosen item: decide on "nothing" later.
    connect(menu, &QMenu::aboutToHide, this, [this, win] {
        QMetaObject::invokeMethod(
            this, [this, win] { answerOnce(win, 0); }, Qt::QueuedConnection);
    });
    menu->popup(QCursor::pos());
}

// A save dialog, answered once: the chosen path, or nothing when the user
// cancelled or closed it.
void FrontEnd::openFileDialog(View& v) {
    rt::Window& w = *v.w;
    const rt::FileRequest request = w.file.value_or(rt::FileRequest{});
    auto* dialog = new QFileDialog(modalParent(w), qs(w.title), qs(request.suggested),
                                   qs(request.filter));
    v.top = dialog;
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const std::uint64_t win = w.serial();
    auto answered = std::make_shared<bool>(false);
    connect(dialog, &QFileDialog::fileSelected, this, [win, answered](const QString& path) {
        *answered = true;
        runtime().answerFile(win, path.toStdString());
    });
    connect(dialog, &QDialog::finished, this, [win, answered](int) {
        if (!*answered) runtime().answerFile(win, std::nullopt);
    });
    dialog->open(); // never exec(), as with the message boxes
}

// The desktop's opener, asked whether anything shows the file. Qt's own way
// counts having started the opener as success, even when the opener then
// finds no browser, and the user never learns where the file is. xdg-open
// answers with its exit status once it has handed the file over or failed;
// one still busy after a moment is showing it itself. It runs as nobody's
// child (the process between exits at once), so it is never waited for.
bool FrontEnd::openDocument(const std::string& path) {
    const std::string opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open")).toStdString();
    if (opener.empty()) return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
    int answer[2];
    if (pipe2(answer, O_CLOEXEC) != 0) return false;
    const char* argv[] = {opener.c_str(), path.c_str(), nullptr};
    pid_t between = fork();
    if (between == 0) {
        if (fork() == 0) {
            close(answer[0]);
            pid_t run = fork();
            if (run == 0) {
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                execv(argv[0], const_cast<char* const*>(argv));
                _exit(127);
            }
            int status = 0;
            unsigned char code = 127;
            if (run > 0 && waitpid(run, &status, 0) == run && WIFEXITED(status))
                code = static_cast<unsigned char>(WEXITSTATUS(status));
            (void)!write(answer[1], &code, 1);
            _exit(0);
        }
        _exit(0);
    }
    close(answer[1]);
    if (between > 0) waitpid(between, nullptr, 0);
    pollfd ready{answer[0], POLLIN, 0};
    int polled = between > 0 ? poll(&ready, 1, OpenerAnswers) : -1;
    unsigned char code = 127;
    bool answered = polled > 0 && read(answer[0], &code, 1) == 1;
    close(answer[0]);
    if (polled == 0) return true; // still at it: a browser it started in its own place
    return answered && code == 0;
}

} // namespace qv::qt
