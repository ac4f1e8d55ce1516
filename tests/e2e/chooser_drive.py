#!/usr/bin/python3
"""Checks the chooser's own accessibility through AT-SPI, as atspi_drive.py drives it.

    chooser_drive.py OUTDIR STEP...

  shown               the chooser is up (its memory map is copied to OUTDIR/maps)
  lists               the chooser's list boxes are named by their labels
                      ("Look in:", "Files of type:")
  focus:XPIXELS:A:B   (X11) go into folder A, then its folder B, and Back once (so that Back
                      and Forward can be used); then press Tab until each tool
                      button and the side bar have had the focus, and check that
                      the screen around each, read with XPIXELS, shows a visible
                      focus indicator that it did not show without the focus
  places:P/Q...       the side bar lists the places P, Q... in this order
  place:P:ENTRY       reach the side bar with Tab, move to its place P with the arrow keys
                      and press Return: the file list shows ENTRY
  place_typed:P:ENTRY the same, but P taken by typing its first letter
  navigate:A:B:ENTRY  go into folder A (typed), then into its folder B and back and forth
                      with the buttons and the keys (NAVIGATION): each time the
                      "Look in:" list names the folder, and the file list shows
                      B's name in A and ENTRY in B
  listed:N/M...       the file list shows each of the names N, M...
  unlisted:N/M...     the file list shows none of them
  order:N/M...        the file list shows exactly these names, in this order
  create:PATH         create the empty file PATH (in the folder shown)
  remove:PATH         remove the file PATH
  complete:PREFIX:N/M...  type PREFIX into the file-name field: the completion offers
                      exactly the names N, M... (taken in turn with the Down key)
  type_ahead:COUNT:PREFIX:NAME  once the file list holds COUNT entries, give it the
                      keyboard and type PREFIX: the entry NAME is selected
  views:NAME          List View shows NAME in a list without columns, Detail View in
                      the columns COLUMNS
  preview:NAME:TEXT   give the file list the keyboard and move its cursor with End, Home and Down
                      onto NAME: the image named "Preview" is then described as TEXT
  screenshot:XPIXELS:PATH  (X11) the chooser as the X server shows it, read with XPIXELS,
                      written to PATH as a PNG
  press:BUTTON        press BUTTON (which ends the chooser)

After the last step the chooser's Cancel is pressed, unless that step was press.
Every wait has a bound; keys go through xdotool (X11) or wtype (Wayland).
Exits 1 with a message naming what failed.
"""

import os
import struct
import subprocess
import sys
import time
import zlib

import pyatspi

from atspi_drive import LISTS, chooser, controls, descendant, fail, press, showing, wait_for

TOOLS = ("Back", "Forward", "Parent Directory", "Create New Folder", "List View", "Detail View")
# The frame may be drawn just outside the control.
MARGIN = 3
TABS = 40
FRAME_BOUND_S = 3
COLUMNS = ["Name", "Size", "Type", "Date Modified"]
# Waits on a big folder's complete list.
BIG_BOUND_S = 180
# The moves of navigate, each with the folder it must lead to (0: A, 1: B). Keys go to
# the file list; Return on B (A's first entry) opens it, as Open does.
NAVIGATION = (
    (("keys", "Home", "Return"), 1),
    (("press", "Back"), 0),
    (("press", "Forward"), 1),
    (("press", "Parent Directory"), 0),
    (("keys", "alt+Left"), 1),
    (("keys", "alt+Right"), 0),
    (("keys", "Home", "Return"), 1),
    (("keys", "BackSpace"), 0),
)


def lists(dialog):
    names = sorted(a.name for a in controls(dialog, pyatspi.ROLE_COMBO_BOX))
    if names != ["Files of type:", "Look in:"]:
        fail("the list boxes are named %s, not by their labels" % names)


def open_folder(dialog, path):
    field = wait_for(lambda: descendant(dialog, pyatspi.ROLE_TEXT, "File name:"), "the file-name field")
    field.queryEditableText().setTextContents(path)
    press(dialog, "Open")


def enabled(accessible):
    if accessible is None:
        return False
    accessible.clear_cache()
    return accessible.getState().contains(pyatspi.STATE_SENSITIVE)


