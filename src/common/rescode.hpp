// The window resizer: keeps a resizable window's controls in proportion.
//
// Attached when the window opens, it records every control's position and
// size and gives it a rule by its control type; on every sized event it lays
// the controls out again from those initial values and the ratio of the
// window's current size to its initial one. Never working from the previous
// layout, it cannot accumulate rounding, and a window brought back to its
// opening size shows exactly its opening layout.
#pragma once

#include "platform/runtime/window.hpp"

#include <cstdint>
#include <vector>

namespace qv::common {

// Anchoring modes. The low byte holds the horizontal mode, the high byte the
// vertical one (the same mode shifted by 8).
namespace anchor {
constexpr std::uint16_t Scale = 0;   // position proportional to the window's size
constexpr std::uint16_t Fixed = 1;   // the initial position, never moved
constexpr std::uint16_t Far = 2;     // kept at its distance from the right (bottom) edge
constexpr std::uint16_t Near = 4;    // kept at its distance from the left (top) edge
constexpr std::uint16_t Centre = 8;  // kept at its distance from the centre
constexpr std::uint16_t Nearer = 16; // Far or Near, whichever edge was nearer at attach
constexpr std::uint16_t vertical(std::uint16_t mode) {
    return static_cast<std::uint16_t>(mode << 8);
}
} // namespace anchor

namespace sizerule {
constexpr std::uint16_t KeepWidth = 1;
constexpr std::uint16_t KeepHeight = 2;
} // namespace sizerule

struct ResizeBox {
    std::int16_t x = 0, y = 0;
    std::uint16_t w = 0, h = 0;
    bool operator==(const ResizeBox&) const = default;
};

struct ResizeEntry {
    std::int16_t number = 0;     // the control's number in its window
    std::int16_t type = 0;       // its control type code
    std::uint16_t anchoring = 0; // anchor modes, horizontal | vertical(...)
    std::uint16_t sizeRule = 0;  // sizerule bits
    ResizeBox initial;           // the control when the resizer was attached
};

// One per window procedure activation.
struct Resizer {
    ResizeBox initial;                 // the window when attached
    ResizeBox current;                 // the window at the last resize that changed its size
    std::vector<ResizeEntry> controls; // in control-number order
    rt::Window* window = nullptr;      // null until attached and after release
};

// Builds the control list of the innermost window open in the calling thread,
// or of `window`. Strategy 2 gives each control its rule by type; any other
// strategy scales every control.
void AttachResizer(Resizer& r, std::int16_t strategy);
void AttachResizer(Resizer& r, std::int16_t strategy, rt::Window& window);

// Lays the controls out for the window's current size; a window that only
// moved is left as it is.
void ResizeControls(Resizer& r);

// Disposes of the control list; the resizer then lays out nothing.
void ReleaseResizer(Resizer& r);

} // namespace qv::common
