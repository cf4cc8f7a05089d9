"""What the screen-reader tests do alike with the program over AT-SPI: find it and its main window on the
accessibility bus, walk and search its tree, wait for a condition, work the file chooser, and fail with
what the test has to add to the message.

Imported by screen_reader.py and orca_speech.py, run with Debian's /usr/bin/python3 (pyatspi is installed
for it alone); each says once, with configure(), how long it waits and what a failure also prints.
"""
import sys
import time

import pyatspi

_bound = 20.0       # seconds a wait_for waits at most
_poll = 0.05        # seconds between two looks
_pump = None        # called before each look (a client that handles events itself)
_notes = None       # called on a failure, after its message: what else the reader of the log needs


def configure(bound, poll=0.05, pump=None, notes=None):
    global _bound, _poll, _pump, _notes
    _bound, _poll, _pump, _notes = bound, poll, pump, notes


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    if _notes:
        _notes()
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def wait_for(what, test):
    """Polls `test` until it gives a true value and returns that; fails after the bound."""
    end = time.monotonic() + _bound
    while True:
        if _pump:
            _pump()
        try:
            result = test()
        except Exception:  # an object that went away mid-walk: try again
            result = None
        if result:
            return result
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
        time.sleep(_poll)


def walk(node):
    yield node
    for child in node:
        if child is not None:
            yield from walk(child)


def find(root, role, name=None):
    for node in walk(root):
        if node.getRoleName() == role and (name is None or node.name == name):
            return node
    return None


def states(node):
    return {pyatspi.stateToString(s) for s in node.getState().getStates()}


def top_level(app, role):
    """The application's window of a role that is on screen (a closed window may stay listed, hidden)."""
    return next((w for w in app if w is not None and w.getRoleName() == role and "showing" in states(w)), None)


def the_program():
    """The program as the accessibility bus lists it, and its main window: (application, frame)."""
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for("the program on the accessibility bus",
                   lambda: next((a for a in desktop if a is not None and a.name == "norrick"), None))
    return app, wait_for("the main window", lambda: top_level(app, "frame"))


def choose_file(app, path, press_open, what="the file chooser"):
    """Works the file chooser that is opening through its own controls: the path typed into its name
    field, Open pressed (by `press_open(button)`) once it wakes, and the chooser closed."""
    chooser = wait_for(what, lambda: top_level(app, "dialog"))
    field = wait_for("the chooser's name field", lambda: find(chooser, "text", "File name:"))
    field.queryEditableText().setTextContents(path)
    open_button = wait_for("the chooser's Open button to wake",
                           lambda: (lambda b: b if b and "enabled" in states(b) else None)(
                               find(chooser, "push button", "Open")))
    press_open(open_button)
    wait_for("the chooser to close", lambda: top_level(app, "dialog") is None)
