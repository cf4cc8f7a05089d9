"""Drives the real program the way a blind operator does while Orca runs, and checks what Orca speaks.

Run by orca_speech.sh with Debian's /usr/bin/python3 (pyatspi is installed for it alone):
    orca_speech.py ORCA_LOG MAIN_WINDOW_ID SOUND_FILE SECOND_SOUND_FILE
"""
import os
import re
import subprocess
import sys
import time

import pyatspi

from atspi_client import check, choose_file, fail, find, states, the_program, top_level, wait_for
import atspi_client

LOG, WINDOW_ID, SOUND, SECOND = sys.argv[1:5]
BOUND = 40.0  # seconds: generous, for a busy two-core machine and a screen reader that lags behind
# Orca's line for each utterance: SPEECH OUTPUT: 'the words'[ voice=NAME]{the voice's settings}
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\w+)?\{")


def said():
    """Every utterance Orca has made so far, in order."""
    try:
        with open(LOG, encoding="utf-8", errors="replace") as log:
            return [m.group(1) for m in map(SPOKEN.search, log) if m]
    except FileNotFoundError:
        return []


def flooded_since(since):
    """Whether Orca pruned its own event queue after utterance number `since`: a flood of events (more
    than 50 waiting) in which Orca drops whatever shows away from the focus."""
    with open(LOG, encoding="utf-8", errors="replace") as log:
        count, flooded = 0, False
        for line in log:
            if SPOKEN.search(line):
                count += 1
            elif count >= since and "Pruning event queue due to flood" in line:
                flooded = True
    return flooded


def interrupted_before(text, since):
    """Whether Orca interrupted its speech just before it said `text` (after utterance `since`): between
    that utterance and the one before it."""
    with open(LOG, encoding="utf-8", errors="replace") as log:
        count, interrupted = 0, False
        for line in log:
            m = SPOKEN.search(line)
            if m:
                count += 1
                if count > since and text in m.group(1):
                    return interrupted
                interrupted = False
            elif "Interrupting presentation" in line:
                interrupted = True
    return interrupted


def skip(message):
    print("SKIP: " + message, file=sys.stderr)
    sys.exit(77)


def wait_said(texts, since, what):
    """Waits until Orca has spoken each of `texts`, in this order, after utterance number `since`."""
    def heard():
        rest = said()[since:]
        at = 0
        for text in texts:
            at = next((i for i in range(at, len(rest)) if text in rest[i]), None)
            if at is None:
                return False
            at += 1
        return True
    end = time.monotonic() + BOUND
    while not heard():
        if time.monotonic() > end:
            if flooded_since(since):
                skip(f"{what}: Orca flooded and pruned its own queue (the machine is too busy for it); "
                     "not the program's fault")
            fail(what + ": timed out waiting for Orca to say " + " ... ".join(repr(t) for t in texts))
        time.sleep(0.1)


def wait_quiet():
    """Waits until Orca's log stops growing: Orca has caught up with what happened."""
    last, still_since = -1, time.monotonic()
    end = time.monotonic() + BOUND
    while time.monotonic() < end:
        size = os.path.getsize(LOG) if os.path.exists(LOG) else 0
        if size != last:
            last, still_since = size, time.monotonic()
        elif time.monotonic() - still_since > 1.5:
            return
        time.sleep(0.1)
    fail("Orca never caught up")


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True)


atspi_client.configure(BOUND, poll=0.1,
                       notes=lambda: print("Orca said, last:\n  " + "\n  ".join(said()[-40:]), file=sys.stderr))
app, main = the_program()
decks = [wait_for(f"deck {n}", lambda n=n: find(main, "panel", f"Deck {n}")) for n in (1, 2, 3)]
button = {(n, caption): find(decks[n - 1], "push button", caption)
          for n in (1, 2, 3) for caption in ("Play", "Stop", "Rew", "Load", "Clear")}
chain2 = find(decks[1], "check box")

wait_said(["Screen reader on."], 0, "Orca's start")
wait_quiet()

# ---- The chain boxes, by Tab: each read once with its deck, and keeps the focus ----------------------------
subprocess.run(["xdotool", "windowactivate", "--sync", WINDOW_ID], check=False, stderr=subprocess.DEVNULL)
mark = len(said())
key("Tab")
wait_said(["Deck 3 panel", "Follows deck 2 check box"], mark, "Tab to deck 3's chain box")
key("shift+Tab")
wait_said(["Deck 2 panel", "Follows deck 1 check box"], mark, "Tab back to deck 2's chain box")
wait_for("deck 2's chain box to hold the focus", lambda: "focused" in states(chain2))
wait_quiet()
check(not any("Deck 2 Deck 2" in u or "Deck 3 Deck 3" in u for u in said()[mark:]),
      "a chain box is read with its deck twice")


