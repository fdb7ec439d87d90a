#!/usr/bin/env python3
"""Drives the real program through the Person browse and checks every step by
reading its windows over AT-SPI, as a screen reader does: window titles, the
list's cells, the highlighted row, the tabs and the scroll bar.

    browse_e2e.py path/to/quorvane WORKDIR

WORKDIR holds odbc.ini (one data source) and the other input files; this
writes person.inp there. Run it on a display with a session bus that has the
accessibility bus (browse_e2e_test.sh sets that up). Exit status 0 when every
check held, 1 otherwise.
"""

import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

TITLE = "Browse the Person File"
WAIT = 30  # seconds for any one thing to show up on the screen

# ------------------------------------------------------------------ the data

FIRST = ["James", "Mary", "John", "Patricia", "Robert", "Jennifer", "Michael", "Linda",
         "William", "Elizabeth", "David", "Barbara", "Richard", "Susan", "Joseph", "Jessica",
         "Thomas", "Sarah", "Charles", "Karen", "Daniel", "Nancy", "Matthew", "Lisa", "Ann"]
LAST = ["Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
        "Rodriguez", "Martinez", "Hernandez", "Lopez", "Wilson", "Anderson", "Taylor",
        "Thomas", "Moore", "Jackson", "Martin", "Lee", "Thompson", "White", "Harris", "Clark"]
TOWNS = ["Springfield", "Riverside", "Franklin", "Greenville", "Bristol", "Clinton", "Salem"]


def persons():
    """(ID, NAME, HOME, COUNTRY, STATE, SALESMAN, SALESMANID2) for IDs 1 to 90.
    Every fourth person (3, 7, ...) lives in Georgia; 5 lives in Canada and
    10 has a salesman of the other office, so neither of those two becomes a
    Person although both are in FL. Names are unique (25 x 24 combinations
    for 90 IDs); five salesmen, so that the salesman order mixes the IDs."""
    rows = []
    for pid in range(1, 91):
        name = f"{FIRST[pid % 25]} {LAST[pid * 7 % 24]}"
        country, state, office = "USA", "FL", "AA"
        if pid % 4 == 3:
            state = "GA"
        if pid == 5:
            country = "CAN"
        if pid == 10:
            office = "BB"
        rows.append((pid, name, TOWNS[pid % len(TOWNS)], country, state, pid * 7 % 5 + 1, office))
    return rows


def write_person_inp(path, rows):
    # Written in no particular order: the list has to sort them itself.
    order = sorted(rows, key=lambda r: (r[0] * 37) % 97)
    with open(path, "w", encoding="ascii", newline="\n") as out:
        for pid, name, home, country, state, salesman, office in order:
            out.write(f'{pid},"{name}","{home}","{country}","{state}",{salesman},"{office}"\n')


# ------------------------------------------------------------------ failures


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def wait_for(what, probe, timeout=WAIT):
    """Polls probe() until it returns something true, and returns that. On a
    timeout the last thing probe() saw is part of the failure."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except Failed as f:
            last = str(f)
        except Exception as e:  # the tree changes under us while windows open and close
            last = f"{type(e).__name__}: {e}"
        if PROGRAM.poll() is not None:
            raise Failed(f"the program ended (status {PROGRAM.returncode}) while waiting for {what}")
        if time.monotonic() > deadline:
            raise Failed(f"no {what}" + (f": {last}" if last else ""))
        time.sleep(0.1)


# ------------------------------------------------------------------ the screen, over AT-SPI


def application():
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == PROGRAM.pid:
                app.clearCache()  # read what the program shows now, not what it showed
                return app
        except Exception:
            continue
    return None


def children(acc):
    return [c for c in acc if c is not None]


def descendants(acc, role, name=None):
    found = []
    for c in children(acc):
        if c.getRole() == role and (name is None or c.name == name):
            found.append(c)
        found += descendants(c, role, name)
    return found


def showing(acc):
    return acc.getState().contains(pyatspi.STATE_SHOWING)


def top_levels():
    app = application()
    return [c for c in children(app) if showing(c)] if app else []


def frame():
    for w in top_levels():
        if w.getRole() == pyatspi.ROLE_FRAME and w.name == "Quorvane":
            return w
    return None


def browse_window():
    """The MDI child with the browse's title inside the frame, or None."""
    f = frame()
    if not f:
        return None
    for w in descendants(f, pyatspi.ROLE_FRAME, TITLE):
        if showing(w):
            return w
    return None


