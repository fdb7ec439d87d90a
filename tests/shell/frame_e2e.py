#!/usr/bin/env python3
"""Drives the real program's frame as a desktop user does, reading every step
over AT-SPI: the frame opens fit for the 1280x1024 screen, so that Complex is
whole in it; Ctrl+Tab on a browse's list turns its sheet while Ctrl+F6 and
Ctrl+Shift+F6 move between the children and Ctrl+F4 closes the active one;
Window, Tile gives the Person browse's list the room its window got; a child
larger than the frame is reached with the frame's scroll bars, also after
Tile, where it is larger than its tile; and the
frame's size and place come back in a second run.

    frame_e2e.py path/to/quorvane WORKDIR

Run it through desktop_e2e.sh, which gives it a display, a session bus with
the accessibility bus and a home folder of its own (the frame's settings).
Exit status 0 when every check held.
"""

import os
import subprocess
import sys

import pyatspi

from desktop import (check, choose, choose_data_source, descendants, extents, frame, keys,
                     leave, main, mdi_child, mdi_titles, persons, populate, showing, wait_for,
                     write_person_inp, x_window)
import desktop

PERSON = "Browse the Person File"
STATE = "Browse the State File"
COMPLEX = "Complex Browse"
SOURCE = "QvDesktop (SQLite3)"
SCREEN = (1280, 1024)  # desktop_e2e.sh's display


def child(title):
    """The child window of this title, showing or scrolled out of sight."""
    f = frame()
    found = descendants(f, pyatspi.ROLE_FRAME, title) if f else []
    return found[0] if found else None


def focused_window():
    """The title of the child that holds the focus."""
    for title in mdi_titles():
        w = mdi_child(title)
        if w and [a for a in descendants(w, pyatspi.ROLE_TABLE) + descendants(w, pyatspi.ROLE_TEXT)
                  if a.getState().contains(pyatspi.STATE_FOCUSED)]:
            return title
    return None


def expect_focus(step, title):
    def probe():
        check(focused_window() == title, f"{step}: the focus is in {focused_window()!r}")
        return True
    wait_for(f"the focus in {title} {step}", probe)
    print(f"{step}: {title} is active")


def table_of(title):
    tables = [t for t in descendants(mdi_child(title), pyatspi.ROLE_TABLE) if showing(t)]
    check(len(tables) == 1, f"{len(tables)} lists in {title}")
    return tables[0]


def area_bars():
    """The frame's own scroll bars (of its MDI area), not those of a child:
    the nearest frame above them is the program's."""
    bars = []
    for b in descendants(frame(), pyatspi.ROLE_SCROLL_BAR):
        parent = b.parent
        while parent is not None and parent.getRole() != pyatspi.ROLE_FRAME:
            parent = parent.parent
        if parent is not None and parent.name == "Quorvane" and showing(b):
            bars.append(b)
    return bars


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def reach_far_corner(wid, full, why):
    """The frame made small, then its scroll bars paged until the far corner
    of Complex is in sight; the frame at its size again after."""
    xdo("windowsize", "--sync", wid, "600", "420")
    # The MDI area does not offer its scroll bars to AT-SPI: the user's mouse
    # pages through the troughs, the horizontal one just above the status
    # bar, the vertical one along the frame's right edge.
    status = wait_for("the status bar", lambda: [s for s in descendants(frame(),
                                                 pyatspi.ROLE_STATUS_BAR) if showing(s)])[0]
    fx, fy, fw, fh = extents(frame())
    sx, sy, sw, sh = extents(status)

    def in_sight():
        cx, cy, cw, ch = extents(child(COMPLEX))
        check(cx + cw <= fx + fw and cy + ch <= sy,
              f"{COMPLEX} at {cw}x{ch}+{cx}+{cy}, the frame at {fw}x{fh}+{fx}+{fy}")
        return True

    for _ in range(12):
        xdo("mousemove", "--sync", str(fx + fw - 40), str(sy - 6), "click", "1")
        xdo("mousemove", "--sync", str(fx + fw - 6), str(sy - 40), "click", "1")
        try:
            in_sight()
            break
        except desktop.Failed:
            pass
    wait_for(f"the far corner of {COMPLEX} in sight", in_sight)
    print(f"{why}: scrolled to the far corner of {COMPLEX}")
    xdo("windowsize", "--sync", wid, str(full[2]), str(full[3]))
    wait_for("the frame at its size again", lambda: extents(frame())[2:] == full[2:])


