"""What the end-to-end scenarios share: the real program started in a work
folder, its windows read over AT-SPI as a screen reader reads them, and the
user's hands (keys and mouse clicks through xdotool). desktop_e2e.sh runs a
scenario on a private display with a private session bus that carries the
accessibility bus.
"""

import os
import sqlite3
import subprocess
import sys
import time

import pyatspi

WAIT = 30  # seconds for any one thing to show up on the screen

PROGRAM = None  # the program under test, once started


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


def mdi_child(title):
    """The shown MDI child with this title inside the frame, or None."""
    f = frame()
    if not f:
        return None
    for w in descendants(f, pyatspi.ROLE_FRAME, title):
        if showing(w):
            return w
    return None


def mdi_titles():
    f = frame()
    return [w.name for w in descendants(f, pyatspi.ROLE_FRAME) if showing(w)] if f else []


class Screen:
    """What a browse window shows: its tabs, the list's header and rows,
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


def screen(title):
    w = mdi_child(title)
    check(w, f'no window "{title}" is shown')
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
    """Keys typed into the top-level window of this title; they go to
    whatever has the focus inside it."""
    wid = wait_for(f'X window "{title}"', lambda: x_window(title))
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
    subprocess.run(["xdotool", "key", "--delay", "100", *names], check=True)


def type_text(title, text):
    wid = wait_for(f'X window "{title}"', lambda: x_window(title))
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], check=True)
    subprocess.run(["xdotool", "type", "--delay", "50", text], check=True)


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


# ------------------------------------------------------------------ the program


def query(work, sql, *params):
    """Rows of a query on the data source's database file, through a
    connection of this script's own, closed again at once."""
    db = sqlite3.connect(os.path.join(work, "e2e.sqlite"), timeout=5)
    try:
        return db.execute(sql, params).fetchall()
    finally:
        db.close()


def choose_data_source(source):
    def listed():
        for w in top_levels():
            if w.name == "Select Data Source":
                return [c for c in descendants(w, pyatspi.ROLE_TABLE_CELL) if c.name == source]
        return None

    wait_for("data source in the Select Data Source window", listed)
    keys("Select Data Source", "Return")
    wait_for("frame", frame)


def populate(work, expected):
    def done():
        shown = [w.name for w in top_levels()]
        check(shown == ["Quorvane"], f"windows shown: {shown}")
        count = query(work, "SELECT COUNT(*) FROM VexTestPer")[0][0]
        check(count == expected, f"{count} persons in the table")
        return True

    choose("Edit", "Populate Database")
    wait_for("end of the population", done, timeout=120)


def leave():
    choose("File", "Exit")
    try:
        status = PROGRAM.wait(WAIT)
    except subprocess.TimeoutExpired:
        raise Failed("the program did not end after File, Exit")
    check(status == 0, f"exit status {status}")


def main(name, scenario):
    """Runs scenario(work) against the program named on the command line
    (argv: path/to/quorvane WORKDIR); exit status 0 when every check held."""
    global PROGRAM
    exe, work = sys.argv[1], sys.argv[2]
    PROGRAM = subprocess.Popen([exe], cwd=work)
    try:
        scenario(work)
    except Failed as f:
        print(f"{name}: {f}", file=sys.stderr)
        return 1
    finally:
        if PROGRAM.poll() is None:
            PROGRAM.kill()
            PROGRAM.wait()
    print(f"{name}: passed")
    return 0
