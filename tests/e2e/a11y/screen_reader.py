"""A screen reader's client on the real program over AT-SPI: reads the window's tree, loads a file and
plays it through the buttons' press actions, follows the lamps by their name-change events (also behind
the error box), reads the error box and the about window, and leaves by File, Exit.

Run by screen_reader.sh with Debian's /usr/bin/python3 (pyatspi is installed for it alone):
    screen_reader.py SOUND_FILE MAIN_WINDOW_ID
"""
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

from atspi_client import check, choose_file, fail, find, states, the_program, top_level, wait_for, walk
import atspi_client

SOUND, WINDOW_ID = sys.argv[1], sys.argv[2]
SOUND_NAME = SOUND.rsplit("/", 1)[-1]
BOUND = 20.0  # seconds: generous, for a busy two-core machine

events = []  # (event type, source, the source's name when the event was handled) as they arrived


def on_event(event):
    # Qt gives no new name with the event: the client reads it, as a screen reader does.
    try:
        events.append((event.type, event.source, event.source.name))
    except Exception:
        pass  # an object of a window that has closed


def pump():
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


atspi_client.configure(BOUND, pump=pump)


def extents(node):
    return node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def press(node, label):
    action = node.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"{label} offers no Press action: {names}")
    # The answer comes back at once: what the press opens (a chooser, the error box) must not hold it.
    began = time.monotonic()
    if not action.doAction(names.index("Press")):
        fail(f"{label}: the Press action was refused")
    if time.monotonic() - began > BOUND / 2:
        fail(f"{label}: the Press action answered only after {time.monotonic() - began:.1f} s")


# ---- The window's tree as a screen reader finds it ------------------------------------------------------
pyatspi.Registry.registerEventListener(
    on_event, "object:property-change:accessible-name", "object:property-change:accessible-value")
app, main = the_program()
check(main.name == '"Norrick" by Velmar', f"main window named {main.name!r}")
# The frame cannot be dragged to another size; its last child is the decks' status bar, the one a
# screen reader's "speak status bar" finds.
check("resizable" not in states(main), f"the fixed frame claims to be resizable: {states(main)}")
last = main[main.childCount - 1]
check(last.getRoleName() == "status bar" and last.name == "Deck 1 empty, Deck 2 empty, Deck 3 empty",
      f"the window's last child is {last.getRoleName()} {last.name!r}")

decks, lamps, carts, gauges = [], [], [], []
for number in (1, 2, 3):
    deck = find(main, "panel", f"Deck {number}")
    check(deck is not None, f"no panel named 'Deck {number}'")
    decks.append(deck)
    for caption in ("Play", "Stop", "Rew", "Load", "Clear"):
        button = find(deck, "push button", caption)
        check(button is not None, f"Deck {number} has no push button {caption!r}")
        check(button.description.startswith(f"Deck {number}"),
              f"Deck {number} {caption}: description {button.description!r}")
        check(actions(button) == ["Press"], f"Deck {number} {caption}: actions {actions(button)}")
        check({"enabled", "sensitive", "showing", "visible"} <= states(button),
              f"Deck {number} {caption}: states {states(button)}")
        # The speed buttons never take the keyboard focus, and say so.
        check("focusable" not in states(button), f"Deck {number} {caption} claims to take the focus")
        # A screen reader's click lands on the place the button tells: on screen, inside its deck.
        box, outer = extents(button), extents(deck)
        check(box.width > 0 and box.height > 0 and outer.x <= box.x and outer.y <= box.y
              and box.x + box.width <= outer.x + outer.width and box.y + box.height <= outer.y + outer.height,
              f"Deck {number} {caption} stands at {box} outside its deck at {outer}")
    lamp = find(deck, "status bar")
    check(lamp is not None and lamp.name == "empty", f"Deck {number} lamp: {lamp and lamp.name!r}")
    lamps.append(lamp)
    cart = find(deck, "label")
    check(cart is not None and cart.name == "no file", f"Deck {number} cart label: {cart and cart.name!r}")
    carts.append(cart)
    gauge = find(main, "progress bar", f"Deck {number} progress")
    check(gauge is not None, f"no progress bar named 'Deck {number} progress'")
    value = gauge.queryValue()
    check((value.minimumValue, value.maximumValue, value.currentValue) == (0, 100, 0),
          f"Deck {number} gauge: {value.minimumValue}..{value.maximumValue} at {value.currentValue}")
    gauges.append(gauge)

# Each button tells its key, as the accelerator part of its press action's key binding.
for number, first in ((1, 1), (2, 5), (3, 9)):
    for caption, binding in (("Play", f";;F{first}"), ("Stop", f";;F{first + 1}"), ("Rew", f";;F{first + 2}"),
                             ("Load", f";;F{first + 3}"), ("Clear", f";;<Shift>F{first + 3}")):
        told = find(decks[number - 1], "push button", caption).queryAction().getKeyBinding(0)
        check(told == binding, f"Deck {number} {caption} tells the key {told!r}, not {binding!r}")
check(find(decks[0], "push button", "Load").description ==
      "Deck 1. Click load buttons to load a file for playback", "Deck 1 Load: its hint is not told")