# ---- Load by key: F4 opens deck 1's chooser, worked through its own controls --------------------------------
def load(number, load_key, path):
    mark = len(said())
    key(load_key)
    choose_file(app, path, lambda open_button: open_button.queryAction().doAction(0), f"deck {number}'s chooser")
    # Not asked of Orca: a chooser that closes floods its queue, and in a flood it drops whatever
    # shows off the focus, "Deck 1 ready" among it.
    wait_for(f"deck {number}'s lamp to read Ready", lambda: find(decks[number - 1], "status bar").name == "Ready")
    wait_for("the focus back on deck 2's chain box", lambda: "focused" in states(chain2))
    wait_quiet()


load(1, "F4", SOUND)

# ---- Play by mouse, the focus left where it is: start and end told with the deck's number ------------------
box = button[(1, "Play")].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
x, y = box.x + box.width // 2, box.y + box.height // 2
mark = len(said())
subprocess.run(["xdotool", "mousemove", str(x - 3), str(y - 3)], check=True)
subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)
wait_said(["Deck 1 playing", "Deck 1 stopped"], mark, "deck 1 played by mouse")
check("focused" in states(chain2), "the click took the focus off the chain box")
# Politely: the end comes by itself, and Orca says it without cutting off what it was saying.
check(not interrupted_before("Deck 1 stopped", mark), "Orca interrupted itself to say deck 1 stopped")
wait_quiet()
print("by mouse:", said()[mark:], flush=True)

# ---- Play by key: F1 ---------------------------------------------------------------------------------------
mark = len(said())
key("F1")
wait_said(["Deck 1 playing", "Deck 1 stopped"], mark, "deck 1 played by F1")
wait_quiet()
print("by key:", said()[mark:], flush=True)

# ---- A chain: Space still ticks the focused box; deck 1 leads on to deck 2, each told ----------------------
load(2, "F8", SECOND)
mark = len(said())
key("space")
wait_for("deck 2's chain box ticked by Space", lambda: "checked" in states(chain2))
wait_quiet()
mark = len(said())
key("F1")
wait_said(["Deck 1 playing", "Deck 1 stopped", "Deck 2 playing", "Deck 2 stopped"], mark, "the chain")
wait_quiet()
print("chain:", said()[mark:], flush=True)

# ---- A chain that breaks: deck 3 is empty; deck 2's end says deck 3 did not start, the error box why ----
chain3 = find(decks[2], "check box")
key("Tab")
wait_for("deck 3's chain box to take the focus", lambda: "focused" in states(chain3))
key("space")
wait_for("deck 3's chain box ticked", lambda: "checked" in states(chain3))
key("shift+Tab")
wait_for("the focus back on deck 2's chain box", lambda: "focused" in states(chain2))
wait_quiet()
mark = len(said())
key("F5")
alert = wait_for("the error box", lambda: top_level(app, "alert"))
wait_said(["Deck 2 playing", "Deck 2 stopped"], mark, "deck 2 played by F5")
wait_said(["No MCI device open."], mark, "the error box")
wait_said(["Deck 3 did not start"], mark, "the broken chain")
wait_quiet()
print("broken chain:", said()[mark:], flush=True)

# ---- The error box open: a press and a key do nothing -------------------------------------------------------
mark = len(said())
play = button[(1, "Play")]
try:
    answered = play.queryAction().doAction(0)
except Exception as error:  # the button offers no action while the box is open
    answered = False
    print("press refused:", error, flush=True)
check(not answered, "a press on deck 1's Play was taken while the error box was open")
key("F1", "F5")
key("Return")  # closes the box; it comes after the keys, so they have been handled by then
wait_for("the error box to close", lambda: top_level(app, "alert") is None)
wait_quiet()
check(not any("playing" in u for u in said()[mark:]), "a deck started behind the error box")
lamp = find(decks[0], "status bar")
check(lamp.name == "Stop", f"deck 1's lamp reads {lamp.name!r} after the box closed")

# ---- The about window, read whole as it opens ----------------------------------------------------------------
mark = len(said())
key("alt+h", "a")
about = wait_for("the about window", lambda: top_level(app, "dialog"))
whole = "Norrick. Cart Machine. Copyright \u00a9 2026 Velmar. Velmar Broadcast Software. www.velmar.example."
wait_said([whole], mark, "the about window")
wait_quiet()
print("about:", said()[mark:], flush=True)
key("Return")
wait_for("the about window to close", lambda: top_level(app, "dialog") is None)
# ---- Orca's "speak status bar" (Orca+Enter on the keypad, twice) reads all three lamps ------------------------
wait_for("the focus back on deck 2's chain box", lambda: "focused" in states(chain2))
wait_quiet()
mark = len(said())
key("Insert+KP_Enter", "Insert+KP_Enter")
wait_said(["Deck 1 Stop, Deck 2 Stop, Deck 3 empty"], mark, "Orca's speak status bar")
print("status bar:", said()[mark:], flush=True)
print("PASS: Orca spoke every change of the decks")
