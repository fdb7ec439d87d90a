// An entry's text that its field cannot hold: refused where it was typed,
// kept on show and selected with the reason beside it, never stored.
#include "qt_fixture.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolTip>

using namespace qvtest;
namespace ev = qv::rt::ev;
using rt::ControlType;

namespace {

const rt::WindowDef entriesDef{
    .id = "TEST$ENTRIES",
    .title = "Entries",
    .kind = rt::WindowKind::Dialog,
    .at = {rt::DefaultPos, rt::DefaultPos, 160, 60},
    .controls = {{.number = 1, .type = ControlType::Entry, .at = {8, 8, 60, 10}, .picture = "@n-13"},
                 {.number = 2, .type = ControlType::Entry, .at = {8, 24, 60, 10}, .picture = "@s20"},
                 {.number = 3, .type = ControlType::Button, .text = "OK", .at = {100, 40, 45, 14}}}};

const char* const range = "Type a whole number from -2147483648 to 2147483647.";

} // namespace

TEST_F(QtFixture, ANumberTheFieldCannotHoldIsRefusedWhereItWasTyped) {
    std::int32_t number = 7;
    rt::FixedString<20> name("x");
    start(entriesDef, [&](rt::Window& w) {
        w.bindVar(1, rt::Var::of(number));
        w.bindVar(2, name.var());
        w.display();
    });
    auto* edit = qobject_cast<QLineEdit*>(fe->controlWidget(*window, 1));
    auto* next = qobject_cast<QLineEdit*>(fe->controlWidget(*window, 2));
    QWidget* top = fe->windowWidget(*window);
    top->activateWindow();
    QApplication::setActiveWindow(top);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "12345678901"); // eleven digits into a LONG
    auto events = after([&] { QTest::keyClick(edit, Qt::Key_Tab); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Rejected, 1, 0}}));
    EXPECT_EQ(number, 7) << "never stored, as 0 or anything else";
    EXPECT_EQ(edit->text(), "12345678901") << "kept, to be mended";
    EXPECT_TRUE(edit->hasFocus()) << "the next keys go where the refused text is";
    EXPECT_FALSE(next->hasFocus());
    EXPECT_EQ(edit->selectedText(), edit->text());
    EXPECT_EQ(edit->toolTip(), range);
    // On an X display without a window manager the activation the test
    // asked for comes back from the server late and closes any tip.
    bool tips = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (tips) {
        EXPECT_EQ(QToolTip::text(), range);
    }

    // The program shows the entry again, as its rejected handler does: the
    // text and the reason stay.
    window->display(1);
    EXPECT_EQ(edit->text(), "12345678901");
    EXPECT_EQ(edit->selectedText(), edit->text());
    EXPECT_EQ(edit->toolTip(), range);

    // Typed over, it is taken, and the focus moves on.
    QTest::keyClicks(edit, "42");
    events = after([&] { QTest::keyClick(edit, Qt::Key_Tab); });
    EXPECT_EQ(events, (std::vector<Logged>{{ev::Accepted, 1, 0}}));
    EXPECT_EQ(number, 42);
    EXPECT_TRUE(next->hasFocus());
    window->display(1);
    EXPECT_EQ(edit->toolTip(), "");

    // A letter never gets into a number entry, and the user is told why.
    QToolTip::hideText();
    edit->setFocus();
    edit->end(false);
    QTest::keyClicks(edit, "a");
    settle();
    EXPECT_EQ(edit->text(), "42");
    EXPECT_EQ(edit->toolTip(), range);
    if (tips) {
        EXPECT_EQ(QToolTip::text(), range);
    }
}