def focused(accessible):
    return accessible.getState().contains(pyatspi.STATE_FOCUSED)


def focus_holder(root):
    """The control under root that holds the focus (a list, not its rows), or None."""
    for i in range(root.childCount):
        child = root.getChildAtIndex(i)
        if child is None or not showing(child):
            continue
        if focused(child):
            return child
        if child.getRole() not in LISTS:
            found = focus_holder(child)
            if found is not None:
                return found
    return None


def views(dialog):
    """The showing file lists and tables under dialog: the file list and the side bar."""
    return [view for role in LISTS for view in controls(dialog, role)]


def span(accessible):
    return accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width


def file_view(dialog):
    """The list of the folder shown: the widest list or table (the side bar is narrow)."""
    found = views(dialog)
    return max(found, key=span) if found else None


def side_bar(dialog):
    view = file_view(dialog)
    others = [a for a in controls(dialog, pyatspi.ROLE_LIST) if a != view]
    if len(others) != 1:
        fail("expected one side bar beside the file list, found %d lists" % len(others))
    return others[0]


def rows(view):
    """The names in the first column of a list or table, top to bottom."""
    if view is None:
        return []
    while True:
        view.clear_cache()
        table = view.queryTable()
        cells = [table.getAccessibleAt(row, 0) for row in range(table.nRows)]
        # A row gone between the count and the cell (a file removed while the
        # list is read) is no row: the list is read again.
        if None not in cells:
            return [cell.name for cell in cells]


def listed(dialog):
    return rows(file_view(dialog))


def items(accessible):
    accessible.clear_cache()
    return [accessible.getChildAtIndex(i) for i in range(accessible.childCount)]


def selected(accessible):
    return accessible.getState().contains(pyatspi.STATE_SELECTED)


def look_in(dialog):
    """The folder that the "Look in:" list names: its chosen entry, or its only one."""
    box = descendant(dialog, pyatspi.ROLE_COMBO_BOX, "Look in:")
    if box is None or box.childCount == 0:
        return None
    entries = items(box.getChildAtIndex(0))
    chosen = [a for a in entries if selected(a)] or (entries if len(entries) == 1 else [])
    return chosen[0].name if len(chosen) == 1 else None


def keyboard_to(dialog):
    """Under X11 no window manager gives the chooser the keyboard: give it."""
    if "DISPLAY" not in os.environ:
        return
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % dialog.name],
                            capture_output=True, text=True, check=False).stdout.split()
    if not window:
        fail("the chooser's X window was not found")
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)


def wtype(*arguments):
    # A key sent before the client has the new virtual keyboard's keymap is lost,
    # and so is one whose keyboard goes away too soon: let it settle on both sides.
    subprocess.run(["wtype", "-s", "300", *arguments, "-s", "300"], check=True)


def keys(*names):
    """Presses keys named as xdotool names them, modifiers joined by '+' (alt+Left)."""
    for name in names:
        if "DISPLAY" in os.environ:
            subprocess.run(["xdotool", "key", name], check=True)
            continue
        *modifiers, key = name.split("+")
        wtype(*[a for m in modifiers for a in ("-M", m)], "-k", key, *[a for m in modifiers for a in ("-m", m)])


def type_text(text):
    if "DISPLAY" in os.environ:
        subprocess.run(["xdotool", "type", text], check=True)
    else:
        wtype(text)


def other_than(ask, old):
    """ask()'s answer once it is something other than old, else None (for wait_for)."""
    now = ask()
    return now if now is not None and now != old else None


def tab(dialog, holder):
    """Presses Tab and returns the control that then holds the focus instead of holder."""
    keys("Tab")
    return wait_for(lambda: other_than(lambda: focus_holder(dialog), holder), "the focus to move on Tab")


def focus_on(dialog, find, what):
    """Presses Tab until the control find() returns holds the focus."""
    keyboard_to(dialog)
    holder = focus_holder(dialog)
    for _ in range(TABS):
        target = find()
        if target is not None and holder == target:
            return target
        holder = tab(dialog, holder)
    fail("Tab never reached " + what)


def names_of(argument):
    return argument.split("/") if argument else []


