#!/usr/bin/python3
"""Drives asm2rom's windows as a screen reader does, through AT-SPI.

    atspi_drive.py OUTDIR STEP...

Runs inside the program's session bus, with the accessibility bus started.
Every step waits for its window on AT-SPI's events, within a bound:

  choose:PATH         the chooser: set its file-name field to PATH, press Open
  cancel              the chooser: press Cancel
  labels:CANCEL       the chooser: write the names of its labels and buttons to
                      OUTDIR/labels, one a line, then press the button CANCEL
  ok                  the error box: press OK

When a window is found, the program's memory map is copied to OUTDIR/maps.
Exits 1 with a message naming the step that failed.
"""

import sys

import pyatspi
from gi.repository import GLib

APP = "asm2rom"
CHOOSER = "Select a file to convert"
BOX = "Error"
BOUND_S = 20
# What can mean that a window or a control appeared.
EVENTS = ("window:create", "window:activate", "object:state-changed:showing",
          "object:state-changed:visible", "object:children-changed")


def fail(message):
    print("atspi_drive: " + message, file=sys.stderr)
    sys.exit(1)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        candidate = desktop.getChildAtIndex(i)
        if candidate is not None and candidate.name == APP:
            return candidate
    return None


def showing(accessible):
    states = accessible.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def window(title):
    application = app()
    if application is None:
        return None
    application.clear_cache()
    for i in range(application.childCount):
        candidate = application.getChildAtIndex(i)
        if candidate is not None and candidate.name == title and showing(candidate):
            return candidate
    return None


# The file list's rows are no control: not searched, and not read while Qt fills them.
LISTS = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE)


def controls(root, role):
    """The showing controls of a role under root, in the order of the tree."""
    found = []
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is None or not showing(child):
            continue
        child_role = child.getRole()
        if child_role == role:
            found.append(child)
        if child_role not in LISTS:
            found += controls(child, role)
    return found


def descendant(root, role, name):
    return next((a for a in controls(root, role) if a.name == name), None)


def answer_of(ask):
    """ask(), or None when the window went away while it was read, or the program
    was too busy to answer in D-Bus's time."""
    try:
        return ask()
    except GLib.Error:
        return None


def wait_for(find, what, bound_s=BOUND_S, seen=None):
    """Returns find()'s first true result, checked again on every AT-SPI event.
    Fails after bound_s seconds, saying what seen() then returns, if given."""
    found = answer_of(find)
    if found:
        return found
    loop = GLib.MainLoop()
    result = {}

    def check(*_):
        value = answer_of(find)  # None: ask again on the next event
        if value:
            result["value"] = value
            loop.quit()
        return True

    for event in EVENTS:
        pyatspi.Registry.registerEventListener(check, event)
    # A backstop should an event come before its window can be read.
    GLib.timeout_add(500, check)
    GLib.timeout_add_seconds(bound_s, loop.quit)
    loop.run()
    for event in EVENTS:
        pyatspi.Registry.deregisterEventListener(check, event)
    if "value" not in result:
        fail("%s did not appear within %d s%s" % (what, bound_s, "; seen: %s" % (answer_of(seen),) if seen else ""))
    return result["value"]


def press(root, name):
    button = wait_for(lambda: descendant(root, pyatspi.ROLE_PUSH_BUTTON, name), "the button '%s'" % name)
    action = button.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == "Press":
            action.doAction(i)
            return
    fail("the button '%s' has no Press action" % name)


def shown(title, what, outdir):
    found = wait_for(lambda: window(title), what)
    with open("/proc/%d/maps" % found.get_process_id()) as source, open(outdir + "/maps", "w") as target:
        target.write(source.read())
    return found


def chooser(outdir):
    return shown(CHOOSER, "the chooser", outdir)


def main():
    if len(sys.argv) < 3:
        fail("usage: atspi_drive.py OUTDIR STEP...")
    outdir = sys.argv[1]
    for step in sys.argv[2:]:
        verb, _, argument = step.partition(":")
        if verb == "choose":
            dialog = chooser(outdir)
            field = wait_for(lambda: descendant(dialog, pyatspi.ROLE_TEXT, "File name:"), "the file-name field")
            field.queryEditableText().setTextContents(argument)
            press(dialog, "Open")
        elif verb == "cancel":
            press(chooser(outdir), "Cancel")
        elif verb == "labels":
            dialog = chooser(outdir)
            wait_for(lambda: descendant(dialog, pyatspi.ROLE_PUSH_BUTTON, argument), "the button '%s'" % argument)
            names = []
            for role in (pyatspi.ROLE_LABEL, pyatspi.ROLE_PUSH_BUTTON):
                names += [a.name for a in controls(dialog, role)]
            with open(outdir + "/labels", "w") as out:
                out.write("\n".join(names) + "\n")
            press(dialog, argument)
        elif verb == "ok":
            box = shown(BOX, "the error box", outdir)
            press(box, "OK")
        else:
            fail("unknown step " + step)


if __name__ == "__main__":
    main()
