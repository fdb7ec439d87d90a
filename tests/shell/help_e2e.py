#!/usr/bin/env python3
"""Drives the real program's help over AT-SPI, as a screen reader user would:
Help, Contents opens the help window on the contents; F1 in the Person browse
and the toolbar's "Get Help" open the browse's page; the search field lists
the pages holding a word, and Return opens the first.

    help_e2e.py path/to/quorvane WORKDIR

Run it through desktop_e2e.sh. Exit status 0 when every check held.
"""

import sys

import pyatspi

from desktop import (check, choose, choose_data_source, descendants, frame, keys, leave, main,
                     mdi_child, top_levels, type_text, wait_for)

SOURCE = "QvDesktop (SQLite3)"
HELP = "Quorvane Help"


def help_window():
    return [w for w in top_levels() if w.name == HELP]


def page_text():
    """The text of the page the help window shows."""
    w = help_window()
    check(w, f'no window "{HELP}": {[t.name for t in top_levels()]}')
    # A read-only text is a label to Qt's accessibility, a text to others.
    pages = [p for role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_TEXT, pyatspi.ROLE_DOCUMENT_TEXT)
             for p in descendants(w[0], role, "Help page")]
    check(pages, "the help window has no page")
    t = pages[0].queryText()
    return t.getText(0, t.characterCount)


def expect_page(step, heading):
    def shown():
        text = page_text()
        check(text.startswith(heading), f"{step}: the page starts {text[:60]!r}")
        return text

    text = wait_for(f'the page "{heading}" ({step})', shown)
    print(f"{step}: {heading!r}")
    return text


def scenario(work):
    choose_data_source(SOURCE)

    choose("Help", "Contents")
    expect_page("Help, Contents", "Quorvane Help: Contents")
    keys(HELP, "Escape")
    wait_for("the help window to close on Esc", lambda: not help_window())

    choose("Browse", "Browse the Person file")
    wait_for('window "Browse the Person File"', lambda: mdi_child("Browse the Person File"))
    keys("Quorvane", "F1")
    text = expect_page("F1 in the Person browse", "Browse the Person File")
    check("PER:StaKey" in text, "the page lists the browse's tabs")

    # The search: every page holding the word, the first opened with Return.
    keys(HELP, "alt+s")
    type_text(HELP, "populate")

    def listed():
        lists = [l for l in descendants(help_window()[0], pyatspi.ROLE_LIST, "Pages")]
        check(lists, "no list of pages")
        names = [i.name for i in descendants(lists[0], pyatspi.ROLE_LIST_ITEM)]
        check(names and names[0] == "Populate Database", f"pages found: {names}")
        return names

    names = wait_for("pages holding 'populate'", listed)
    check("Browse the Person File" not in names, f"a page without the word is listed: {names}")
    keys(HELP, "Return")
    expect_page("Return in the search field", "Populate Database")

    # The toolbar's Help serves the active window: the browse's page again.
    # Pressed as a screen reader presses it: the help window may cover it.
    buttons = wait_for('the toolbar button "Get Help"',
                       lambda: descendants(frame(), pyatspi.ROLE_PUSH_BUTTON, "Get Help"))
    action = buttons[0].queryAction()
    presses = [i for i in range(action.nActions) if action.getName(i) == "Press"]
    check(presses, f'"Get Help" has no Press action')
    action.doAction(presses[0])
    expect_page('the toolbar\'s "Get Help"', "Browse the Person File")

    keys(HELP, "Escape")
    wait_for("the help window to close", lambda: not help_window())
    leave()


if __name__ == "__main__":
    sys.exit(main("help e2e", scenario))
