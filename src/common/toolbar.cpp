/*
 * Lets child windows share the toolbar of the one open frame. The setters look the frame up afresh
 * on each call and do nothing without a frame or such a button. They change only the control's
 * state, so claimForList and release finish with redisplay to show the result. Between those two,
 * navigate turns clicks into events for the claiming window.
 */
#include "common/toolbar.hpp"

#include "platform/runtime/runtime.hpp"

namespace qv::common::toolbar {

rt::Window* frame() {
    for (rt::Window* w : rt::runtime().windows())
        if (w->kind() == rt::WindowKind::Frame && w->isOpen()) return w;
    return nullptr;
}

void setDisabled(int button, bool disabled) {
    rt::Window* f = frame();
    rt::Control* c = f ? f->control(button) : nullptr;
    if (c) c->disabled = disabled;
}

void setTip(int button, std::string_view tip) {
    rt::Window* f = frame();
    rt::Control* c = f ? f->control(button) : nullptr;
    if (c) c->tip = tip;
}

void redisplay() {
    if (rt::Window* f = frame())
        for (int b = First; b <= Last; ++b) f->display(b);
}

void claimForList(const rt::Window& w, int help, std::span<const Follows> follows) {
    // Control 0 and a number the window doesn't have both count as disabled, so the button is
    // switched off too.
    auto disabled = [&](int control) {
        const rt::Control* c = control ? w.control(control) : nullptr;
        return !c || c->disabled;
    };
    // Relies on the button numbers from Bottom (2004) to Locate (2010) being contiguous. It runs
    // before `follows`, so an entry there can still disable one of these.
    for (int b = Bottom; b <= Locate; ++b)
        setDisabled(b, false);
    setDisabled(Help, disabled(help));
    for (Follows f : follows)
        setDisabled(f.button, disabled(f.control));
    setDisabled(History, true);
    static constexpr std::pair<int, std::string_view> tips[] = {
        {Down, "Go to the Next Record"},  {Bottom, "Go to the Last Page"},
        {Top, "Go to the First Page"},    {PageDown, "Go to the Next Page"},
        {PageUp, "Go to the Prior Page"}, {Up, "Go to the Prior Record"},
        {Insert, "Insert a new Record"}};
    for (auto [b, tip] : tips)
        setTip(b, tip);
    redisplay();
}

bool navigate(rt::Window& w, int list, int button) {
    static constexpr std::pair<int, int> moves[] = {
        {Bottom, rt::ev::ScrollBottom}, {Top, rt::ev::ScrollTop},   {PageDown, rt::ev::PageDown},
        {PageUp, rt::ev::PageUp},       {Down, rt::ev::ScrollDown}, {Up, rt::ev::ScrollUp},
        {Locate, rt::ev::Locate}};
    for (auto [b, event] : moves)
        if (b == button) {
            w.post(event, list);
            return true;
        }
    if (button != Help) return false;
    rt::runtime().help(w); // the window's page of the manual, as F1 shows it
    return true;
}

void release(const rt::Window& leaving) {
    // The leaving window may still be open at this point, so it is left out of the search.
    for (rt::Window* w : rt::runtime().windows())
        if (w != &leaving && w->isOpen() && w->kind() == rt::WindowKind::MdiChild) return;
    for (int b = First; b <= Last; ++b) setDisabled(b, true);
    redisplay();
}

} // namespace qv::common::toolbar
