// The frame's toolbar as the child windows drive it: the window that has
// the focus claims it, sets which buttons work for it and maps their clicks
// onto its own list or form.
#pragma once

#include "platform/runtime/window.hpp"

#include <span>
#include <string_view>

namespace qv::common::toolbar {

constexpr int Insert = 2000;
constexpr int Change = 2001;
constexpr int Delete = 2002;
constexpr int Select = 2003;
constexpr int Bottom = 2004;
constexpr int Top = 2005;
constexpr int PageDown = 2006;
constexpr int PageUp = 2007;
constexpr int Down = 2008;
constexpr int Up = 2009;
constexpr int Locate = 2010;
constexpr int History = 2011;
constexpr int Help = 2012;
constexpr int First = Insert, Last = Help;

inline bool isButton(int control) { return control >= First && control <= Last; }

// The open frame window, or nullptr when there is none (procedures run alone in tests).
rt::Window* frame();

void setDisabled(int button, bool disabled);
void setTip(int button, std::string_view tip);
void redisplay(); // every button

// A frame button that follows the disabled state of a control of the
// claiming window; control 0 (none) disables it.
struct Follows {
    int button;
    int control;
};

// The claim of a list window: the navigation buttons enabled, Help as the
// window's Help button, History disabled, the buttons in `follows` as their
// controls, the tips of the navigation and Insert buttons, all redisplayed.
// Buttons it names nowhere keep their state.
void claimForList(const rt::Window& w, int help, std::span<const Follows> follows = {});

// A click on a navigation button becomes the list's scroll or locate event
// and Help the window's page of the manual, as F1 shows it. False for the other buttons, which the window maps.
bool navigate(rt::Window& w, int list, int button);

// A child window is leaving: when no other child stays open, no button stays
// enabled for a window that is gone.
void release(const rt::Window& leaving);

} // namespace qv::common::toolbar