def places(dialog, expected):
    wait_for(lambda: [a.name for a in items(side_bar(dialog))] == expected,
             "the places %s in the side bar" % expected, seen=lambda: [a.name for a in items(side_bar(dialog))])


def place(dialog, name, entry, typed=False):
    """Takes the place with the keyboard: with the arrow keys, or typed, by its first
    letter; then Return. (Qt 6.4's side bar forgets its current row whenever the
    folder changes, so its arrow keys reach only the first place.)"""
    bar = focus_on(dialog, lambda: side_bar(dialog), "the side bar")
    chosen = lambda: [a.name for a in items(bar) if selected(a)]
    if typed:
        type_text(name[0])
        wait_for(lambda: chosen() == [name], "the place %s chosen by typing '%s'" % (name, name[0]), seen=chosen)
    for _ in range(bar.childCount + 1):
        before = chosen()
        if before == [name]:
            break
        names = [a.name for a in items(bar)]
        if name not in names:
            fail("the side bar has no place %s, only %s" % (name, names))
        key = "Up" if before and before[0] in names and names.index(before[0]) > names.index(name) else "Down"
        keys(key)
        wait_for(lambda: chosen() not in ([], before), "another place chosen with " + key, seen=chosen)
    else:
        fail("the arrow keys never reached the place " + name)
    keys("Return")
    wait_for(lambda: entry in listed(dialog), "'%s' listed after the place %s" % (entry, name), seen=lambda: listed(dialog))


def shows_folder(dialog, folder, entry):
    wait_for(lambda: look_in(dialog) == folder and entry in listed(dialog),
             "the folder %s, listing '%s', named by \"Look in:\"" % (folder, entry),
             seen=lambda: (look_in(dialog), listed(dialog)))


def navigate(dialog, first, second, entry):
    shown_in = ((first, os.path.basename(second)), (second, entry))
    open_folder(dialog, first)
    shows_folder(dialog, *shown_in[0])
    for (how, *what), where in NAVIGATION:
        if how == "press":
            press(dialog, what[0])
        else:
            focus_on(dialog, lambda: file_view(dialog), "the file list")
            keys(*what)
        shows_folder(dialog, *shown_in[where])


def complete(dialog, prefix, expected):
    field = wait_for(lambda: descendant(dialog, pyatspi.ROLE_TEXT, "File name:"), "the file-name field")
    text = field.queryText()
    keyboard_to(dialog)
    field.queryComponent().grabFocus()
    wait_for(lambda: focused(field), "the focus in the file-name field")
    type_text(prefix)
    current = lambda: text.getText(0, -1)
    wait_for(lambda: current() == prefix, "'%s' typed" % prefix, seen=current)
    offered = []
    # Down takes the offers in turn and, past the last, gives back what was typed.
    for _ in range(len(expected) + 1):
        before = current()
        keys("Down")
        after = wait_for(lambda: other_than(current, before), "a completion of '%s' taken with Down" % prefix,
                         seen=lambda: offered)
        if after == prefix:
            break
        offered.append(after)
    if offered != expected:
        fail("typing '%s' offered %s, not %s" % (prefix, offered, expected))


def entries(dialog):
    view = file_view(dialog)
    return None if view is None else view.queryTable().nRows


def type_ahead(dialog, count, prefix, name):
    wait_for(lambda: entries(dialog) == count, "%d entries listed" % count, bound_s=BIG_BOUND_S,
             seen=lambda: entries(dialog))
    view = focus_on(dialog, lambda: file_view(dialog), "the file list")
    table = view.queryTable()

    def chosen():
        view.clear_cache()
        return [table.getAccessibleAt(row, 0).name for row in table.getSelectedRows()]

    type_text(prefix)
    wait_for(lambda: chosen() == [name], "'%s' selected after typing '%s'" % (name, prefix), seen=chosen)


def headers(view):
    """The column headers a user sees (Qt calls a hidden column's header showing, but
    gives it no place on the screen)."""
    return [a.name for a in items(view)
            if a.getRole() == pyatspi.ROLE_TABLE_COLUMN_HEADER and showing(a) and placed(a)]