check(find(decks[0], "check box") is None, "Deck 1 has a chain box")
for number, name in ((2, "Follows deck 1"), (3, "Follows deck 2")):
    box = find(decks[number - 1], "check box")
    check(box is not None and box.name == name, f"Deck {number} chain box: {box and box.name!r}")
    check("focusable" in states(box) and "checked" not in states(box),
          f"Deck {number} chain box states: {states(box)}")
check(find(decks[1], "check box").description == "Check checkboxes to sequence decks back to back",
      "the chain box's hint is not its description")
check(find(main, "label", "Freeware for radio from Velmar") is not None, "the credit line is not readable")
# Nothing that is never seen is read: the label wells say nothing, not even their captions.
check(not any(node.name.startswith("MMPanel") for node in walk(main)), "a hidden caption is read out")
named_roles = {"panel", "push button", "status bar", "label", "progress bar", "check box"}
unnamed = [node.getRoleName() for node in walk(main) if node.getRoleName() in named_roles and not node.name]
check(not unnamed, f"controls without a name: {unnamed}")

# ---- Load through the press action, the chooser worked through its own controls --------------------------
press(find(decks[0], "push button", "Load"), "Deck 1 Load")
choose_file(app, SOUND, lambda open_button: press(open_button, "the chooser's Open"))
wait_for("deck 1's cart label to name the file", lambda: carts[0].name == SOUND_NAME)
wait_for("deck 1's lamp to read Ready", lambda: lamps[0].name == "Ready")


def name_events(source, name):
    return [e for e in events if e[0] == "object:property-change:accessible-name" and e[1] == source
            and e[2] == name]


check(name_events(carts[0], SOUND_NAME), "no name-change event told the loaded file")
check(name_events(lamps[0], "Ready"), "no name-change event told the lamp's Ready")

# ---- Play through the press action: the lamp says so, the sound starts ---------------------------------
print("PLAY", time.time(), flush=True)
press(find(decks[0], "push button", "Play"), "Deck 1 Play")
wait_for("deck 1's lamp to read Play", lambda: lamps[0].name == "Play")
wait_for("an event telling deck 1's Play", lambda: name_events(lamps[0], "Play"))

# ---- Play on an empty deck brings the error box, readable too; deck 1 is followed behind it -------------
press(find(decks[1], "push button", "Play"), "Deck 2 Play")
box = wait_for("the error box", lambda: top_level(app, "alert"))
check(box.name == "Norrick ", f"error box titled {box.name!r}")
message = wait_for("the error box's text", lambda: find(box, "label", "No MCI device open."))
check(message is not None, "the error box's text is not readable")
wait_for("deck 1's end told behind the error box", lambda: name_events(lamps[0], "Stop"))
check(lamps[0].name == "Stop", f"deck 1's lamp reads {lamps[0].name!r} after its end")
check(top_level(app, "alert") is not None, "the error box went away by itself")
check(lamps[1].name == "empty", f"deck 2's lamp reads {lamps[1].name!r} after the refused Play")
# The gauge moved with the sound, and said so, while the error box stood in front.
check(gauges[0].queryValue().currentValue > 0, "deck 1's gauge did not move")
check(any(e[0] == "object:property-change:accessible-value" and e[1] == gauges[0] for e in events),
      "deck 1's gauge told no value change")
press(find(box, "push button", "OK"), "the error box's OK")
wait_for("the error box to close", lambda: top_level(app, "alert") is None)
print("PLAYED", time.time(), flush=True)

# ---- The about window, opened from the keyboard as its reader's user does ------------------------------
def help_menu_open():
    return "showing" in states(find(main, "menu item", "About"))


# No window manager hands out the focus: the client gives it to the main window, then types. A key lost
# on a busy machine is pressed again.
for attempt in range(5):
    subprocess.run(["xdotool", "windowfocus", "--sync", WINDOW_ID], check=False, stderr=subprocess.DEVNULL)
    subprocess.run(["xdotool", "key", "alt+h"], check=True)
    end = time.monotonic() + BOUND / 5
    while not help_menu_open() and time.monotonic() < end:
        time.sleep(0.05)
    if help_menu_open():
        break
check(help_menu_open(), "Alt+H did not open the Help menu")
subprocess.run(["xdotool", "key", "a"], check=True)
about = wait_for("the about window", lambda: top_level(app, "dialog"))
check(about.name == "About", f"about window named {about.name!r}")
for text in ("Norrick", "Cart Machine", "Velmar Broadcast Software", "www.velmar.example"):
    check(find(about, "label", text) is not None, f"the about window's {text!r} is not readable")
check(find(about, "image", "Norrick picture") is not None, "the about window's picture has no name")
notes = find(about, "text", "Notes")
check(notes is not None, "the about window's notes have no name")
first = notes.queryText().getText(0, 58)
check(first == "Norrick is given free of charge to the broadcast industry.", f"the notes begin {first!r}")
press(find(about, "push button", "OK"), "the about window's OK")
wait_for("the about window to close", lambda: top_level(app, "dialog") is None)

# ---- File, Exit, through the menu item's own action -------------------------------------------------------
exit_item = find(main, "menu item", "Exit")
check(exit_item is not None, "no Exit menu item")
try:
    exit_item.queryAction().doAction(0)
except Exception:
    pass  # the program may be gone before it answers
print("PASS: the screen reader read every control and worked the deck through them")
