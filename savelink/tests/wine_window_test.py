#!/usr/bin/python3
"""Savelink.exe under wine, with Windows' own platform plugin on an X display of its own
(testing/wine_desktop.py), inside the Linux build's tessel-sim: with the converter in its card mode and with no
converter, the window comes up at its size, is saved as a PNG, and the program ends with status
0 when the window is closed with Esc.

Usage: wine_window_test.py HOST_BUILD SAVELINK_EXE SHOTS_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "testing"))
from wine_desktop import find_window, grab, hold_display, wine_command  # noqa: E402

TITLE = "^Corvan Dreamcast VMU Save/Load Tool$"
START_LIMIT = 90   # seconds for wine and the window to come up
SETTLE = 3         # seconds for the window to look for the converter before its picture is taken
END_LIMIT = 30     # seconds for the program to end once its window is closed


def png_size(path):
    with open(path, "rb") as picture:
        header = picture.read(24)
    return struct.unpack(">II", header[16:24]) if header[:8] == b"\x89PNG\r\n\x1a\n" else None


def run(sim, savelink, identity, shot, scratch):
    command = wine_command(savelink, os.path.join(scratch, "wine-" + identity),
                           1 if identity == "vmu" else 0)
    program = subprocess.Popen([sim, "--identity", identity, "--"] + command, cwd=scratch)
    problems = []
    try:
        deadline = time.monotonic() + START_LIMIT
        window = None
        while window is None and time.monotonic() < deadline and program.poll() is None:
            window = find_window(TITLE)
            time.sleep(0.2)
        if window is None:
            return ["the window did not come up (status %s)" % program.poll()]
        time.sleep(SETTLE)
        grab(window, shot)
        size = png_size(shot) if os.path.exists(shot) else None
        if size is None or size[0] < 300 or size[1] < 200:
            problems.append("the window's picture is %s" % (size,))
        # Esc, as the dialog's close: with no window manager there is no close box to press.
        subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"], check=False)
        status = program.wait(END_LIMIT)
        if status != 0:
            problems.append("Savelink.exe ended with status %d" % status)
    except subprocess.TimeoutExpired:
        problems.append("Savelink.exe did not end within %d s of Esc" % END_LIMIT)
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
    return problems


def main():
    build, savelink, shots = sys.argv[1:4]
    sim = os.path.join(build, "sim", "tessel-sim")
    os.makedirs(shots, exist_ok=True)
    hold_display()
    failed = False
    with tempfile.TemporaryDirectory(prefix="tessel-wine-savelink-") as scratch:
        for identity, name in (("vmu", "converter"), ("none", "no-converter")):
            shot = os.path.join(shots, "savelink-%s.png" % name)
            problems = run(sim, os.path.abspath(savelink), identity, shot, scratch)
            for problem in problems:
                print("FAIL %s: %s" % (name, problem))
            if not problems:
                print("ok   %s: %s" % (name, shot))
            failed = failed or bool(problems)
    # The window found the converter: with it, the transfer buttons stand where the request to
    # plug it in stands without it.
    pictures = [os.path.join(shots, "savelink-%s.png" % name) for name in ("converter", "no-converter")]
    if all(os.path.exists(picture) for picture in pictures):
        with open(pictures[0], "rb") as one, open(pictures[1], "rb") as other:
            if one.read() == other.read():
                print("FAIL the window looks the same with and without the converter")
                failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
