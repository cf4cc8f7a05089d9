"""Runs Debian's Orca with its debug log written line by line, so that a test reads every utterance as
soon as Orca has made it (Orca itself never flushes that file until it exits).

    orca_run.py DEBUG_FILE PREFS_DIR
"""
import builtins
import runpy
import sys

DEBUG_FILE, PREFS_DIR = sys.argv[1], sys.argv[2]
_open = builtins.open


def line_buffered_open(file, mode="r", *args, **kwargs):
    if file == DEBUG_FILE and not args and "buffering" not in kwargs:
        return _open(file, mode, 1, **kwargs)
    return _open(file, mode, *args, **kwargs)


builtins.open = line_buffered_open
sys.argv = ["orca", "--debug", "--debug-file=" + DEBUG_FILE, "-u", PREFS_DIR]
runpy.run_path("/usr/bin/orca", run_name="__main__")
