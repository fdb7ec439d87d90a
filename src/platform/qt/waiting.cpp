// While a database call is out (runtime/outside.cpp) the Qt loop goes on:
// windows repaint, move and resize, the wait cursor shows, and the notice
// opens when it is due. The user's input is held back here, at the door of
// its window, and handed on once the call is back: a handler would otherwise
// write into the model (an entry into its record, a list's selected row, the
// last key) under the feet of the thread that is in the middle of its work.
// Only the notice takes input meanwhile.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <chrono>

namespace qv::qt {

using rt::runtime;

void FrontEnd::callStarted() {
    holding_ = true;
    qApp->installEventFilter(holder_.get());
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!restopTimer_) {
        restopTimer_ = std::make_unique<QTimer>();
        connect(restopTimer_.get(), &QTimer::timeout, this, [] { runtime().keepStopping(); });
    }
    restopTimer_->start(static_cast<int>(rt::Runtime::restopEvery.count()));
    if (auto due = runtime().noticeDue()) {
        if (!noticeTimer_) {
            noticeTimer_ = std::make_unique<QTimer>();
            noticeTimer_->setSingleShot(true);
            connect(noticeTimer_.get(), &QTimer::timeout, this, [this] {
                if (!runtime().noticeDue()) return;
                runtime().showNotice();
                if (rt::Window* n = runtime().notice()) {
                    View* v = view(n);
                    if (v && v->top) {
                        v->top->raise();
                        v->top->activateWindow();
                    }
                }
            });
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *due - std::chrono::steady_clock::now());
        noticeTimer_->start(static_cast<int>(std::max<long long>(0, left.count())));
    }
}

void FrontEnd::callEnded() {
    if (noticeTimer_) noticeTimer_->stop();
    if (restopTimer_) restopTimer_->stop();
    QApplication::restoreOverrideCursor();
    holding_ = false;
    qApp->removeEventFilter(holder_.get());
    // The held input goes on once the thread is back in its loop (runNow).
}

void FrontEnd::callFinished() {
    // From the worker thread: only a queued call is safe to make from here.
    QMetaObject::invokeMethod(
        this, [this] { runNow(); }, Qt::QueuedConnection);
}

bool FrontEnd::inNotice(QObject* o) const {
    rt::Window* n = runtime().notice();
    View* v = n ? view(n) : nullptr;
    if (!v || !v->top) return false;
    if (o->isWindowType()) return o == v->top->windowHandle();
    auto* w = qobject_cast<QWidget*>(o);
    return w && (w == v->top || v->top->isAncestorOf(w));
}

bool FrontEnd::holdInput(QObject* o, QEvent* e) {
    if (!holding_) return false;
    switch (e->type()) {
    case QEvent::ShortcutOverride:
        // Claimed for the widget, so that no menu or toolbar shortcut fires
        // now; the key itself is held below.
        if (inNotice(o)) return false;
        e->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        break;
    default:
        return false;
    }
    // Taken where the window system hands them in: replayed there, they find
    // their widget, focus and mouse grab as they would have.
    if (!o->isWindowType() || inNotice(o)) return false;
    held_.push_back({QPointer<QObject>(o), std::unique_ptr<QEvent>(e->clone())});
    return true;
}

void FrontEnd::releaseInput() {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (Held& h : held)
        if (h.to) QCoreApplication::postEvent(h.to, h.event.release());
}

bool FrontEnd::presented(const rt::Window& w) {
    if (w.kind() != rt::WindowKind::MdiChild && w.kind() != rt::WindowKind::Dialog) return true;
    View* v = view(&w);
    return !v || !v->top || v->painted;
}

void FrontEnd::painted(View& v) {
    if (v.painted) return;
    v.painted = true;
    runtime().woke(*v.w); // its thread may take the open-window event now
}

} // namespace qv::qt
