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

void release(const rt::Window& leaving) {
    for (rt::Window* w : rt::runtime().windows())
        if (w != &leaving && w->isOpen() && w->kind() == rt::WindowKind::MdiChild) return;
    for (int b = First; b <= Last; ++b) setDisabled(b, true);
    redisplay();
}

} // namespace qv::common::toolbar
