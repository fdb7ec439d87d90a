#!/usr/bin/env python3
"""Drives the real program through a joined view and the join settings, and
reads the SQL line under the view's list over AT-SPI, as a screen reader
does: Complex opened and paged to its end shows the outer joins it sent;
after Inner is chosen in Set Join Type, Complex opened again shows the other
SQL, while the window opened first keeps its own, also when coming back to
it rebuilds its page.

    views_e2e.py path/to/quorvane WORKDIR

Run it through desktop_e2e.sh, which gives it a display and a session bus
with the accessibility bus. Exit status 0 when every check held.
"""

import os
import sys

import pyatspi

from desktop import (check, choose, choose_data_source, click, descendants, frame, keys,
                     leave, main, persons, populate, top_levels, wait_for, write_person_inp)
import desktop

TITLE = "Complex Browse"
SOURCE = "QvDesktop (SQLite3)"


def windows():
    """The open Complex windows. Wider than the frame opens, they do not
    count as showing, whole."""
    f = frame()
    return descendants(f, pyatspi.ROLE_FRAME, TITLE) if f else []


def rows(window):
    tables = descendants(window, pyatspi.ROLE_TABLE)
    check(len(tables) == 1, f"{len(tables)} lists on the window")
    return tables[0].queryTable().nRows


def sql_line(window):
    """The text of the one line under the list."""
    lines = descendants(window, pyatspi.ROLE_TEXT)
    check(len(lines) == 1, f"{len(lines)} text lines on the window")
    text = lines[0].queryText()
    return text.getText(0, text.characterCount)


def expect_sql(step, window, *parts, absent=()):
    def probe():
        line = sql_line(window)
        check(all(p in line for p in parts) and not any(a in line for a in absent),
              f"{step}: the SQL line reads {line!r}; wanted {parts}, not {absent}")
        return line

    line = wait_for(f"SQL {step}", probe)
    print(f"{step}: ...{line[line.find(' FROM '):][:150]}...")
    return line


def scenario(work):
    data = persons()
    write_person_inp(os.path.join(work, "person.inp"), data)
    imported = [p for p in data if p[3] == "USA" and p[6] == "AA"]
    choose_data_source(SOURCE)
    populate(work, len(imported))

    choose("Browse", "Complex")

    def shown():
        check(windows(), f"windows shown: {desktop.mdi_titles()}")
        return rows(windows()[0]) > 0 and windows()[0]

    first = wait_for(f'window "{TITLE}" with rows', shown)
    expect_sql("of the first page", first, "SELECT ", "LEFT OUTER JOIN", " ASC LIMIT ")
    keys("Quorvane", "ctrl+End")
    expect_sql("of the last page", first, "LEFT OUTER JOIN", " DESC LIMIT ")

    choose("Edit", "Set Join Type")
    dialog = wait_for('window "Join Capacity"',
                      lambda: [w for w in top_levels() if w.name == "Join Capacity"])[0]
    click(wait_for("the Inner choice",
                   lambda: descendants(dialog, pyatspi.ROLE_RADIO_BUTTON, "Inner"))[0])
    wait_for("Inner chosen", lambda: descendants(dialog, pyatspi.ROLE_RADIO_BUTTON, "Inner")[0]
             .getState().contains(pyatspi.STATE_CHECKED))
    click(descendants(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK")[0])
    wait_for('"Join Capacity" to close', lambda: not [w for w in top_levels()
                                                      if w.name == "Join Capacity"])

    choose("Browse", "Complex")
    second = wait_for(f'a second window "{TITLE}" joining the new way',
                      lambda: [w for w in windows() if len(windows()) == 2 and
                               "CROSS JOIN" in sql_line(w)])[0]
    expect_sql("opened after Inner was chosen", second, " CROSS JOIN ", absent=("OUTER",))

    # Coming back to the first window rebuilds its page at the highlighted
    # row, under the options it was opened with.
    older = [w for w in windows() if "OUTER" in sql_line(w)]
    check(len(older) == 1, "the first window no longer shows its outer joins")
    choose("Window", f"1 {TITLE}")  # the window list, in the order they opened
    expect_sql("of the first window, rebuilt", older[0], "LEFT OUTER JOIN", "-- values: ",
               absent=("CROSS",))

    leave()


if __name__ == "__main__":
    sys.exit(main("views e2e", scenario))
