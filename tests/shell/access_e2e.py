#!/usr/bin/env python3
"""Drives the real program through AT-SPI actions alone, as a screen reader
does, and checks what they did where it counts: in Set Join Type, Toggle on
the Inner choice and Press on OK make the Complex view opened afterwards
send the Inner form; in the Person form, text set into an entry and Press on
OK change the record in the database, and a name typed into the focused
entry of an insert form is saved when OK is pressed through AT-SPI, the
focus never leaving the entry. The MultiPerson form names its entries by
their own prompts.

    access_e2e.py path/to/quorvane WORKDIR

Run it through desktop_e2e.sh, which gives it a display and a session bus
with the accessibility bus. Exit status 0 when every check held.
"""

import os
import sys

import pyatspi

from desktop import (check, choose_data_source, descendants, frame, main, mdi_child, mdi_titles,
                     persons, query, showing, top_levels, type_text, wait_for,
                     write_person_inp)
import desktop

SOURCE = "QvDesktop (SQLite3)"
BROWSE = "Browse the Person File"
CHANGING = "Changing a Person Record"
ADDING = "Adding a Person Record"
COMPLEX = "Complex Browse"


def act(acc, *names):
    """Does the first of these actions the object offers (Press, Toggle...)."""
    action = acc.queryAction()
    offered = [action.getName(i) for i in range(action.nActions)]
    for i, name in enumerate(offered):
        if name.lower() in [n.lower() for n in names]:
            check(action.doAction(i), f'"{acc.name}" refused its action {name}')
            return
    raise desktop.Failed(f'"{acc.name}" offers the actions {offered}, none of {names}')


def menu_item(menu, item):
    def find():
        bars = descendants(frame(), pyatspi.ROLE_MENU_BAR)
        menus = [m for m in desktop.children(bars[0]) if m.name == menu] if bars else []
        return menus and descendants(menus[0], pyatspi.ROLE_MENU_ITEM, item)
    return wait_for(f"item {item} of the menu {menu}", find)[0]


def command(menu, item):
    act(menu_item(menu, item), "press", "click", "activate")


def top(title):
    return wait_for(f'window "{title}"', lambda: [w for w in top_levels() if w.name == title])[0]


def button(window, name):
    return wait_for(f'button "{name}"', lambda: [b for b in descendants(
        window, pyatspi.ROLE_PUSH_BUTTON, name) if showing(b)])[0]


def entries(window):
    return {t.name.strip(): t for t in descendants(window, pyatspi.ROLE_TEXT) if showing(t)}


def set_text(window, prompt, text):
    entry = entries(window)[prompt]
    check(entry.queryEditableText().setTextContents(text), f"{prompt} refused its text")


def sql_line(window):
    lines = descendants(window, pyatspi.ROLE_TEXT)
    text = lines[0].queryText()
    return text.getText(0, text.characterCount)


def toolbar(name):
    def find():
        found = descendants(frame(), pyatspi.ROLE_PUSH_BUTTON, name)
        check([b for b in found if b.getState().contains(pyatspi.STATE_ENABLED)],
              f"{[b.name for b in descendants(frame(), pyatspi.ROLE_PUSH_BUTTON)]}, windows {mdi_titles()}")
        return [b for b in found if b.getState().contains(pyatspi.STATE_ENABLED)]
    return wait_for(f'toolbar button "{name}"', find)[0]


def stored(work, pid):
    rows = query(work, "SELECT NAME, HOME, State, Salesman FROM VexTestPer WHERE ID = ?", pid)
    return tuple(v.rstrip() if isinstance(v, str) else v for v in rows[0]) if rows else None


