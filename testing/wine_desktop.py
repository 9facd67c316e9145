"""What the tests that drive a program's window under X share: a lasting X connection, the
search for a window, and a Windows program run under wine with a prefix of its own."""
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


def find_window(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           capture_output=True, text=True).stdout.split()
    return found[0] if found else None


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
