#!/usr/bin/env python3
"""Drives the real program through the Person browse and checks every step by
reading its windows over AT-SPI, as a screen reader does: window titles, the
list's cells, the highlighted row, the tabs and the scroll bar.

    browse_e2e.py path/to/quorvane WORKDIR

WORKDIR holds odbc.ini (one data source) and the other input files; this
writes person.inp there. Run it through desktop_e2e.sh, which gives it a
display and a session bus with the accessibility bus. Exit status 0 when every
check held, 1 otherwise.
"""

import os
import sys

import pyatspi

from desktop import (check, choose, choose_data_source, click, descendants, frame, keys,
                     leave, main, mdi_child, persons, populate, wait_for, write_person_inp)
import desktop

TITLE = "Browse the Person File"
SOURCE = "QvDesktop (SQLite3)"  # the one data source desktop_e2e.sh registers
# The frame's toolbar buttons, by the names their tips give them.
TOOLBAR = ["Go to the First Page", "Go to the Prior Page", "Go to the Prior Record",
           "Locate record", "Go to the Next Record", "Go to the Next Page",
           "Go to the Last Page", "Select This Record", "Insert a New Record",
           "Edit This Record", "Delete This Record", "Previous value", "Get Help"]


def browse_window():
    return mdi_child(TITLE)


def screen():
    return desktop.screen(TITLE)


def expect_sql(step, *parts):
    """Waits until the one line under the list reads these parts. The line
    is reached from the keyboard and read-only, also to a screen reader's
    editable-text calls."""
    def probe():
        lines = descendants(browse_window(), pyatspi.ROLE_TEXT)
        check(len(lines) == 1, f"{len(lines)} text lines on the window")
        states = lines[0].getState()
        check(states.contains(pyatspi.STATE_FOCUSABLE) and
              states.contains(pyatspi.STATE_READ_ONLY),
              f"{step}: the SQL line is not a focusable, read-only line: "
              f"{[pyatspi.stateToString(x) for x in states.getStates()]}")
        text = lines[0].queryText()
        line = text.getText(0, text.characterCount)
        check(all(p in line for p in parts), f"{step}: the SQL line reads {line!r}; wanted {parts}")
        return lines[0], line

    accessible, line = wait_for(f"SQL {step}", probe)
    try:
        accessible.queryEditableText().setTextContents("DROP TABLE VexTestPer")
    except NotImplementedError:
        pass
    text = accessible.queryText()
    check(text.getText(0, text.characterCount) == line, f"{step}: the SQL line took a text")
    print(f"SQL {step}: {line[:120]}...")


# ------------------------------------------------------------------ the scenario


def expect_page(step, rows, highlighted, thumb=None):
    """Waits until the list shows exactly these persons (Name, Home, State,
    Salesman, in this order) with this row highlighted."""
    want = [(name, home, state, str(salesman)) for _, name, home, _, state, salesman, _ in rows]

    def probe():
        s = screen()
        check(s.rows == want and s.highlighted == [highlighted] and
              (thumb is None or s.thumb == thumb),
              f"{step}: the list shows\n{s}\nexpected rows {[r[1] for r in rows]}, "
              f"row {highlighted} highlighted" + (f", thumb {thumb}" if thumb is not None else ""))
        return s

    s = wait_for(f"page {step}", probe)
    print(f"{step}: rows {rows[0][1]!r} (ID {rows[0][0]}) to {rows[-1][1]!r} (ID {rows[-1][0]}), "
          f"highlighted {rows[highlighted][1]!r}")
    return s


def scenario(work):
    data = persons()
    check(len({p[1] for p in data}) == len(data), "two persons of the same name")
    write_person_inp(os.path.join(work, "person.inp"), data)
    imported = [p for p in data if p[3] == "USA" and p[6] == "AA"]
    fl = sorted((p for p in imported if p[4] == "FL"), key=lambda p: p[0])
    by_salesman = sorted(fl, key=lambda p: (p[5], p[0]))

    choose_data_source(SOURCE)
    # A screen reader finds every toolbar button by its name.
    for name in TOOLBAR:
        wait_for(f'toolbar button "{name}"',
                 lambda: descendants(frame(), pyatspi.ROLE_PUSH_BUTTON, name))
    populate(work, len(imported))

    choose("Browse", "Browse the Person file")
    def first_page():  # the window may show before its first page is read
        s = screen()
        return s if s.rows else None

    first = wait_for(f'rows in the window "{TITLE}"', first_page)
    check(first.headers == ["Name", "Home", "State", "Salesman"], f"columns {first.headers}")
    check(first.tabs == ["PER:PerID", "PER:StaKey", "PER:SalesmanKey"], f"tabs {first.tabs}")
    check(first.tab == ["PER:PerID"], f"tab shown at the start: {first.tab}")
    page = len(first.rows)
    print(f"the list holds {page} rows; {len(fl)} persons in FL")
    check(page >= 5 and 3 * page <= len(fl),
          f"{page} rows on a page: the data was made for pages of 5 to {len(fl) // 3}")
    expect_page("at the start", fl[:page], 0)
    expect_sql("of the first page", "SELECT ", "State = 'FL'")

    keys("Quorvane", "Page_Down")  # the next page, the highlight on the same row
    expect_page("after Page Down", fl[page:2 * page], 0, thumb=50)
    expect_sql("after Page Down", "State = 'FL'", f"-- values: {fl[page - 1][0]}")

    keys("Quorvane", "ctrl+End")  # the last page, its last row highlighted
    expect_page("after Ctrl+End", fl[-page:], page - 1, thumb=100)

    # The locator: 5 is no Person (in Canada), so the first with an ID >= 5 is found.
    keys("Quorvane", "5")
    at = next(i for i, p in enumerate(fl) if p[0] >= 5)
    check(fl[at][0] == 6, "the data has no Person 6 in FL")
    expect_page("after typing 5", fl[at:at + page], 0)

    # The salesman order starts at the first person whose salesman is the
    # highlighted one's: that is person 1, not 6.
    tab = wait_for("tab PER:SalesmanKey", lambda: descendants(browse_window(),
                                                             pyatspi.ROLE_PAGE_TAB,
                                                             "PER:SalesmanKey"))
    click(tab[0])
    start = next(i for i, p in enumerate(by_salesman) if p[5] >= fl[at][5])
    check(by_salesman[start][0] == 1, "the data has no earlier person of person 6's salesman")
    check(start + page <= len(by_salesman), "the salesman page would run into the end")
    s = expect_page("after the PER:SalesmanKey tab", by_salesman[start:start + page], 0)
    check(s.tab == ["PER:SalesmanKey"], f"tab shown: {s.tab}")

    keys("Quorvane", "Escape")
    wait_for(f'window "{TITLE}" to close', lambda: frame() and not browse_window())
    print(f'"{TITLE}" closed')

    leave()


if __name__ == "__main__":
    sys.exit(main("browse e2e", scenario))