def first_run(work):
    choose_data_source(SOURCE)
    fx, fy, fw, fh = extents(frame())
    print(f"the frame opens at {fw}x{fh}+{fx}+{fy}")
    check(fw >= SCREEN[0] * 3 // 4 - 1 and fh >= SCREEN[1] * 3 // 4 - 1,
          f"the frame opens at {fw}x{fh}, not fit for a {SCREEN[0]}x{SCREEN[1]} screen")
    check(fx >= 0 and fy >= 0 and fx + fw <= SCREEN[0] and fy + fh <= SCREEN[1],
          f"the frame at {fw}x{fh}+{fx}+{fy} is not on the screen")

    data = persons()
    write_person_inp(os.path.join(work, "person.inp"), data)
    populate(work, len([p for p in data if p[3] == "USA" and p[6] == "AA"]))

    # Complex, 820 pixels wide, is whole in the frame with its close box.
    choose("Browse", "Complex")
    wait_for(f"window {COMPLEX}", lambda: mdi_child(COMPLEX))
    cx, cy, cw, ch = extents(mdi_child(COMPLEX))
    check(cx >= fx and cx + cw <= fx + fw and cy + ch <= fy + fh,
          f"{COMPLEX} at {cw}x{ch}+{cx}+{cy} is cut off by the frame at {fw}x{fh}+{fx}+{fy}")
    choose("Browse", "Browse the State file")
    wait_for(f"window {STATE}", lambda: mdi_child(STATE))
    choose("Browse", "Browse the Person file")
    wait_for("rows in the Person browse", lambda: desktop.screen(PERSON).rows)
    expect_focus("when it opened", PERSON)

    # Ctrl+Tab stays the sheet's; Ctrl+F6 and Ctrl+Shift+F6 are the frame's.
    before = desktop.screen(PERSON).tab
    keys("Quorvane", "ctrl+Tab")
    wait_for("the next tab", lambda: desktop.screen(PERSON).tab != before)
    expect_focus("after Ctrl+Tab", PERSON)
    keys("Quorvane", "ctrl+F6")
    expect_focus("after Ctrl+F6", COMPLEX)  # round the end: the first one opened
    keys("Quorvane", "ctrl+shift+F6")
    expect_focus("after Ctrl+Shift+F6", PERSON)
    keys("Quorvane", "ctrl+shift+F6")
    expect_focus("after Ctrl+Shift+F6 again", STATE)
    keys("Quorvane", "ctrl+F4")
    wait_for(f"{STATE} to close after Ctrl+F4",
             lambda: sorted(mdi_titles()) == sorted([COMPLEX, PERSON]))
    print("Ctrl+F4 closed the State browse")

    # A frame smaller than Complex: its scroll bars reach its far edge.
    wid = x_window("Quorvane")
    full = extents(frame())
    reach_far_corner(wid, full, "the frame smaller than it")

    # Tile: the list grows with its window.
    choose("Window", f"2 {PERSON}")
    expect_focus("before Tile", PERSON)
    wx, wy, ww, wh = extents(mdi_child(PERSON))
    tx, ty, tw, th = extents(table_of(PERSON))
    below = (wy + wh) - (ty + th)
    rows = len(desktop.screen(PERSON).rows)
    choose("Window", "Tile")

    def tiled():
        nx, ny, nw, nh = extents(mdi_child(PERSON))
        more = len(desktop.screen(PERSON).rows)
        check(more > rows, f"the page holds {more} rows after Tile, {rows} before; the window "
              f"{nw}x{nh}, was {ww}x{wh}")
        check(nh > wh, f"the Person browse is {nw}x{nh} after Tile, was {ww}x{wh}")
        _, lty, _, lth = extents(table_of(PERSON))
        check((ny + nh) - (lty + lth) <= below * nh / wh + 8,
              f"the list ends {(ny + nh) - (lty + lth)} pixels above the bottom of its "
              f"{nh} pixel window (was {below} of {wh})")
        return nh, lth

    nh, lth = wait_for("the list to grow with its tiled window", tiled)
    print(f"after Tile the Person browse is {nh} pixels high, its list {lth} (was {wh}, {th})")
    # Complex stays wider than its tile: the scroll bars still reach it.
    reach_far_corner(wid, full, "after Tile")

    # Where the user leaves the frame, it opens the next time.
    xdo("windowsize", "--sync", wid, "900", "640")
    xdo("windowmove", "--sync", wid, "40", "30")
    wait_for("the frame moved", lambda: extents(frame())[2:] == (900, 640))
    kept = extents(frame())
    leave()
    return kept


def scenario(work):
    kept = first_run(work)
    desktop.PROGRAM = subprocess.Popen([sys.argv[1]], cwd=work)
    choose_data_source(SOURCE)
    again = extents(frame())
    check(again == kept, f"the second run opens the frame at {again}, the first left it at {kept}")
    print(f"the second run opens the frame where the first left it: {again}")
    leave()


if __name__ == "__main__":
    sys.exit(main("frame e2e", scenario))
