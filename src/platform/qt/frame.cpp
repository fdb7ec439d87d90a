// The MDI frame: its menu bar with the standard actions, the toolbar that
// the active child drives, the status bar that shows the hints.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#ifdef QV_HAVE_PRINTSUPPORT
#include <QPageSetupDialog>
#include <QPrinter>
#endif

#include <algorithm>

namespace qv::qt {

namespace ev = rt::ev;

namespace {

bool isMenu(const rt::MenuDef& m) {
    return m.submenu || !m.items.empty();
}

// The platform's keys for the standard actions, shown beside their items.
// Exit (the frame's Close) takes its key; Cut, Copy and Paste are done by
// the entry that has the focus, so their keys stay with it and the menu
// only shows them.
void showStandardShortcut(QAction* a, rt::StdAction action) {
    switch (action) {
    case rt::StdAction::Close:
        a->setShortcuts(QKeySequence::Quit);
        break;
    case rt::StdAction::Cut:
    case rt::StdAction::Copy:
    case rt::StdAction::Paste:
        a->setShortcuts(action == rt::StdAction::Cut    ? QKeySequence::Cut
                        : action == rt::StdAction::Copy ? QKeySequence::Copy
                                                        : QKeySequence::Paste);
        a->setShortcutContext(Qt::WidgetShortcut);
        break;
    default:
        break;
    }
}

// Per user, where the desktop keeps settings ($XDG_CONFIG_HOME/quorvane).
QSettings settings() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("quorvane"),
                     QStringLiteral("quorvane"));
}

const QString FramePlace = QStringLiteral("frame/geometry");

// Where the frame was last time; the first time, three quarters of the
// screen it opens on (the designed 400 by 240 units leave a wide view cut
// off), never less than designed nor more than the screen has.
void placeFrame(QMainWindow* main, QSize designed, bool defaultPos) {
    if (main->restoreGeometry(settings().value(FramePlace).toByteArray())) return;
    QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (!screen) {
        main->resize(designed);
        return;
    }
    QRect area = screen->availableGeometry();
    QSize size = designed.expandedTo(area.size() * 3 / 4).boundedTo(area.size());
    main->resize(size);
    if (defaultPos) main->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

// The keys of an MDI desktop: the active child closes, the next or previous
// child becomes active. They belong to the frame, so that they work from any
// control of any child (a list's Ctrl+Tab turns its sheet instead).
void addChildKeys(QMainWindow* main, QMdiArea* mdi) {
    auto key = [&](QKeySequence k, auto act) {
        auto* a = new QAction(main);
        a->setShortcut(k);
        a->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(a, &QAction::triggered, mdi, act);
        main->addAction(a);
    };
    key(QKeySequence(Qt::CTRL | Qt::Key_F4), [mdi] {
        // As the close box: the child's procedure decides.
        if (QMdiSubWindow* s = mdi->activeSubWindow()) s->close();
    });
    key(QKeySequence(Qt::CTRL | Qt::Key_F6), [mdi] { mdi->activateNextSubWindow(); });
    key(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6),
        [mdi] { mdi->activatePreviousSubWindow(); });
}

} // namespace

// A child's window menu names Ctrl+F4 for Close, but its own shortcut never
// reached a browse's list: the frame's key closes whichever child is active,
// and the menu only shows it (two holders of one key would leave it to
// neither).
void leaveKeysToFrame(QMdiSubWindow* sub) {
    QMenu* menu = sub->systemMenu();
    if (!menu) return;
    for (QAction* a : menu->actions()) {
        if (a->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_F4)) continue;
        a->setShortcuts({});
        a->setText(a->text() + QStringLiteral("\t") +
                   QKeySequence(Qt::CTRL | Qt::Key_F4).toString(QKeySequence::NativeText));
    }
}

void FrontEnd::keepFramePlace(View& v) {
    if (v.main) settings().setValue(FramePlace, v.main->saveGeometry());
}

