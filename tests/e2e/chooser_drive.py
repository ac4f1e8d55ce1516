#!/usr/bin/python3
"""Checks the chooser's own accessibility through AT-SPI, as atspi_drive.py drives it.

    chooser_drive.py OUTDIR STEP...

  shown               the chooser is up (its memory map is copied to OUTDIR/maps), then Cancel
  lists               the chooser's list boxes are named by their labels
                      ("Look in:", "Files of type:"), then Cancel
  focus:XPIXELS:A:B   (X11) go into folder A, then its folder B, and Back once (so that Back
                      and Forward can be used); then press Tab until each tool
                      button and the side bar have had the focus, and check that
                      the screen around each, read with XPIXELS, shows a visible
                      focus indicator that it did not show without the focus;
                      then Cancel

Exits 1 with a message naming what failed.
"""

import subprocess
import sys
import time

import pyatspi

from atspi_drive import LISTS, chooser, controls, descendant, fail, press, showing, wait_for

TOOLS = ("Back", "Forward", "Parent Directory", "Create New Folder", "List View", "Detail View")
# The frame may be drawn just outside the control.
MARGIN = 3
TABS = 40
FRAME_BOUND_S = 3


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
    side_bar = [a for a in controls(dialog, pyatspi.ROLE_LIST) if showing(a)]
    if len(side_bar) != 1:
        fail("expected one side bar, found %d lists" % len(side_bar))
    targets["the side bar"] = side_bar[0]
    missing = [name for name, target in targets.items() if target is None]
    if missing:
        fail("not found: " + ", ".join(missing))
    subprocess.run(["xdotool", "mousemove", "0", "0"], check=True)
    window = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % dialog.name],
                            capture_output=True, text=True, check=False).stdout.split()
    if not window:
        fail("the chooser's X window was not found")
    subprocess.run(["xdotool", "windowfocus", "--sync", window[0]], check=True)
    # The focus sits in the file-name field: every target is drawn without it.
    unfocused = {name: pixels(xpixels, target) for name, target in targets.items()}
    framed, unframed = set(), set()
    holder = focus_holder(dialog)
    for _ in range(TABS):
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        previous = holder
        holder = wait_for(lambda: (lambda now: now if now is not None and now != previous else None)(
            focus_holder(dialog)), "the focus to move on Tab")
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


def main():
    if len(sys.argv) < 3:
        fail("usage: chooser_drive.py OUTDIR STEP...")
    outdir = sys.argv[1]
    for step in sys.argv[2:]:
        verb, _, argument = step.partition(":")
        dialog = chooser(outdir)
        if verb == "shown":
            pass
        elif verb == "lists":
            lists(dialog)
        elif verb == "focus":
            focus(dialog, *argument.split(":"))
        else:
            fail("unknown step " + step)
        press(dialog, "Cancel")


main()
