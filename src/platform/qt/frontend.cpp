// Windows of the Qt front-end: the frame with its menus and toolbar, MDI
// children and dialogs, message boxes and popup menus, activation, input
// routing, scheduling and timers.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#ifdef QV_HAVE_PRINTSUPPORT
#include <QPrintDialog>
#include <QPrinter>
#endif

#include <algorithm>
#include <cstdio>

namespace qv::qt {

using rt::runtime;
namespace ev = rt::ev;
namespace key = rt::key;

namespace {

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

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

QMessageBox::Icon boxIcon(rt::Icon i) {
    switch (i) {
    case rt::Icon::Exclamation:
        return QMessageBox::Warning;
    case rt::Icon::Information:
        return QMessageBox::Information;
    case rt::Icon::Question:
        return QMessageBox::Question;
    case rt::Icon::Hand:
        return QMessageBox::Critical;
    default:
        return QMessageBox::NoIcon;
    }
}

bool isMenu(const rt::MenuDef& m) {
    return m.submenu || !m.items.empty();
}

// Windows key codes as the procedures know them; modifiers add 0x100 (Shift),
// 0x200 (Ctrl) and 0x400 (Alt). 0 for keys that mean nothing to the program.
int keyCodeOf(const QKeyEvent& e) {
    int k = e.key(), code = 0;
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        code = key::Enter;
        break;
    case Qt::Key_Escape:
        code = key::Esc;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        code = 9;
        break;
    case Qt::Key_Backspace:
        code = 8;
        break;
    case Qt::Key_Space:
        code = 0x20;
        break;
    case Qt::Key_Insert:
        code = key::Insert;
        break;
    case Qt::Key_Delete:
        code = key::Delete;
        break;
    case Qt::Key_Home:
        code = key::Home;
        break;
    case Qt::Key_End:
        code = key::End;
        break;
    case Qt::Key_PageUp:
        code = key::PgUp;
        break;
    case Qt::Key_PageDown:
        code = key::PgDn;
        break;
    case Qt::Key_Left:
        code = 0x25;
        break;
    case Qt::Key_Up:
        code = key::Up;
        break;
    case Qt::Key_Right:
        code = 0x27;
        break;
    case Qt::Key_Down:
        code = key::Down;
        break;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteLeft:
        code = 0xC0;
        break;
    default:
        if (k >= Qt::Key_F1 && k <= Qt::Key_F24)
            code = key::F1 + (k - Qt::Key_F1);
        else if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
            code = k;
        else
            return 0;
    }
    Qt::KeyboardModifiers m = e.modifiers();
    if (m & Qt::ShiftModifier && k != Qt::Key_Backtab) code += 0x100;
    if (m & Qt::ControlModifier) code += key::Ctrl;
    if (m & Qt::AltModifier) code += 0x400;
    return code;
}

char keyCharOf(const QKeyEvent& e) {
    if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return 0;
    QString t = e.text();
    if (t.size() != 1) return 0;
    char16_t u = t.front().unicode();
    return u >= 0x20 && u < 0x7F ? static_cast<char>(u) : 0;
}

} // namespace

// ---------------------------------------------------------------- lifecycle

FrontEnd::FrontEnd() {
    runtime().clear();
    runtime().setFrontEnd(this);
}

FrontEnd::~FrontEnd() {
    runtime().clear(); // unwinds the threads; their windows close through closed()
    std::vector<QPointer<QWidget>> tops;
    for (auto& [w, v] : views_)
        tops.push_back(v->top);
    views_.clear();
    for (auto& t : tops)
        delete t.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (waitCursor_) QApplication::restoreOverrideCursor();
    runtime().setFrontEnd(nullptr);
}

View* FrontEnd::view(const rt::Window* w) const {
    auto it = views_.find(w);
    return it == views_.end() ? nullptr : it->second.get();
}

View* FrontEnd::frameView() const {
    for (auto& [w, v] : views_)
        if (v->main) return v.get();
    return nullptr;
}

