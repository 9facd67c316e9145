"""What the tests that drive a program's window under X share: an X display of the test's own, a
lasting X connection, the search for a window, its pixels, keys typed into it, and a Windows
program run in a wine session of its own (wine_session.py).

As a command, runs a test on an X display of its own:
  wine_desktop.py WIDTHxHEIGHT -- COMMAND [ARGS...]     exit status: COMMAND's
"""
import contextlib
import ctypes
import os
import subprocess
import sys
import time

import wine_session


def hold_display():
    """Keeps a connection to the X server open for as long as this process runs.

    An X server started without -noreset, as xvfb-run starts Xvfb, resets whenever its last
    client leaves, and refuses a program that connects while it resets ("could not connect to
    display"). Windows are looked for with short-lived clients (xdotool, import) while the
    program may still be starting, so without a client that stays the server resets after each.
    """
    xlib = ctypes.CDLL("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    for _ in range(20):  # a reset that a client before this one set off is over within moments
        if xlib.XOpenDisplay(None):
            return
        time.sleep(0.1)
    sys.exit("cannot connect to the X display %s" % os.environ.get("DISPLAY", "(none)"))


def find_windows(name):
    """The visible windows whose name matches the regular expression `name`."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                          capture_output=True, text=True).stdout.split()


def find_window(name):
    found = find_windows(name)
    return found[0] if found else None


def window_size(window):
    """(width, height) of a window, (0, 0) once it is gone."""
    shell = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True).stdout
    values = dict(line.split("=", 1) for line in shell.split() if "=" in line)
    return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))


def keys(window, *names):
    """Gives the window X's keyboard focus, then presses the keys `names` (xdotool's) in turn."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key"] + list(names),
                   check=False)


def press(window, *names):
    """Makes the window the active one, then presses the keys `names` in turn.

    Without a window manager, wine makes a program's window the active one when it is clicked,
    not when X gives it the focus: keys meant for a second top-level window (a message box of
    its own) would reach the one that is active. So the window is clicked first, at its top left
    corner, where a message box has no control.
    """
    subprocess.run(["xdotool", "mousemove", "--window", window, "2", "2", "click", "1"],
                   check=False)
    keys(window, *names)


@contextlib.contextmanager
def clipboard(text):
    """Holds `text` on the X clipboard for as long as the block runs.

    For a field that the text is pasted into (Ctrl+V) rather than typed: wine reads the
    keyboard's map once, when it starts, so of the keys xdotool types it takes only those of
    that map, and letters outside it (Cyrillic, an umlaut) are lost on the way.
    """
    owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        owner.stdin.write(text.encode("utf-8"))
        owner.stdin.close()
        for _ in range(50):  # until xclip has taken the clipboard
            held = subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                  capture_output=True).stdout
            if held == text.encode("utf-8"):
                break
            time.sleep(0.1)
        yield
    finally:
        owner.terminate()
        owner.wait()


# ImageMagick's import holds the X server while it reads a window; one that a closing program
# takes away meanwhile can leave it waiting for good, with every other client of the display.
GRAB_LIMIT = 15


def grab(window, *output):
    """Runs import on `window` ("root": the whole screen) into `output` (a file, or a format and
    "-" for standard output); what it printed, or None when it did not end within GRAB_LIMIT s."""
    try:
        return subprocess.run(["import", "-silent", "-window", window, *output],
                              capture_output=True, check=False, timeout=GRAB_LIMIT).stdout
    except subprocess.TimeoutExpired:
        return None


class Frame:
    """One grab of a window's client area as raw RGB (none when the grab did not end)."""

    def __init__(self, window, width, height):
        self.width = width
        self.height = height
        self.data = grab(window, "-depth", "8", "rgb:-") or b""

    def ok(self):
        return len(self.data) >= self.width * self.height * 3

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def dark(self, x, y, limit):
        """Whether the pixel's red, green and blue add up to less than `limit`."""
        pixel = self.at(x, y)
        return len(pixel) == 3 and sum(pixel) < limit


def wine_command(program, prefix, interfaces=0):
    """The command that runs the Windows `program` in a wine session of its own in `prefix`
    (made here from the template), once wine's HID bus lists at least `interfaces` HID
    interfaces: what a test runs inside tessel-sim, so that wine's server and HID bus run there
    and see the virtual converter."""
    return wine_session.command(prefix, [program], interfaces)


def start_display(screen):
    """Xvfb with a screen of `screen` ("800x600") on a display that it picks itself
    (-displayfd), so that tests side by side never take the same one; (process, display)."""
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", screen + "x24",
                             "-noreset", "-nolisten", "tcp"], pass_fds=(write,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as told:
        number = told.readline().strip()
    if not number:
        xvfb.wait()
        sys.exit("Xvfb did not start (status %s)" % xvfb.returncode)
    return xvfb, ":" + number


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit("usage: wine_desktop.py WIDTHxHEIGHT -- COMMAND [ARGS...]")
    xvfb, display = start_display(sys.argv[1])
    try:
        return subprocess.run(sys.argv[3:], env=dict(os.environ, DISPLAY=display)).returncode
    finally:
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())
