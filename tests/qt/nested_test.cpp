// A window whose thread runs a window opened after it (a form called from
// its list) shows disabled and takes no input, as a modal window's owner;
// nothing clicked there is carried out once the nested window has gone.
#include "qt_fixture.hpp"

#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include <map>

using namespace qvtest;
namespace ev = qv::rt::ev;
using rt::ControlType;

namespace {

const rt::WindowDef frameDef{.id = "TEST$NESTFRAME",
                             .title = "Frame",
                             .kind = rt::WindowKind::Frame,
                             .at = {rt::DefaultPos, rt::DefaultPos, 400, 240}};
// A parent form with an OK, whose second button calls a nested form.
const rt::WindowDef parentDef{
    .id = "TEST$PARENT",
    .title = "Location",
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 60},
    .controls = {{.number = 1, .type = ControlType::Button, .text = "OK", .at = {4, 4, 40, 14}},
                 {.number = 2, .type = ControlType::Button, .text = "Employee", .at = {50, 4, 40, 14}}}};
const rt::WindowDef nestedDef{
    .id = "TEST$NESTED",
    .title = "Employee",
    .at = {rt::DefaultPos, rt::DefaultPos, 120, 60},
    .controls = {{.number = 1, .type = ControlType::Button, .text = "Cancel", .at = {4, 4, 40, 14}}}};

} // namespace

TEST_F(QtFixture, AParentShowsDisabledAndTakesNoClickWhileItsNestedFormRuns) {
    rt::runtime().start(
        "frame",
        [] {
            rt::Window w(frameDef);
            w.open();
            while (w.accept()) {
            }
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return fe->frameWindow() != nullptr; }));
    std::map<std::string, rt::Window*> open;
    std::vector<std::string> done; // what the parent carried out
    rt::runtime().start(
        "browse",
        [&] {
            rt::Window p(parentDef);
            p.open();
            open["parent"] = &p;
            while (p.accept()) {
                if (p.accepted() == 1) {
                    done.push_back("OK");
                    break;
                }
                if (p.accepted() != 2) continue;
                rt::Window n(nestedDef);
                n.open();
                open["nested"] = &n;
                while (n.accept())
                    if (n.accepted() == 1) break;
                open.erase("nested");
                n.close();
            }
            open.erase("parent");
        },
        64 * 1024);
    ASSERT_TRUE(pump([&] { return open.count("parent") == 1; }));
    rt::Window& parent = *open.at("parent");
    QWidget* client = fe->clientWidget(parent);
    auto* ok = qobject_cast<QPushButton*>(fe->controlWidget(parent, 1));
    EXPECT_TRUE(client->isEnabled());
    QTest::mouseClick(qobject_cast<QPushButton*>(fe->controlWidget(parent, 2)), Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return open.count("nested") == 1; }));
    settle();
    EXPECT_FALSE(client->isEnabled()) << "shown disabled while the nested form runs";
    EXPECT_FALSE(ok->isEnabled());

    QTest::mouseClick(ok, Qt::LeftButton); // greyed: Qt delivers nothing
    ok->click();
    // Input already on its way when the parent went grey is dropped by the model.
    EXPECT_FALSE(parent.input(ev::Accepted, 1));
    fe->windowWidget(parent)->close(); // the close box of the sub-window
    settle();
    EXPECT_TRUE(parent.pending().empty()) << "nothing kept for later";

    // Coming back to the parent brings the form that runs forward.
    auto* mdi = fe->frameWindow()->findChild<QMdiArea*>();
    mdi->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(fe->windowWidget(parent)));
    settle();
    EXPECT_EQ(mdi->activeSubWindow(), fe->windowWidget(*open.at("nested")));

    QTest::mouseClick(qobject_cast<QPushButton*>(fe->controlWidget(*open.at("nested"), 1)),
                      Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return open.count("nested") == 0; }));
    settle();
    EXPECT_TRUE(client->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_TRUE(done.empty()) << "the OK clicked meanwhile is not carried out later";
    EXPECT_EQ(open.count("parent"), 1u) << "nor the close box";

    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(pump([&] { return open.empty(); }));
    EXPECT_EQ(done, std::vector<std::string>{"OK"});
    fe->frameWindow()->close();
    EXPECT_TRUE(pump([] { return !rt::runtime().live(); }));
}
