"""What the tests that drive a program's window under X share: a lasting X connection, the
search for a window, its pixels, keys typed into it, and a Windows program run under wine with a
prefix of its own."""
import contextlib
import ctypes
import os
import subprocess
import sys
import time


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


def wine_command(program, prefix, env):
    """The command that runs `program` under wine with the prefix `prefix`, made here.

    TESSEL_WINE and TESSEL_WINESERVER name wine's 64-bit loader and server. The prefix's HID bus
    reads udev's hidraw nodes alone (its SDL backend would claim the converter for a game
    controller). Its wine server is started by the command, so that under tessel-sim it runs
    inside the harness and sees the virtual converter, and is ended with it.
    """
    wine = env.get("TESSEL_WINE", "/usr/lib/wine/wine64")
    server = env.get("TESSEL_WINESERVER", "/usr/lib/wine/wineserver64")
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    subprocess.run([wine, "reg", "add", r"HKLM\System\CurrentControlSet\Services\winebus",
                    "/v", "Enable SDL", "/t", "REG_DWORD", "/d", "0", "/f"],
                   env=env, capture_output=True, check=True)
    subprocess.run([server, "-k"], env=env, check=False)
    runner = 'wine=$1 server=$2; shift 2; "$wine" "$@"; status=$?; "$server" -k; exit $status'
    return ["/bin/sh", "-c", runner, "sh", wine, server, program]