def placed(accessible):
    try:
        return span(accessible) > 0
    except NotImplementedError:  # no Component interface: nowhere on the screen
        return False


def view_of(dialog):
    """How the file list is shown: as a list or not, its columns, and its names."""
    view = file_view(dialog)
    return view.getRole() == pyatspi.ROLE_LIST, headers(view), rows(view)


def shown_as(dialog, as_list, columns, name):
    is_list, shown_columns, names = view_of(dialog)
    return is_list == as_list and shown_columns == columns and name in names


def switch_views(dialog, name):
    for button, as_list, columns in (("List View", True, []), ("Detail View", False, COLUMNS)):
        press(dialog, button)
        wait_for(lambda: shown_as(dialog, as_list, columns, name),
                 "'%s' in the %s with the columns %s" % (name, button, columns), seen=lambda: view_of(dialog))


def luminance(pixel):
    channels = [int(pixel[i:i + 2], 16) / 255 for i in (0, 2, 4)]
    linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
    return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]


def framed_visibly(before, after, width, height):
    """A focus indicator as the accessibility guidelines ask for one: pixels whose colour
    changed with the focus at a contrast of at least 3:1, covering at least the control's
    perimeter (a faint tint, or a few pixels, do not count)."""
    changed = 0
    for old, new in zip(before, after):
        light, dark = sorted((luminance(old), luminance(new)), reverse=True)
        if (light + 0.05) / (dark + 0.05) >= 3:
            changed += 1
    return changed >= 2 * (width + height)


def pixels(xpixels, accessible):
    x, y, width, height = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shot = subprocess.run([xpixels, str(x - MARGIN), str(y - MARGIN), str(width + 2 * MARGIN),
                           str(height + 2 * MARGIN)], capture_output=True, text=True, check=False)
    if shot.returncode != 0:
        fail("the screen cannot be read: " + shot.stderr.strip())
    return shot.stdout.split()


