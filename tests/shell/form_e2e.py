#!/usr/bin/env python3
"""Drives the real program through the Person form from the Person browse:
a change with Ctrl+Enter and OK, an insert with the Insert key, a delete with
the Delete key and its confirmation (first declined with Enter, which must
land on Cancel, then accepted with OK). Every step is read over AT-SPI (the
form's title and entries, the confirmation, the list afterwards) and checked
in the database file: the one row meant changed, added or gone, every other
row as it was.

    form_e2e.py path/to/quorvane WORKDIR

Run it through desktop_e2e.sh, which gives it a display and a session bus
with the accessibility bus. Exit status 0 when every check held, 1 otherwise.
"""

import os
import sys

import pyatspi

from desktop import (check, choose, choose_data_source, click, descendants, frame,
                     keys, leave, main, mdi_child, mdi_titles, persons, populate, query,
                     showing, top_levels, type_text, wait_for, write_person_inp)
import desktop

BROWSE = "Browse the Person File"
CHANGING = "Changing a Person Record"
ADDING = "Adding a Person Record"
SOURCE = "QvDesktop (SQLite3)"  # the one data source desktop_e2e.sh registers
PROMPTS = ["Name:", "Home:", "State:", "Salesman:"]


def stored(work):
    """Every person in the table: ID -> (Name, Home, State, Salesman)."""
    rows = query(work, "SELECT ID, NAME, HOME, State, Salesman FROM VexTestPer")
    return {r[0]: (r[1].rstrip(), r[2].rstrip(), r[3].rstrip(), r[4]) for r in rows}


def shown(person):
    """A person as the list shows it."""
    name, home, state, salesman = person
    return (name, home, state, str(salesman))


def in_browse(table):
    """The persons the browse lists (Florida), in ID order, as (ID, person)."""
    return [(pid, p) for pid, p in sorted(table.items()) if p[2] == "FL"]


def screen():
    return desktop.screen(BROWSE)


def expect_list(step, rows, highlighted):
    """Waits until the browse shows exactly these persons with this row highlighted."""
    want = [shown(p) for _, p in rows]

    def probe():
        s = screen()
        check(s.rows == want and s.highlighted == [highlighted],
              f"{step}: the list shows\n{s}\nexpected IDs {[pid for pid, _ in rows]}, "
              f"row {highlighted} highlighted")
        return s

    wait_for(f"the list {step}", probe)
    print(f"{step}: IDs {rows[0][0]} to {rows[-1][0]}, highlighted {rows[highlighted][1][0]!r}")


class Form:
    """A form window as it shows: its entries by prompt, the focused one, its buttons."""

    def __init__(self, window):
        self.window = window
        self.entries = {}
        self.focused = None
        for t in descendants(window, pyatspi.ROLE_TEXT):
            if not showing(t):
                continue
            name = t.name.strip()
            self.entries[name] = t.queryText().getText(0, -1)
            if t.getState().contains(pyatspi.STATE_FOCUSED):
                self.focused = name
        self.buttons = {b.name: b for b in descendants(window, pyatspi.ROLE_PUSH_BUTTON)
                        if showing(b)}

    def values(self):
        return tuple(self.entries.get(p) for p in PROMPTS)

    def __str__(self):
        return (f"entries {self.entries}, focus on {self.focused!r}, "
                f"buttons {sorted(self.buttons)}")


def expect_form(title, values):
    """Waits for the form of this title showing these entries, the first one
    focused, with OK and Cancel; returns it."""
    def probe():
        w = mdi_child(title)
        check(w, f'no window "{title}"; windows: {mdi_titles()}')
        f = Form(w)
        check(f.values() == values and f.focused == "Name:" and
              sorted(f.buttons) == ["Cancel", "OK"],
              f'"{title}" shows {f}, expected {dict(zip(PROMPTS, values))}')
        return f

    return wait_for(f'the form "{title}"', probe)


def fill(values):
    """Types these values into the form's entries, from the focused first one on,
    each replacing what the entry held; None leaves an entry as it is."""
    for i, v in enumerate(values):
        if i:
            keys("Quorvane", "Tab")
        if v is not None:
            keys("Quorvane", "ctrl+a")
            type_text("Quorvane", str(v))


def press_ok(form, title):
    click(form.buttons["OK"])
    wait_for(f'"{title}" to close', lambda: frame() and not mdi_child(title))


def alert(title):
    for w in top_levels():
        if w.getRole() == pyatspi.ROLE_ALERT and w.name == title:
            return w
    return None


def expect_unchanged(work, before, step):
    after = stored(work)
    check(after == before, f"{step}: the table changed: "
          f"{ {k: (before.get(k), after.get(k)) for k in set(before) | set(after) if before.get(k) != after.get(k)} }")