void FrontEnd::openFrame(View& v) {
    rt::Window& w = *v.w;
    auto* main = new QMainWindow;
    v.main = main;
    v.top = main;
    v.mdi = new QMdiArea(main);
    v.content = v.mdi;
    // A child larger than the frame is reached by scrolling.
    v.mdi->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    v.mdi->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    main->setCentralWidget(v.mdi);
    addChildKeys(main, v.mdi);
    connect(v.mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* s) { activated(s); });

    // Menus: items post their number to the frame; standard items are done here.
    rt::Window* win = &w;
    auto trigger = [this, win](int number, rt::StdAction action) {
        View* fv = view(win);
        if (!fv) return;
        if (action == rt::StdAction::None) commitFocusedEntry();
        if (action == rt::StdAction::None || action == rt::StdAction::WindowList)
            win->post(ev::Accepted, number);
        else
            standardAction(action);
    };
    std::function<void(QMenu*, const rt::MenuDef&)> fill = [&](QMenu* menu, const rt::MenuDef& m) {
        menu->menuAction()->setStatusTip(qs(m.hint));
        if (m.action == rt::StdAction::WindowList)
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillWindowList(menu); });
        for (const rt::MenuDef& item : m.items) {
            if (item.text.empty()) {
                menu->addSeparator();
            } else if (isMenu(item)) {
                fill(menu->addMenu(qs(item.text)), item);
            } else {
                QAction* a = menu->addAction(qs(item.text));
                a->setStatusTip(qs(item.hint));
                if (w.control(item.number)) v.menuActions[item.number] = a;
                showStandardShortcut(a, item.action);
                connect(a, &QAction::triggered, this,
                        [trigger, n = item.number, act = item.action] { trigger(n, act); });
            }
        }
    };
    for (const rt::MenuDef& m : w.def().menu) {
        if (isMenu(m)) {
            fill(main->menuBar()->addMenu(qs(m.text)), m);
        } else if (!m.text.empty()) {
            QAction* a = main->menuBar()->addAction(qs(m.text));
            a->setStatusTip(qs(m.hint));
            connect(a, &QAction::triggered, this,
                    [trigger, n = m.number, act = m.action] { trigger(n, act); });
        }
    }

    // The toolbar: the frame's buttons 2000 to 2012 in the order of their x.
    std::vector<rt::Control*> buttons;
    for (auto& [n, c] : w.controls())
        if (c.type == rt::ControlType::Button && n >= 2000 && n <= 2012) buttons.push_back(&c);
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->at.x < b->at.x; });
    if (!buttons.empty()) {
        QToolBar* bar = main->addToolBar(QStringLiteral("Toolbar"));
        bar->setMovable(false);
        bar->setIconSize(QSize(16, 16));
        int right = 0;
        for (rt::Control* c : buttons) {
            if (right && c->at.x > right) bar->addSeparator();
            right = c->at.x + c->at.w;
            auto* b = new QToolButton;
            b->setFocusPolicy(Qt::NoFocus); // a click must leave the focus in the child
            if (c->at.w && c->at.h) b->setFixedSize(v.units.px(c->at.w), v.units.py(c->at.h));
            connect(b, &QToolButton::clicked, this, [this, win, n = c->number] {
                if (!view(win)) return;
                commitFocusedEntry();
                win->post(ev::Accepted, n);
            });
            v.widgets[c->number] = b;
            v.toolActions[c->number] = bar->addWidget(b);
        }
    }
    main->statusBar();
    main->setWindowTitle(qs(w.title));
    if (!w.def().icon.empty()) main->setWindowIcon(iconFor(w.def().icon));
    refreshToolbar(v);
    int chrome = main->menuBar()->sizeHint().height() + main->statusBar()->sizeHint().height();
    for (QToolBar* t : main->findChildren<QToolBar*>())
        chrome += t->sizeHint().height();
    if (w.at.x != rt::DefaultPos) main->move(v.units.px(w.at.x), v.units.py(w.at.y));
    placeFrame(main, QSize(v.units.px(w.at.w), v.units.py(w.at.h) + chrome),
               w.at.x == rt::DefaultPos);
    tag(main, v, 0);
    main->show();
}