class Screen:
    """What the browse window shows: its tabs, the list's header and rows,
    the highlighted row, the scroll bar."""

    def __init__(self, window):
        tables = [t for t in descendants(window, pyatspi.ROLE_TABLE) if showing(t)]
        check(len(tables) == 1, f"{len(tables)} lists on the browse window")
        table = tables[0].queryTable()
        self.headers = [table.getColumnHeader(c).name for c in range(table.nColumns)]
        self.rows = [tuple(table.getAccessibleAt(r, c).name for c in range(table.nColumns))
                     for r in range(table.nRows)]
        self.highlighted = [r for r in range(table.nRows) if table.isRowSelected(r)]
        self.tabs = [t.name for t in descendants(window, pyatspi.ROLE_PAGE_TAB)]
        # Qt 6.4 marks the current tab focused, whether or not the tab bar has the focus.
        self.tab = [t.name for t in descendants(window, pyatspi.ROLE_PAGE_TAB)
                    if t.getState().contains(pyatspi.STATE_SELECTED) or
                    t.getState().contains(pyatspi.STATE_FOCUSED)]
        bars = [b for b in descendants(tables[0].parent, pyatspi.ROLE_SCROLL_BAR) if showing(b)]
        self.thumb = bars[0].queryValue().currentValue if bars else None

    def __str__(self):
        lines = [f"tab {self.tab}, highlighted rows {self.highlighted}, thumb {self.thumb}"]
        lines += [f"  {'>' if i in self.highlighted else ' '} {' | '.join(r)}"
                  for i, r in enumerate(self.rows)]
        return "\n".join(lines)


def screen():
    w = browse_window()
    check(w, f'no window "{TITLE}" is shown')
    return Screen(w)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


# ------------------------------------------------------------------ the user's hands


def x_window(title):
    """The program's visible top-level X window with exactly this title."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(PROGRAM.pid),
                          "--name", f"^{title}$"], capture_output=True, text=True).stdout
    for wid in out.split():
        name = subprocess.run(["xdotool", "getwindowname", wid],
                              capture_output=True, text=True).stdout.rstrip("\n")
        if name == title:
            return wid
    return None


def keys(title, *names):
    wid = wait_for(f'X window "{title}"', lambda: x_window(title))
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
    subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True)


def click(acc):
    x, y, w, h = extents(acc)
    check(w > 0 and h > 0, f'"{acc.name}" has no place on the screen')
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2),
                    "click", "1"], check=True)


def choose(menu, item):
    """Clicks a menu of the frame's menu bar, then one of its items. By mouse:
    the two Browse menus share their access key, and Qt gives a repeated
    ambiguous Alt+B to the next of them."""
    def title():
        bars = descendants(frame(), pyatspi.ROLE_MENU_BAR)
        return [m for m in children(bars[0]) if m.name == menu] if bars else None

    click(wait_for(f"menu {menu}", title)[0])
    entry = wait_for(f"item {item} of the menu {menu}",
                     lambda: [m for m in descendants(title()[0], pyatspi.ROLE_MENU_ITEM, item)
                              if showing(m)])
    click(entry[0])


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


def populate(work, expected):
    def done():
        shown = [w.name for w in top_levels()]
        check(shown == ["Quorvane"], f"windows shown: {shown}")
        db = sqlite3.connect(os.path.join(work, "e2e.sqlite"), timeout=5)
        try:
            count = db.execute("SELECT COUNT(*) FROM VexTestPer").fetchone()[0]
        finally:
            db.close()
        check(count == expected, f"{count} persons in the table")
        return True

    choose("Edit", "Populate Database")
    wait_for("end of the population", done, timeout=120)


def scenario(work):
    data = persons()
    check(len({p[1] for p in data}) == len(data), "two persons of the same name")
    write_person_inp(os.path.join(work, "person.inp"), data)
    imported = [p for p in data if p[3] == "USA" and p[6] == "AA"]
    fl = sorted((p for p in imported if p[4] == "FL"), key=lambda p: p[0])
    by_salesman = sorted(fl, key=lambda p: (p[5], p[0]))

    def dialog_lists_source():
        for w in top_levels():
            if w.name == "Select Data Source":
                return [c for c in descendants(w, pyatspi.ROLE_TABLE_CELL)
                        if c.name == "QvBrowse (SQLite3)"]
        return None

    wait_for("data source in the Select Data Source window", dialog_lists_source)
    keys("Select Data Source", "Return")
    wait_for("frame", frame)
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

    keys("Quorvane", "Page_Down")  # the next page, the highlight on the same row
    expect_page("after Page Down", fl[page:2 * page], 0, thumb=50)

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

    choose("File", "Exit")
    try:
        status = PROGRAM.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failed("the program did not end after File, Exit")
    check(status == 0, f"exit status {status}")


def main():
    global PROGRAM
    exe, work = sys.argv[1], sys.argv[2]
    PROGRAM = subprocess.Popen([exe], cwd=work)
    try:
        scenario(work)
    except Failed as f:
        print(f"browse e2e: {f}", file=sys.stderr)
        return 1
    finally:
        if PROGRAM.poll() is None:
            PROGRAM.kill()
            PROGRAM.wait()
    print("browse e2e: passed")
    return 0


PROGRAM = None

if __name__ == "__main__":
    sys.exit(main())