def screenshot(dialog, xpixels, path):
    x, y, width, height = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    shot = subprocess.run([xpixels, str(x), str(y), str(width), str(height)], capture_output=True, text=True,
                          check=False)
    if shot.returncode != 0:
        fail("the screen cannot be read: " + shot.stderr.strip())
    rows = [bytes.fromhex("00" + line.replace(" ", "")) for line in shot.stdout.splitlines()]
    if len(rows) != height or any(len(row) != 1 + 3 * width for row in rows):
        fail("the screen read back is not %dx%d pixels" % (width, height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    # PNG: 8-bit RGB, each row after its filter byte 0 (none).
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


def shows_b(dialog):
    """Whether the file list shows an entry named b (folder A holds it, B does not)."""
    for role in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE):
        for view in controls(dialog, role):
            view.clear_cache()
            if any(view.getChildAtIndex(i).name == "b" for i in range(view.childCount)):
                return True
    return False


def focus(dialog, xpixels, first, second):
    open_folder(dialog, first)
    wait_for(lambda: shows_b(dialog), "folder %s" % first)
    open_folder(dialog, second)
    wait_for(lambda: not shows_b(dialog), "folder %s" % second)
    press(dialog, "Back")
    wait_for(lambda: shows_b(dialog) and enabled(descendant(dialog, pyatspi.ROLE_PUSH_BUTTON, "Forward")),
             "folder %s again after Back, with Forward enabled" % first)
    targets = {name: descendant(dialog, pyatspi.ROLE_PUSH_BUTTON, name) for name in TOOLS}
    targets["the side bar"] = side_bar(dialog)
    missing = [name for name, target in targets.items() if target is None]
    if missing:
        fail("not found: " + ", ".join(missing))
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    keyboard_to(dialog)
    # The focus sits in the file-name field: every target is drawn without it.
    unfocused = {name: pixels(xpixels, target) for name, target in targets.items()}
    framed, unframed = set(), set()
    holder = focus_holder(dialog)
    for _ in range(TABS):
        holder = tab(dialog, holder)
        name = next((name for name, target in targets.items() if target == holder), None)
        if name is not None and name not in framed | unframed:
            # The frame is drawn once the focus has moved: wait for the screen, within a bound.
            _, _, width, height = targets[name].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            deadline = time.monotonic() + FRAME_BOUND_S
            while True:
                shown = framed_visibly(unfocused[name], pixels(xpixels, targets[name]), width, height)
                if shown or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            (framed if shown else unframed).add(name)
        if len(framed | unframed) == len(targets):
            break
    problems = []
    if unframed:
        problems.append("no focus frame on " + ", ".join(sorted(unframed)))
    never = set(targets) - framed - unframed
    if never:
        problems.append("Tab never reached " + ", ".join(sorted(never)))
    if problems:
        fail("; ".join(problems))


def preview(dialog, name, description):
    view = focus_on(dialog, lambda: file_view(dialog), "the file list")
    table = view.queryTable()

    def chosen():
        view.clear_cache()
        return [table.getAccessibleAt(row, 0).name for row in table.getSelectedRows()]

    # The list may hold its cursor on the first row unselected, where Home moves nothing.
    keys("End")
    wait_for(lambda: chosen(), "a row selected after End", seen=chosen)
    last = chosen()
    if last != [name]:
        keys("Home")
        wait_for(lambda: other_than(chosen, last), "a row selected after Home", seen=chosen)
    for _ in range(table.nRows):
        if chosen() == [name]:
            break
        old = chosen()
        keys("Down")
        wait_for(lambda: other_than(chosen, old), "the cursor moved on from %s" % old, seen=chosen)
    if chosen() != [name]:
        fail("'%s' not reached with the arrow keys" % name)

    def described():
        image = descendant(dialog, pyatspi.ROLE_IMAGE, "Preview")
        return image.description if image is not None else "(no image named Preview)"

    wait_for(lambda: described() == description, "the preview of %s described as '%s'" % (name, description),
             seen=described)


def main():
    if len(sys.argv) < 3:
        fail("usage: chooser_drive.py OUTDIR STEP...")
    outdir = sys.argv[1]
    dialog = chooser(outdir)
    if "DISPLAY" not in os.environ:
        # A headless compositor's seat has a keyboard only while a virtual one is
        # there: without one, the chooser loses the keyboard focus (and its
        # completions) between two wtype runs. This one stays until the end.
        holder = subprocess.Popen(["wtype", "-s", "3600000"])
        try:
            run(dialog, sys.argv[2:])
        finally:
            holder.kill()
            holder.wait()
    else:
        run(dialog, sys.argv[2:])


def run(dialog, steps):
    for step in steps:
        verb, _, argument = step.partition(":")
        arguments = argument.split(":")
        if verb == "shown":
            pass
        elif verb == "lists":
            lists(dialog)
        elif verb == "focus":
            focus(dialog, *arguments)
        elif verb == "places":
            places(dialog, names_of(argument))
        elif verb in ("place", "place_typed"):
            place(dialog, *arguments, typed=verb == "place_typed")
        elif verb == "navigate":
            navigate(dialog, *arguments)
        elif verb == "listed":
            wanted = names_of(argument)
            wait_for(lambda: set(wanted) <= set(listed(dialog)), "%s listed" % wanted, seen=lambda: listed(dialog))
        elif verb == "unlisted":
            unwanted = names_of(argument)
            wait_for(lambda: not set(unwanted) & set(listed(dialog)), "%s gone from the list" % unwanted,
                     seen=lambda: listed(dialog))
        elif verb == "order":
            wanted = names_of(argument)
            wait_for(lambda: listed(dialog) == wanted, "the list %s" % wanted, seen=lambda: listed(dialog))
        elif verb == "create":
            open(argument, "x").close()
        elif verb == "remove":
            os.remove(argument)
        elif verb == "complete":
            complete(dialog, arguments[0], names_of(arguments[1]))
        elif verb == "type_ahead":
            type_ahead(dialog, int(arguments[0]), arguments[1], arguments[2])
        elif verb == "views":
            switch_views(dialog, argument)
        elif verb == "preview":
            name, _, description = argument.partition(":")
            preview(dialog, name, description)
        elif verb == "screenshot":
            screenshot(dialog, *arguments)
        elif verb == "press":
            press(dialog, argument)
            return
        else:
            fail("unknown step " + step)
    press(dialog, "Cancel")


main()
