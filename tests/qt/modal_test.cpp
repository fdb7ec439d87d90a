// Answers to popup menus and message boxes that come late, from queued
// calls, after their window closed: they must not answer the next one.
#include "qt_fixture.hpp"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

#include <optional>
#include <string>

using namespace qvtest;

namespace {

QMenu* visibleMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) return m;
    return nullptr;
}

} // namespace

TEST_F(QtFixture, LateAnswerOfAClosedPopupDoesNotAnswerTheNextOne) {
    // The thread resumes (from the wake the choice queued) before the menu's
    // own queued "nothing chosen" arrives; by then the next menu is open,
    // very likely at the first one's address.
    int first = -1, second = -1;
    rt::runtime().start(
        "popups",
        [&] {
            first = rt::runtime().popup("&Insert|&Change");
            second = rt::runtime().popup("&Delete|&Select");
        },
        64 * 1024);
    ASSERT_TRUE(pump([] { return visibleMenu() != nullptr; }));
    QMenu* menu = visibleMenu();
    menu->actions()[1]->trigger(); // chosen: the answer is posted, a run is queued
    menu->hide();                  // then the "nothing chosen" answer is queued
    ASSERT_TRUE(pump([&] { return first != -1; }));
    EXPECT_EQ(first, 2);
    auto nextShown = [] {
        QMenu* next = visibleMenu();
        return next && next->actions().size() == 2 && next->actions()[0]->text() == "&Delete";
    };
    pump([&] { return second != -1 || nextShown(); });
    settle();
    ASSERT_EQ(second, -1) << "the late answer of the first menu answered the second";
    ASSERT_TRUE(nextShown());
    visibleMenu()->actions()[0]->trigger();
    ASSERT_TRUE(pump([&] { return second != -1; }));
    EXPECT_EQ(second, 1);
    pump([] { return !rt::runtime().live(); });
}

namespace {

QFileDialog* visibleFileDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

TEST_F(QtFixture, SaveDialogAnswersThePathOrNothingWhenCancelled) {
    std::optional<std::string> chosen{"unset"}, cancelled{"unset"};
    rt::runtime().start(
        "files",
        [&] {
            chosen = rt::runtime().askSaveFile("Save It", {"/tmp/report.html", "HTML files (*.html)"});
            cancelled = rt::runtime().askSaveFile("Save It", {"report.html", ""});
        },
        64 * 1024);
    ASSERT_TRUE(pump([] { return visibleFileDialog() != nullptr; }));
    QFileDialog* d = visibleFileDialog();
    EXPECT_EQ(d->windowTitle(), "Save It");
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    // As the dialog reports a choice: the file first, then its end.
    emit d->fileSelected("/tmp/chosen.html");
    static_cast<QDialog*>(d)->done(QDialog::Accepted); // public on QDialog
    ASSERT_TRUE(pump([&] { return !chosen || *chosen != "unset"; }));
    EXPECT_EQ(chosen.value_or(""), "/tmp/chosen.html");
    ASSERT_TRUE(pump([&] {
        QFileDialog* next = visibleFileDialog();
        return next && next != d;
    }));
    static_cast<QDialog*>(visibleFileDialog())->done(QDialog::Rejected);
    ASSERT_TRUE(pump([&] { return !cancelled || *cancelled != "unset"; }));
    EXPECT_FALSE(cancelled);
    pump([] { return !rt::runtime().live(); });
}