def scenario(work):
    data = persons()
    write_person_inp(os.path.join(work, "person.inp"), data)
    imported = [p for p in data if p[3] == "USA" and p[6] == "AA"]
    choose_data_source(SOURCE)
    populate(work, len(imported))

    table = stored(work)
    listed = in_browse(table)
    choose("Browse", "Browse the Person file")
    def first_page():  # the window may show before its first page is read
        s = screen()
        return s if s.rows else None

    page = len(wait_for(f'rows in the window "{BROWSE}"', first_page).rows)
    check(page >= 5 and 2 * page <= len(listed),
          f"{page} rows on a page: the data was made for pages of 5 to {len(listed) // 2}")
    expect_list("at the start", listed[:page], 0)

    # Change: the second person, with Ctrl+Enter; the name, home and salesman
    # are typed over, the state left; OK.
    keys("Quorvane", "Down")
    expect_list("after Down", listed[:page], 1)
    pid, person = listed[1]
    keys("Quorvane", "ctrl+Return")
    form = expect_form(CHANGING, shown(person))
    expect_unchanged(work, table, "with the change form open")
    fill(["Changed Person", "Changed Home", None, 42])
    press_ok(form, CHANGING)
    table[pid] = ("Changed Person", "Changed Home", person[2], 42)
    expect_unchanged(work, table, "after the change")
    print(f"person {pid} changed in the table")
    listed = in_browse(table)
    expect_list("after the change", listed[1:1 + page], 0)  # the page starts at it

    # Insert with the Insert key: the number is the highest plus one, taken
    # in the table the moment the form opens.
    new = max(table) + 1
    keys("Quorvane", "Insert")
    form = expect_form(ADDING, ("", "", "", "0"))
    reserved = stored(work)
    check(set(reserved) == set(table) | {new},
          f"with the insert form open the table holds IDs {sorted(set(reserved) - set(table))} "
          f"beyond the others, expected {new} reserved")
    fill(["Inserted Person", "Newtown", "FL", 7])
    press_ok(form, ADDING)
    table[new] = ("Inserted Person", "Newtown", "FL", 7)
    expect_unchanged(work, table, "after the insert")
    print(f"person {new} inserted in the table")
    listed = in_browse(table)
    check(listed[-1][0] == new, "the new person does not sort last")
    # The page ends at the new person, the last one, and highlights it.
    expect_list("after the insert", listed[-page:], page - 1)

    # Delete with the Delete key: the third person of the first page. Enter
    # answers the confirmation with its default, Cancel; then OK deletes.
    keys("Quorvane", "ctrl+Home")
    expect_list("after Ctrl+Home", listed[:page], 0)
    keys("Quorvane", "Down", "Down")
    expect_list("after Down, Down", listed[:page], 2)
    gone = listed[2][0]

    def confirmation():
        a = alert("Confirm Delete")
        check(a, f"windows shown: {[w.name for w in top_levels()]}")
        buttons = {b.name: b for b in descendants(a, pyatspi.ROLE_PUSH_BUTTON) if showing(b)}
        check(sorted(buttons) == ["Cancel", "OK"], f"buttons {sorted(buttons)}")
        default = [n for n, b in buttons.items()
                   if b.getState().contains(pyatspi.STATE_IS_DEFAULT)]
        check(default == ["Cancel"], f"default button {default}")
        # The form asks before it would open: no form window at any time.
        check(mdi_titles() == [BROWSE], f"windows in the frame: {mdi_titles()}")
        return buttons

    keys("Quorvane", "Delete")
    wait_for('"Confirm Delete" with Cancel as its default', confirmation)
    keys("Confirm Delete", "Return")
    wait_for('"Confirm Delete" to close', lambda: frame() and not alert("Confirm Delete"))
    expect_list("after Delete and Enter", listed[:page], 2)
    expect_unchanged(work, table, "after the declined delete")
    print(f"the delete of person {gone} declined with Enter")

    keys("Quorvane", "Delete")
    buttons = wait_for('"Confirm Delete" again', confirmation)
    click(buttons["OK"])
    wait_for('"Confirm Delete" to close', lambda: frame() and not alert("Confirm Delete"))
    del table[gone]
    expect_unchanged(work, table, "after the delete")
    print(f"person {gone} deleted from the table")
    listed = in_browse(table)
    # The page keeps its top; the person that followed is highlighted.
    expect_list("after the delete", listed[:page], 2)

    keys("Quorvane", "Escape")
    wait_for(f'"{BROWSE}" to close', lambda: frame() and not mdi_child(BROWSE))
    leave()
    expect_unchanged(work, table, "after the program ended")


if __name__ == "__main__":
    sys.exit(main("form e2e", scenario))
