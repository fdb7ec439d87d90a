#include "common/rescode.hpp"

#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::common {

namespace {

using rt::ControlType;
using namespace sizerule;

struct TypeRule {
    ControlType type;
    std::uint16_t anchoring, sizeRule;
};

// Strategy 2: buttons keep their size and their distance from the nearer
// edges; check boxes and radios keep their size; entries keep their height;
// everything else scales.
constexpr TypeRule proportional[] = {
    {ControlType::Button, anchor::Nearer | anchor::vertical(anchor::Nearer),
     KeepWidth | KeepHeight},
    {ControlType::Check, anchor::Scale, KeepWidth | KeepHeight},
    {ControlType::Radio, anchor::Scale, KeepWidth | KeepHeight},
    {ControlType::Entry, anchor::Scale, KeepHeight},
    {ControlType::Combo, anchor::Scale, KeepHeight},
    {ControlType::Spin, anchor::Scale, KeepHeight},
    {ControlType::Text, anchor::Scale, KeepHeight},
};
constexpr std::int16_t Proportional = 2;

bool skipped(ControlType t) {
    return t == ControlType::None || t == ControlType::Menu || t == ControlType::Item;
}

template <typename T> T narrow(int v) {
    return static_cast<T>(
        std::clamp<int>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

ResizeBox boxOf(const rt::Rect& r) {
    return {narrow<std::int16_t>(r.x), narrow<std::int16_t>(r.y), narrow<std::uint16_t>(r.w),
            narrow<std::uint16_t>(r.h)};
}

// The one conversion of a computed real to whole dialog units: to nearest.
int units(float v) {
    constexpr float lo = std::numeric_limits<std::int16_t>::min();
    constexpr float hi = std::numeric_limits<std::int16_t>::max();
    return static_cast<int>(std::lround(std::clamp(v, lo, hi)));
}

// A position along one axis for a mode (the horizontal codes, also for the
// vertical axis): size and size0 are the window's current and initial extent.
float along(int mode, float size, float size0, float pos0, float ratio, bool kept) {
    switch (mode) {
    case anchor::Fixed:
        return pos0;
    case anchor::Far:
        return kept ? size - (size0 - pos0) : size - (size0 - pos0) * ratio;
    case anchor::Near:
        return kept ? pos0 : pos0 * ratio;
    case anchor::Centre:
        return kept ? size / 2 + (pos0 - size0 / 2) : size / 2 + (pos0 - size0 / 2) * ratio;
    default:
        return pos0 * ratio;
    }
}

// The automatic mode becomes the nearer edge; a control exactly in the
// middle counts as nearer the left (top).
int resolved(int mode, int size0, int pos0, int extent0) {
    if (mode != anchor::Nearer) return mode;
    return size0 - pos0 - extent0 < pos0 ? anchor::Far : anchor::Near;
}

} // namespace

void AttachResizer(Resizer& r, std::int16_t strategy, rt::Window& window) {
    r.controls.clear();
    r.window = &window;
    r.initial = boxOf(window.at);
    r.current = r.initial;
    for (const auto& [n, c] : window.controls()) { // from the first control to the last
        if (skipped(c.type)) continue;
        ResizeEntry e{.number = narrow<std::int16_t>(n),
                      .type = narrow<std::int16_t>(static_cast<int>(c.type)),
                      .initial = boxOf(c.at)};
        if (strategy == Proportional)
            for (const TypeRule& rule : proportional)
                if (rule.type == c.type) {
                    e.anchoring = rule.anchoring;
                    e.sizeRule = rule.sizeRule;
                }
        r.controls.push_back(e);
    }
}

void AttachResizer(Resizer& r, std::int16_t strategy) {
    rt::Thread* t = rt::runtime().current();
    if (rt::Window* w = t ? rt::runtime().windowOf(t->id) : nullptr) AttachResizer(r, strategy, *w);
}

void ResizeControls(Resizer& r) {
    if (!r.window) return;
    ResizeBox now = boxOf(r.window->at);
    if (now.w == r.current.w && now.h == r.current.h) return;
    r.current = now;

    const ResizeBox& win0 = r.initial;
    const float W = now.w, H = now.h, W0 = win0.w, H0 = win0.h;
    const float rx = win0.w ? W / W0 : 1.0f;
    const float ry = win0.h ? H / H0 : 1.0f;
    for (const ResizeEntry& e : r.controls) {
        const ResizeBox& c0 = e.initial;
        bool keepW = e.sizeRule & KeepWidth, keepH = e.sizeRule & KeepHeight;
        float x = c0.x * rx, y = c0.y * ry;
        float w = keepW ? c0.w : c0.w * rx;
        float h = keepH ? c0.h : c0.h * ry;
        int hmode = resolved(e.anchoring & 0xFF, win0.w, c0.x, c0.w);
        int vmode = resolved(e.anchoring >> 8, win0.h, c0.y, c0.h);
        if (rx != 1.0f) x = along(hmode, W, W0, c0.x, rx, keepW);
        if (ry != 1.0f) y = along(vmode, H, H0, c0.y, ry, keepH);
        // A line one unit wide (a vertical rule) keeps its width.
        bool rule = e.type == static_cast<int>(ControlType::Line) && c0.w == 1;
        r.window->setPosition(e.number, units(x), units(y), rule ? rt::Window::Unchanged : units(w),
                              units(h));
    }
}

void ReleaseResizer(Resizer& r) {
    r.controls.clear();
    r.controls.shrink_to_fit();
    r.window = nullptr;
}

} // namespace qv::common