def scenario(work):
    data = persons()
    write_person_inp(os.path.join(work, "person.inp"), data)
    choose_data_source(SOURCE)
    command("Edit", "Populate Database")
    imported = len([p for p in data if p[3] == "USA" and p[6] == "AA"])
    wait_for("the population", lambda: [w.name for w in top_levels()] == ["Quorvane"] and
             query(work, "SELECT COUNT(*) FROM VexTestPer")[0][0] == imported, timeout=120)

    # Set Join Type: Toggle, then Press; no click, no key.
    command("Edit", "Set Join Type")
    dialog = top("Join Capacity")
    inner = wait_for("the Inner choice",
                     lambda: descendants(dialog, pyatspi.ROLE_RADIO_BUTTON, "Inner"))[0]
    act(inner, "toggle", "press")
    wait_for("Inner shown chosen", lambda: inner.getState().contains(pyatspi.STATE_CHECKED))
    act(button(dialog, "OK"), "press")
    wait_for('"Join Capacity" to close',
             lambda: not [w for w in top_levels() if w.name == "Join Capacity"])
    command("Browse", "Complex")

    def inner_sql():
        w = wait_for(f"window {COMPLEX}", lambda: mdi_child(COMPLEX))
        line = sql_line(w)
        check(" CROSS JOIN " in line and "OUTER" not in line,
              f"the Complex view opened after Inner was chosen sends {line!r}")
        return line

    wait_for("the Inner form in the Complex view", inner_sql)
    print("Set Join Type took Inner from Toggle and Press")
    desktop.keys("Quorvane", "ctrl+F4")
    wait_for(f"{COMPLEX} to close", lambda: COMPLEX not in mdi_titles())

    # The Person form: a row chosen, Edit pressed, the name set, OK pressed.
    command("Browse", "Browse the Person file")
    wait_for("rows in the Person browse", lambda: desktop.screen(BROWSE).rows)
    table = [t for t in descendants(mdi_child(BROWSE), pyatspi.ROLE_TABLE) if showing(t)][0]
    check(table.queryTable().addRowSelection(1), "the list refused to select its second row")
    wait_for("the second row highlighted", lambda: desktop.screen(BROWSE).highlighted == [1])
    chosen = desktop.screen(BROWSE).rows[1]
    pid = query(work, "SELECT ID FROM VexTestPer WHERE NAME = ?", chosen[0].ljust(20))
    pid = pid[0][0] if pid else query(work, "SELECT ID FROM VexTestPer WHERE RTRIM(NAME) = ?",
                                      chosen[0])[0][0]
    act(toolbar("Edit This Record"), "press")
    form = wait_for(f'the form "{CHANGING}"', lambda: mdi_child(CHANGING))
    wait_for("the form's entries", lambda: entries(form).get("Name:") is not None and
             entries(form)["Name:"].queryText().getText(0, -1) == chosen[0])
    set_text(form, "Name:", "Set By A Reader")
    set_text(form, "Home:", "Readerville")
    act(button(form, "OK"), "press")
    wait_for(f'"{CHANGING}" to close', lambda: not mdi_child(CHANGING))
    after = stored(work, pid)
    check(after[:2] == ("Set By A Reader", "Readerville"),
          f"person {pid} is stored as {after} after the reader's change")
    print(f"person {pid} changed through SetText and Press: {after}")

    # Insert: the name typed into the focused entry, OK pressed over AT-SPI.
    before = {r[0] for r in query(work, "SELECT ID FROM VexTestPer")}
    act(toolbar("Insert a new Record"), "press")
    form = wait_for(f'the form "{ADDING}"', lambda: mdi_child(ADDING))
    wait_for("the focus in the Name entry", lambda: entries(form)["Name:"].getState().contains(
        pyatspi.STATE_FOCUSED))
    type_text("Quorvane", "Typed Then Pressed")
    wait_for("the typed name", lambda: entries(form)["Name:"].queryText().getText(0, -1) ==
             "Typed Then Pressed")
    set_text(form, "State:", "FL")
    act(button(form, "OK"), "press")
    wait_for(f'"{ADDING}" to close', lambda: not mdi_child(ADDING))
    new = [r[0] for r in query(work, "SELECT ID FROM VexTestPer") if r[0] not in before]
    check(len(new) == 1, f"the insert added the IDs {new}")
    added = stored(work, new[0])
    check(added[0] == "Typed Then Pressed" and added[2] == "FL",
          f"person {new[0]} is stored as {added}: the typed name was not taken")
    print(f"person {new[0]} inserted with the name typed before Press: {added}")
    desktop.keys("Quorvane", "ctrl+F4")
    wait_for(f"{BROWSE} to close", lambda: BROWSE not in mdi_titles())

    # The MultiPerson form: each entry by its own prompt; "ID 2:" has none.
    command("Browse Multi Key Component Files", "Browse the Person file")
    wait_for("a MultiPerson browse", lambda: mdi_titles())
    act(toolbar("Insert a new Record"), "press")
    form = wait_for('the MultiPerson form', lambda: mdi_child("Adding a MultiPerson Record"))
    names = wait_for("the form's entries", lambda: sorted(entries(form)))
    check("ID 2:" not in names and "Name:" in names and "ID 1:" in names,
          f"the MultiPerson form's entries are named {names}")
    print(f"the MultiPerson form's entries: {names}")
    act(button(form, "Cancel"), "press")
    wait_for("the MultiPerson form to close", lambda: not mdi_child("Adding a MultiPerson Record"))
    command("File", "Exit")
    check(desktop.PROGRAM.wait(desktop.WAIT) == 0, "the program did not end well after File, Exit")


if __name__ == "__main__":
    sys.exit(main("access e2e", scenario))