QWidget* FrontEnd::windowWidget(const rt::Window& w) const {
    View* v = view(&w);
    return v ? v->top.data() : nullptr;
}

QWidget* FrontEnd::clientWidget(const rt::Window& w) const {
    View* v = view(&w);
    return v && v->top ? v->content : nullptr;
}

QWidget* FrontEnd::controlWidget(const rt::Window& w, int control) const {
    View* v = view(&w);
    if (!v || !v->top) return nullptr;
    auto it = v->widgets.find(control);
    return it == v->widgets.end() ? nullptr : it->second;
}

QMainWindow* FrontEnd::frameWindow() const {
    View* f = frameView();
    return f && f->top ? f->main : nullptr;
}

void FrontEnd::tag(QObject* o, View& v, int control) {
    o->setProperty("qvWindow", QVariant::fromValue(static_cast<void*>(v.w)));
    o->setProperty("qvControl", control);
    o->installEventFilter(this);
}

// ---------------------------------------------------------------- scheduling

void FrontEnd::wake() {
    if (wakeQueued_) return;
    wakeQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] { runNow(); }, Qt::QueuedConnection);
}

void FrontEnd::runNow() {
    wakeQueued_ = false;
    if (runtime().current()) { // only the main stack may resume fibers
        wake();
        return;
    }
    if (!failure) {
        try {
            runtime().run();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    syncTimers();
    if (onIdle) onIdle();
}

void FrontEnd::syncTimers() {
    for (auto& [key, v] : views_) {
        int ms = v->w->timer > 0 ? v->w->timer * 10 : 0;
        if (ms == v->timerInterval) continue;
        v->timerInterval = ms;
        if (!ms) {
            if (v->timer) v->timer->stop();
            continue;
        }
        if (!v->timer) {
            v->timer = std::make_unique<QTimer>();
            rt::Window* win = v->w;
            connect(v->timer.get(), &QTimer::timeout, this, [this, win] {
                // Like the runtime's timer: only into a window idle in its own loop.
                rt::Thread* t = win->thread();
                if (view(win) && t && t->state == rt::ThreadState::Waiting && t->waitingOn == win &&
                    win->pending().empty())
                    win->post(ev::Timer);
            });
        }
        v->timer->start(ms);
    }
}

// ---------------------------------------------------------------- model callbacks

void FrontEnd::opened(rt::Window& w) {
    Guard g(*this);
    auto owned = std::make_unique<View>();
    View& v = *owned;
    v.w = &w;
    v.font = windowFont(w.font);
    v.units = Units::of(v.font);
    views_[&w] = std::move(owned);
    switch (w.kind()) {
    case rt::WindowKind::Frame:
        openFrame(v);
        break;
    case rt::WindowKind::MessageBox:
        openMessage(v);
        break;
    case rt::WindowKind::Popup:
        openPopup(v);
        break;
    default:
        openWindow(v);
        break;
    }
}

void FrontEnd::closed(rt::Window& w) {
    Guard g(*this);
    auto it = views_.find(&w);
    if (it == views_.end()) return;
    std::unique_ptr<View> v = std::move(it->second);
    views_.erase(it);
    if (active_ == &w) active_ = nullptr;

    // Give the activation back to the caller's window: left to itself, the MDI
    // area activates some other child and the keys go to the wrong list.
    if (w.kind() == rt::WindowKind::MdiChild || w.kind() == rt::WindowKind::Dialog) {
        rt::Window* caller = w.thread() ? runtime().windowOf(w.thread()->id) : nullptr;
        View* cv = view(caller);
        View* f = frameView();
        if (cv && cv->sub && f && f->mdi) {
            quietActivation_ = true;
            f->mdi->setActiveSubWindow(cv->sub);
            quietActivation_ = false;
            if (!v->sub) f->main->activateWindow();
            active_ = caller;
            runtime().activeThread = caller->thread()->id;
        } else if (cv && cv->top) {
            cv->top->activateWindow();
        } else if (w.thread() && runtime().activeThread == w.thread()->id && v->sub) {
            runtime().activeThread = 0;
        }
    }
    if (v->main) // the children cannot outlive their frame: ask each of them to close
        for (auto& [key, child] : views_)
            if (child->sub) child->w->post(ev::CloseWindow);
    if (v->top) {
        v->top->blockSignals(true);
        for (QObject* o : v->top->findChildren<QObject*>())
            o->blockSignals(true);
        v->top->hide();
        v->top->deleteLater();
    }
    if (v->sub && std::none_of(views_.begin(), views_.end(), [](auto& e) { return e.second->sub; }))
        releaseToolbar();
}

void FrontEnd::changed(rt::Window& w, int control) {
    Guard g(*this);
    View* v = view(&w);
    if (!v || !v->top) return;
    switch (w.kind()) {
    case rt::WindowKind::Frame:
        refreshToolbar(*v);
        return;
    case rt::WindowKind::MessageBox:
    case rt::WindowKind::Popup:
        return;
    default:
        break;
    }
    refreshWindow(*v);
    rt::Control* c = control ? w.control(control) : nullptr;
    // Containers decide what their members show: redo the whole window.
    bool all = !c || c->type == rt::ControlType::Sheet || c->type == rt::ControlType::Tab ||
               c->type == rt::ControlType::Group;
    if (all)
        for (auto& [n, each] : w.controls())
            refreshControl(*v, each);
    else
        refreshControl(*v, *c);
}

void FrontEnd::focusMoved(rt::Window& w, int control) {
    Guard g(*this);
    View* v = view(&w);
    if (!v || !v->top) return;
    if (auto l = v->lists.find(control); l != v->lists.end())
        l->second.table->setFocus();
    else if (auto it = v->widgets.find(control); it != v->widgets.end())
        it->second->setFocus();
}

void FrontEnd::cursorChanged(rt::Cursor c) {
    bool wait = c == rt::Cursor::Wait;
    if (wait == waitCursor_) return;
    waitCursor_ = wait;
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void FrontEnd::beep(int, int) {
    QApplication::beep();
}

// ---------------------------------------------------------------- windows

void FrontEnd::openWindow(View& v) {
    rt::Window& w = *v.w;
    auto* content = new Content;
    content->setFont(v.font);
    content->hint = QSize(v.units.px(w.at.w), v.units.py(w.at.h));
    v.content = content;
    createControls(v);

    View* f = frameView();
    if (w.kind() == rt::WindowKind::MdiChild && f && f->mdi) {
        auto* sub = new QMdiSubWindow;
        sub->setWidget(content);
        f->mdi->addSubWindow(sub);
        v.sub = sub;
        v.top = sub;
    } else {
        // Without a frame an MDI child stands alone; dialogs stay above the frame.
        content->setParent(f ? f->main : nullptr, f ? Qt::Dialog : Qt::Window);
        v.top = content;
    }
    v.top->setWindowTitle(qs(w.title));
    if (!w.def().icon.empty()) v.top->setWindowIcon(iconFor(w.def().icon));
    content->resize(content->hint);
    if (!w.def().resizable) content->setFixedSize(content->hint);
    refreshWindow(v);
    if (v.sub) v.sub->resize(v.sub->sizeHint());
    if (w.at.x != rt::DefaultPos) {
        v.top->move(v.units.px(w.at.x), v.units.py(w.at.y));
    } else if (!v.sub) {
        QWidget* over = f ? f->main : nullptr;
        QRect area = over ? over->geometry() : QApplication::primaryScreen()->availableGeometry();
        v.top->move(area.center() - QPoint(content->hint.width() / 2, content->hint.height() / 2));
    }
    tag(v.top, v, 0);
    if (v.content != v.top.data()) tag(v.content, v, 0);

    if (v.sub) {
        quietActivation_ = true; // a new child is active without a gain-focus event
        v.sub->show();
        f->mdi->setActiveSubWindow(v.sub);
        quietActivation_ = false;
        active_ = &w;
        if (w.thread()) runtime().activeThread = w.thread()->id;
    } else {
        v.top->show();
    }
}

void FrontEnd::refreshWindow(View& v) {
    rt::Window& w = *v.w;
    if (v.top && v.top->windowTitle() != qs(w.title)) v.top->setWindowTitle(qs(w.title));
    if (w.def().resizable && v.content)
        v.content->setMinimumSize(v.units.px(w.minWidth), v.units.py(w.minHeight));
}

void FrontEnd::sized(View& v) {
    QSize s = v.content->size();
    int wd = v.units.dx(s.width()), ht = v.units.dy(s.height());
    if (wd == v.w->at.w && ht == v.w->at.h) return;
    v.w->at.w = wd;
    v.w->at.h = ht;
    v.w->post(ev::Sized);
}

void FrontEnd::moved(View& v) {
    QPoint p = v.top->pos();
    int x = v.units.dx(p.x()), y = v.units.dy(p.y());
    if (x == v.w->at.x && y == v.w->at.y) return;
    bool placedBySystem = v.w->at.x == rt::DefaultPos;
    v.w->at.x = x;
    v.w->at.y = y;
    if (!placedBySystem) v.w->post(ev::Moved);
}

void FrontEnd::activated(QMdiSubWindow* sub) {
    if (!sub) return; // the frame lost the focus; the active child stays the same
    for (auto& [key, v] : views_) {
        if (v->sub != sub) continue;
        if (v->w == active_) return;
        active_ = v->w;
        if (v->w->thread()) runtime().activeThread = v->w->thread()->id;
        if (!quietActivation_) v->w->post(ev::GainFocus);
        return;
    }
}

// ---------------------------------------------------------------- the frame

void FrontEnd::openFrame(View& v) {
    rt::Window& w = *v.w;
    auto* main = new QMainWindow;
    v.main = main;
    v.top = main;
    v.mdi = new QMdiArea(main);
    v.content = v.mdi;
    main->setCentralWidget(v.mdi);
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
    main->resize(v.units.px(w.at.w), v.units.py(w.at.h) + chrome);
    if (w.at.x != rt::DefaultPos) main->move(v.units.px(w.at.x), v.units.py(w.at.y));
    tag(main, v, 0);
    main->show();
}

void FrontEnd::refreshToolbar(View& v) {
    for (auto& [n, widget] : v.widgets) {
        const rt::Control* c = v.w->control(n);
        auto* b = qobject_cast<QToolButton*>(widget);
        if (!c || !b) continue;
        b->setEnabled(!c->disabled);
        v.toolActions[n]->setVisible(!c->hidden);
        b->setToolTip(qs(c->tip));
        b->setStatusTip(qs(c->tip));
        if (b->property("qvIcon").toString() != qs(c->icon)) {
            b->setIcon(iconFor(c->icon));
            b->setProperty("qvIcon", qs(c->icon));
        }
    }
}

// With no child left nothing serves the toolbar: its buttons go back to disabled.
void FrontEnd::releaseToolbar() {
    View* f = frameView();
    if (!f) return;
    for (auto& [n, c] : f->w->controls())
        if (n >= 2000 && n <= 2012) c.disabled = true;
    refreshToolbar(*f);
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
        auto* d = new QPrintDialog(printer_.get(), f ? f->main : nullptr);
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
    case rt::StdAction::HelpSearch:
    case rt::StdAction::HelpOnHelp:
        showInfo(QStringLiteral("No help file is installed for this program."));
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

// ---------------------------------------------------------------- modal windows

QWidget* FrontEnd::modalParent(const rt::Window& w) const {
    if (QMainWindow* main = frameWindow()) return main;
    rt::Window* caller = w.thread() ? runtime().windowOf(w.thread()->id) : nullptr;
    View* cv = view(caller);
    return cv ? cv->top.data() : nullptr;
}

void FrontEnd::answerOnce(rt::Window* w, int value) {
    View* v = view(w);
    if (!v || v->answered) return;
    v->answered = true;
    runtime().answer(*w, value); // posts: the waiting fiber runs from the next queued call
}

void FrontEnd::openMessage(View& v) {
    rt::Window& w = *v.w;
    const rt::MessageInfo info = w.message.value_or(rt::MessageInfo{});
    auto* box = new QMessageBox(modalParent(w));
    v.top = box;
    box->setWindowTitle(qs(w.title));
    box->setText(qs(info.text));
    box->setIcon(boxIcon(info.icon));
    for (const ButtonRow& b : buttonRows)
        if (info.buttons & b.code) box->addButton(b.qt);
    if (box->buttons().isEmpty()) box->addButton(QMessageBox::Ok);
    for (const ButtonRow& b : buttonRows)
        if (b.code == info.defaultButton && box->button(b.qt)) box->setDefaultButton(b.qt);
    rt::Window* win = &w;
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
    rt::Window* win = &w;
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

// ---------------------------------------------------------------- input

// The toolbar and the menus take no focus: an entry being typed into hands
// its text over before their event, as it would when the focus left it.
void FrontEnd::commitFocusedEntry() {
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        edit && edit->isModified())
        Q_EMIT edit->editingFinished();
}

void FrontEnd::userPost(View& v, int event, int control) {
    if (control > 0) v.w->setFocusFromUser(control);
    v.w->post(event, control);
}

bool FrontEnd::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::Close:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::FocusIn:
    case QEvent::KeyPress:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return false;
    }
    auto* win = static_cast<rt::Window*>(o->property("qvWindow").value<void*>());
    View* v = win ? view(win) : nullptr;
    if (!v || !v->top) return false;
    int number = o->property("qvControl").toInt();
    rt::Control* c = number ? win->control(number) : nullptr;
    switch (e->type()) {
    case QEvent::Close:
        if (o != v->top.data()) return false;
        e->ignore(); // the procedure decides; the close box only asks
        win->post(ev::CloseWindow);
        return true;
    case QEvent::Move:
        if (o == v->top.data() && !v->main) moved(*v);
        return false;
    case QEvent::Resize:
        if (o == v->content && !v->main) sized(*v);
        return false;
    case QEvent::FocusIn:
        if (c) win->setFocusFromUser(number);
        return false;
    case QEvent::KeyPress:
        return c && keyPress(*v, *c, e);
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return c && c->type == rt::ControlType::List && listMouse(*v, *c, o, e);
    default:
        return false;
    }
}

bool FrontEnd::keyPress(View& v, rt::Control& c, QEvent* e) {
    auto* k = static_cast<QKeyEvent*>(e);
    int code = keyCodeOf(*k);
    if (!code) return false;
    char ch = keyCharOf(*k);
    runtime().setKey(code, ch);
    if (std::find(c.alertKeys.begin(), c.alertKeys.end(), code) != c.alertKeys.end()) {
        userPost(v, v.w->def().alertEvent, c.number);
        return true;
    }
    if (c.type == rt::ControlType::List) return listKey(v, c, code, ch);
    if (c.type == rt::ControlType::Button && code == key::Enter) {
        if (auto* b = qobject_cast<QAbstractButton*>(v.widgets[c.number])) b->click();
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- running a program

int exec(int argc, char** argv, std::function<void()> main) {
    std::unique_ptr<QApplication> app; // an application that is already there is used
    if (!QCoreApplication::instance()) app = std::make_unique<QApplication>(argc, argv);
    // Windows come and go (the data-source dialog closes before the frame
    // opens): the program ends when its last thread does, not its last window.
    bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    int status = 0;
    std::exception_ptr failure;
    {
        FrontEnd fe;
        fe.onIdle = [&fe] {
            if (fe.failure || runtime().halted() || !runtime().live()) QCoreApplication::exit(0);
        };
        runtime().start("Main", std::move(main), 64 * 1024);
        QApplication::exec();
        if (const auto& h = runtime().halted()) {
            status = h->status;
            if (!h->text.empty()) std::fprintf(stderr, "%s\n", h->text.c_str());
        }
        failure = fe.failure;
    }
    QApplication::setQuitOnLastWindowClosed(quitOnLast);
    if (failure) std::rethrow_exception(failure);
    return status;
}

} // namespace qv::qt