// Exactly what the model says: the program enables the buttons for the
// child it serves and disables them when the last child is gone, and makes
// its own menu items unavailable while it is busy.
void FrontEnd::refreshToolbar(View& v) {
    for (auto& [n, a] : v.menuActions)
        if (const rt::Control* c = v.w->control(n)) a->setEnabled(!c->disabled);
    for (auto& [n, widget] : v.widgets) {
        const rt::Control* c = v.w->control(n);
        auto* b = qobject_cast<QToolButton*>(widget);
        if (!c || !b) continue;
        // The toolbar's action decides for its button: showing it again would
        // enable the button, so visibility first, then the action's state.
        QAction* a = v.toolActions[n];
        a->setVisible(!c->hidden);
        a->setEnabled(!c->disabled);
        b->setEnabled(!c->disabled);
        b->setToolTip(qs(c->tip));
        b->setStatusTip(qs(c->tip));
        // An image alone says nothing to a screen reader: the tip names it.
        b->setAccessibleName(qs(c->tip));
        if (b->property("qvIcon").toString() != qs(c->icon)) {
            b->setIcon(iconFor(c->icon));
            b->setProperty("qvIcon", qs(c->icon));
        }
    }
}

void FrontEnd::fillWindowList(QMenu* menu) {
    for (QAction* a : menu->actions())
        if (a->property("qvWindowList").toBool()) {
            menu->removeAction(a);
            a->deleteLater();
        }
    View* f = frameView();
    if (!f) return;
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* s : f->mdi->subWindowList())
        if (s->isVisible()) subs.push_back(s);
    if (subs.empty()) return;
    menu->addSeparator()->setProperty("qvWindowList", true);
    int i = 0;
    for (QMdiSubWindow* s : subs) {
        QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(++i).arg(s->windowTitle()));
        a->setProperty("qvWindowList", true);
        a->setCheckable(true);
        a->setChecked(s == f->mdi->activeSubWindow());
        QPointer<QMdiSubWindow> target(s);
        QPointer<QMdiArea> mdi(f->mdi);
        connect(a, &QAction::triggered, this, [target, mdi] {
            if (target && mdi) mdi->setActiveSubWindow(target);
        });
    }
}

void FrontEnd::standardAction(rt::StdAction action) {
    View* f = frameView();
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    switch (action) {
    case rt::StdAction::PrintSetup: {
#ifdef QV_HAVE_PRINTSUPPORT
        if (!printer_) printer_ = std::make_shared<QPrinter>();
        auto* d = new QPageSetupDialog(printer_.get(), f ? f->main : nullptr);
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->open();
#else
        showInfo(QStringLiteral("Printing is not available: this build has no print support."));
#endif
        break;
    }
    case rt::StdAction::Close:
        if (f) f->w->post(ev::CloseWindow);
        break;
    case rt::StdAction::Cut:
        if (edit) edit->cut();
        break;
    case rt::StdAction::Copy:
        if (edit) edit->copy();
        break;
    case rt::StdAction::Paste:
        if (edit) edit->paste();
        break;
    case rt::StdAction::Tile:
        if (f) f->mdi->tileSubWindows();
        break;
    case rt::StdAction::Cascade:
        if (f) f->mdi->cascadeSubWindows();
        break;
    case rt::StdAction::ArrangeIcons:
        if (f) { // minimised children in a row along the bottom edge
            int x = 0;
            for (QMdiSubWindow* s : f->mdi->subWindowList())
                if (s->isMinimized()) {
                    s->move(x, f->mdi->viewport()->height() - s->height());
                    x += s->width();
                }
        }
        break;
    case rt::StdAction::HelpContents:
        showHelp(std::string(rt::help::Contents));
        break;
    case rt::StdAction::HelpSearch:
        showHelp(std::string(rt::help::Search));
        break;
    case rt::StdAction::HelpOnHelp:
        showHelp(std::string(rt::help::HowTo));
        break;
    default:
        break;
    }
}

void FrontEnd::showInfo(const QString& text) {
    QMainWindow* main = frameWindow();
    auto* box = new QMessageBox(QMessageBox::Information,
                                main ? main->windowTitle() : QApplication::applicationName(), text,
                                QMessageBox::Ok, main);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace qv::qt
