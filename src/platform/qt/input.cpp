// The user's input as the program's events: keys with their key codes and
// alert keys, the close box, moves and resizes, focus.
#include "platform/qt/frontend.hpp"

#include "platform/qt/view.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace qv::qt {

using rt::runtime;
namespace ev = rt::ev;
namespace key = rt::key;

namespace {

// Key codes as the procedures know them; modifiers add 0x100 (Shift), 0x200
// (Ctrl) and 0x400 (Alt). Letters, digits and function keys are computed.
struct KeyRow {
    int qt, code;
};
constexpr KeyRow keyRows[] = {
    {Qt::Key_Return, key::Enter},  {Qt::Key_Enter, key::Enter},
    {Qt::Key_Escape, key::Esc},    {Qt::Key_Tab, 9},
    {Qt::Key_Backtab, 0x100 + 9},  {Qt::Key_Backspace, 8}, // Backtab is Shift+Tab
    {Qt::Key_Space, 0x20},         {Qt::Key_Insert, key::Insert},
    {Qt::Key_Delete, key::Delete}, {Qt::Key_Home, key::Home},
    {Qt::Key_End, key::End},       {Qt::Key_PageUp, key::PgUp},
    {Qt::Key_PageDown, key::PgDn}, {Qt::Key_Left, 0x25},
    {Qt::Key_Up, key::Up},         {Qt::Key_Right, 0x27},
    {Qt::Key_Down, key::Down},     {Qt::Key_Apostrophe, 0xC0},
    {Qt::Key_QuoteLeft, 0xC0},
};

// 0 for keys that mean nothing to the program (modifiers on their own, say,
// or a punctuation key, which is known by the character it typed).
int keyCodeOf(const QKeyEvent& e) {
    int k = e.key(), code = 0;
    for (const KeyRow& r : keyRows)
        if (r.qt == k) code = r.code;
    if (!code && k >= Qt::Key_F1 && k <= Qt::Key_F24) code = key::F1 + (k - Qt::Key_F1);
    if (!code && ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9)))
        code = k;
    if (!code) return 0;
    Qt::KeyboardModifiers m = e.modifiers();
    if (m & Qt::ShiftModifier && k != Qt::Key_Backtab) code += 0x100;
    if (m & Qt::ControlModifier) code += key::Ctrl;
    if (m & Qt::AltModifier) code += 0x400;
    return code;
}

// The character a key typed, for the locator; 0 when it typed none.
char keyCharOf(const QKeyEvent& e) {
    if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return 0;
    QString t = e.text();
    if (t.size() != 1) return 0;
    char16_t u = t.front().unicode();
    return u >= 0x20 && u < 0x7F ? static_cast<char>(u) : 0;
}

} // namespace

// The toolbar and the menus take no focus: an entry being typed into hands
// its text over before their event, as it would when the focus left it.
void FrontEnd::commitFocusedEntry() {
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        edit && edit->isModified())
        Q_EMIT edit->editingFinished();
}

// Input of a window whose thread runs a later window is dropped (input()).
void FrontEnd::userPost(View& v, int event, int control) {
    if (control > 0 && !v.w->blocked()) v.w->setFocusFromUser(control);
    v.w->input(event, control);
}

bool FrontEnd::eventFilter(QObject* o, QEvent* e) {
    switch (e->type()) {
    case QEvent::Paint:
        if (auto* win = static_cast<rt::Window*>(o->property("qvWindow").value<void*>()))
            if (View* pv = view(win); pv && pv->top && !pv->painted)
                if (o == pv->top.data() || o == pv->content) painted(*pv);
        return false;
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
    if (c && win->blocked() && e->type() != QEvent::Move && e->type() != QEvent::Resize &&
        e->type() != QEvent::FocusIn && e->type() != QEvent::Close) {
        // Its thread runs a window opened after it: what reaches a control
        // now (a key already on its way) is dropped, never carried out late.
        win->input(ev::Accepted, number);
        return true;
    }
    switch (e->type()) {
    case QEvent::Close:
        if (o != v->top.data()) return false;
        e->ignore(); // the procedure decides; the close box only asks
        win->input(ev::CloseWindow);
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

// Ctrl+Tab and Ctrl+Shift+Tab reach the application's filters before any
// widget, and the MDI area takes them there to cycle its children; on a
// control that stands on a sheet they change the sheet's tab instead.
bool FrontEnd::tabKey(QObject* o, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) ||
        !(k->modifiers() & Qt::ControlModifier))
        return false;
    for (QObject* at = o; at; at = at->parent()) {
        QVariant number = at->property("qvControl");
        if (!number.isValid()) continue; // a part of a control, such as a sheet's tab bar
        auto* win = static_cast<rt::Window*>(at->property("qvWindow").value<void*>());
        View* v = win ? view(win) : nullptr;
        rt::Control* c = v && v->top ? win->control(number.toInt()) : nullptr;
        return c && keyPress(*v, *c, e);
    }
    return false;
}

bool FrontEnd::keyPress(View& v, rt::Control& c, QEvent* e) {
    auto* k = static_cast<QKeyEvent*>(e);
    int code = keyCodeOf(*k);
    char ch = keyCharOf(*k);
    if (!code && !ch) return false;
    runtime().setKey(code, ch);
    if (code && std::find(c.alertKeys.begin(), c.alertKeys.end(), code) != c.alertKeys.end()) {
        userPost(v, v.w->def().alertEvent, c.number);
        return true;
    }
    bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
    if (tab && (k->modifiers() & Qt::ControlModifier)) {
        bool back = k->key() == Qt::Key_Backtab || (k->modifiers() & Qt::ShiftModifier);
        return stepTab(v, c, back ? -1 : 1);
    }
    if (code == key::Esc && v.w->kind() != rt::WindowKind::Frame) {
        // Esc that the window does not take itself asks it to close, as the
        // close box does: a dialog is left without its OK.
        v.w->input(ev::CloseWindow);
        return true;
    }
    if (c.type == rt::ControlType::List) return listKey(v, c, code, ch);
    if (c.type == rt::ControlType::Button && code == key::Enter) {
        if (auto* b = qobject_cast<QAbstractButton*>(v.widgets[c.number])) b->click();
        return true;
    }
    return false;
}

} // namespace qv::qt
