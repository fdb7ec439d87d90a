// The Qt front-end's own life: scheduling the runtime's fibers from the main
// stack, the model's callbacks, MDI children and dialogs, activation, timers,
// and running a whole program.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>

#include <chrono>
#include <cstdio>

namespace qv::qt {

using rt::runtime;
namespace ev = rt::ev;

// ---------------------------------------------------------------- lifecycle

namespace {
struct AppFilter : QObject {
    std::function<bool(QObject*, QEvent*)> filter;
    bool eventFilter(QObject* o, QEvent* e) override { return filter(o, e); }
};
} // namespace

FrontEnd::FrontEnd() {
    runtime().clear();
    runtime().setFrontEnd(this);
    // Every window carries the program's icon unless it names its own.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(programIcon());
    auto keys = std::make_unique<AppFilter>();
    keys->filter = [this](QObject* o, QEvent* e) { return tabKey(o, e); };
    tabKeys_ = std::move(keys);
    auto holder = std::make_unique<AppFilter>();
    holder->filter = [this](QObject* o, QEvent* e) { return holdInput(o, e); };
    holder_ = std::move(holder);
    installHelpKey();
}

FrontEnd::~FrontEnd() {
    runtime().clear(); // unwinds the threads; their windows close through closed()
    held_.clear();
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
            // A window of the idle timer kind that waits again gets its next
            // timer event at once, for a slice, as a window posting to itself
            // does: otherwise each batch of an import costs a round of the
            // Qt loop (the 0 ms timer, a queued call, the loop's poll). The
            // user's input and the repaints come at the end of the slice.
            const auto until = std::chrono::steady_clock::now() + rt::Runtime::defaultSlice;
            while (!runtime().callOut() && !runtime().halted() &&
                   std::chrono::steady_clock::now() < until && postIdleTimers())
                runtime().run();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!runtime().callOut()) releaseInput();
    syncTimers();
    if (onIdle) onIdle();
}

bool FrontEnd::postIdleTimers() {
    bool posted = false;
    for (auto& [key, v] : views_) {
        rt::Window* win = v->w;
        rt::Thread* t = win->thread();
        if (win->timer == rt::Window::TimerIdle && t && t->state == rt::ThreadState::Waiting &&
            t->waitingOn == win && win->pending().empty()) {
            win->post(ev::Timer);
            posted = true;
        }
    }
    return posted;
}

void FrontEnd::syncTimers() {
    for (auto& [key, v] : views_) {
        // A timer of the idle kind fires whenever the Qt loop has nothing else to do.
        int ms = v->w->timer > 0                          ? v->w->timer * 10
                 : v->w->timer == rt::Window::TimerIdle ? 0
                                                          : -1;
        if (ms == v->timerInterval) continue;
        v->timerInterval = ms;
        if (ms < 0) {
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
    case rt::WindowKind::FileDialog:
        openFileDialog(v);
        break;
    default:
        openWindow(v);
        followBusy(w);
        // Should no paint come (a frame minimised, a display that paints
        // nothing), the window's work starts all the same.
        QTimer::singleShot(FirstPaintWait, this, [this, serial = w.serial()] {
            rt::Window* win = runtime().window(serial);
            if (View* pv = win ? view(win) : nullptr) painted(*pv);
        });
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

    // The caller takes input again first, so that its activation gives it the focus.
    if (!v->main) followBusy(w);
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
    if (v->main) keepFramePlace(*v);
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
}

// While a thread runs a window opened after another of its windows (a form
// called from a browse's list), the earlier ones show disabled, as a modal
// window's owner does: there is no modality between sub-windows of one frame.
// Message boxes and menus are modal to the whole frame already.
void FrontEnd::followBusy(const rt::Window& w) {
    if (!w.thread() || (w.kind() != rt::WindowKind::MdiChild && w.kind() != rt::WindowKind::Dialog))
        return;
    for (rt::Window* each : w.thread()->windows)
        if (View* shown = view(each); shown && shown->content && !shown->main)
            shown->content->setEnabled(!each->blocked());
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
    case rt::WindowKind::FileDialog:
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

// Only the geometry: what the user is typing into an entry stays.
void FrontEnd::placed(rt::Window& w, int control) {
    Guard g(*this);
    View* v = view(&w);
    rt::Control* c = w.control(control);
    if (v && v->top && c && v->widgets.count(control) && !v->main) placeControl(*v, *c);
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
    // Texts in the user's font may need more room than the window was
    // designed with: it grows to hold every control sized by its text.
    for (auto& [n, c] : w.controls()) {
        auto it = v.widgets.find(n);
        if (it == v.widgets.end() || !it->second || (c.at.w > 0 && c.at.h > 0)) continue;
        if (c.type == rt::ControlType::Tab || !shownInModel(w, c)) continue;
        if (!content->isAncestorOf(it->second)) continue;
        QRect g(it->second->mapTo(content, QPoint()), it->second->size());
        content->hint = content->hint.expandedTo(
            QSize(g.right() + 1 + v.units.px(4), g.bottom() + 1 + v.units.py(2)));
    }

    View* f = frameView();
    if (w.kind() == rt::WindowKind::MdiChild && f && f->mdi) {
        auto* sub = new QMdiSubWindow;
        sub->setWidget(content);
        f->mdi->addSubWindow(sub);
        leaveKeysToFrame(sub);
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
        // Ahead of the filter the MDI area puts on the application for its
        // children (the filter installed last is asked first).
        qApp->installEventFilter(tabKeys_.get());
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
        if (v->w->blocked()) {
            // Coming to a window whose thread is busy in a later one brings
            // that one forward, as a modal window's owner does.
            rt::Window* inner = runtime().windowOf(v->w->thread()->id);
            View* iv = view(inner);
            if (iv && iv->top && iv->w != v->w) {
                QMetaObject::invokeMethod(
                    this,
                    [this, serial = inner->serial()] {
                        rt::Window* in = runtime().window(serial);
                        View* now = in ? view(in) : nullptr;
                        View* f = frameView();
                        if (!now || !now->top) return;
                        if (now->sub && f && f->mdi)
                            f->mdi->setActiveSubWindow(now->sub);
                        else
                            now->top->activateWindow();
                    },
                    Qt::QueuedConnection);
            }
            return; // its thread is not the user's to come back to yet
        }
        active_ = v->w;
        if (v->w->thread()) runtime().activeThread = v->w->thread()->id;
        if (!quietActivation_) v->w->post(ev::GainFocus);
        return;
    }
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
