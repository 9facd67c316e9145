#!/usr/bin/python3
"""A wine session for one test: the one place where the Windows build's tests set wine up.

Each test has a wine prefix of its own (hard links to a template prefix that ctest makes once per
run, so it costs no copy of wine's libraries) and a wine server of its own. A session is started
where the program must see the virtual converter (inside tessel-sim), and waits until wine's HID
bus is up before the program starts: its bus driver running in a live driver host, and the HID
interfaces the test expects listed (as many, no more). On loaded cores wine's driver host sometimes dies as the
session starts (a race inside wine, before its PnP manager is set); the session is then started
afresh, once. A crash never opens wine's crash dialog. Any other failure is the test's.

Command line (the environment's TESSEL_WINE, TESSEL_WINESERVER name wine's loader and server,
TESSEL_WINE_HID_BUS the Windows build's tessel-wine-hid-bus.exe, TESSEL_WINE_TEMPLATE the
template prefix):
  wine_session.py template --prefix PREFIX
      makes the template prefix anew
  wine_session.py make --prefix PREFIX
      makes PREFIX from the template when missing, for a test that fills it before its session
  wine_session.py start --prefix PREFIX [--interfaces N]
      makes PREFIX when missing, starts its session and waits for the HID bus; status 1 when
      the bus did not come up twice
  wine_session.py wait --prefix PREFIX --interfaces N
      waits in the started session until wine's HID bus lists N HID interfaces (a converter
      plugged in or gone seen); status 1 when it did not within its limit
  wine_session.py run --prefix PREFIX [--limit SECONDS] -- PROGRAM [ARGS...]
      runs PROGRAM in the started session; its exit status, or 124 when it had not ended
      within SECONDS (it is then killed)
  wine_session.py end --prefix PREFIX
      ends the session
  wine_session.py once [--prefix PREFIX] [--interfaces N] [--limit S] -- PROGRAM [ARGS...]
      start, run and end; without --prefix in a temporary prefix, removed afterwards
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WINE = os.environ.get("TESSEL_WINE", "/usr/lib/wine/wine64")
SERVER = os.environ.get("TESSEL_WINESERVER", "/usr/lib/wine/wineserver64")
HID_BUS = os.environ.get("TESSEL_WINE_HID_BUS", "")
TEMPLATE = os.environ.get("TESSEL_WINE_TEMPLATE", "")

BUS_LIMIT = 30      # seconds for wine's HID bus to come up in a session
TIMED_OUT = 124     # `run`'s status for a program that did not end within its limit

# What a session's programs need in the prefix: winebus on its udev backend alone (its SDL
# backend would claim the converter's interfaces for a game controller), and no crash dialog
# (a crash prints its backtrace and ends the program; a dialog would wait for a click).
SETTINGS = [
    (r"HKLM\System\CurrentControlSet\Services\winebus", "Enable SDL"),
    (r"HKCU\Software\Wine\WineDbg", "ShowCrashDialog"),
]

# Files that wine only reads: hard-linked from the template. Everything else (the registry,
# ini files, the users' folders) is copied, since wine rewrites such files in place.
LINKED = (".dll", ".exe", ".sys", ".drv", ".ocx", ".cpl", ".acm", ".ax", ".ds", ".tlb", ".msstyles",
          ".nls", ".ttf", ".fon")


def environment(prefix, base=None):
    env = dict(os.environ if base is None else base)
    # Mono and Gecko are left out: wine would offer to download them, and no test needs them.
    # Text reaches wine as UTF-8.
    env.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LC_ALL="C.UTF-8")
    return env


def server(prefix, *args, **kwargs):
    return subprocess.run([SERVER, *args], env=environment(prefix), stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, check=False, **kwargs)


def make_template(prefix):
    """A new prefix made by wine itself, with SETTINGS, and its server ended."""
    shutil.rmtree(prefix, ignore_errors=True)
    env = environment(prefix)
    with open(prefix + ".log", "w") as log:
        subprocess.run([WINE, "wineboot", "--init"], env=env, stdout=log, stderr=log, check=True)
        for key, value in SETTINGS:
            subprocess.run([WINE, "reg", "add", key, "/v", value, "/t", "REG_DWORD", "/d", "0",
                            "/f"], env=env, stdout=log, stderr=log, check=True)
    server(prefix, "-k")
    server(prefix, "-w")


def make_prefix(prefix):
    """`prefix` from the template, unless it is there already; a template of its own when the
    environment names none."""
    if os.path.isdir(prefix):
        return
    if not TEMPLATE:
        make_template(prefix)
        return
    for folder, folders, files in os.walk(TEMPLATE):
        target = os.path.join(prefix, os.path.relpath(folder, TEMPLATE))
        os.makedirs(target, exist_ok=True)
        for name in folders:  # links to folders (wine's dosdevices)
            source = os.path.join(folder, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), os.path.join(target, name))
        folders[:] = [name for name in folders if not os.path.islink(os.path.join(folder, name))]
        for name in files:
            source, copy = os.path.join(folder, name), os.path.join(target, name)
            if os.path.islink(source):
                os.symlink(os.readlink(source), copy)
            elif name.lower().endswith(LINKED):
                os.link(source, copy)
            else:
                shutil.copy2(source, copy)


def bus_hosts(prefix):
    """The processes of the session in `prefix` that have wine's HID bus driver loaded: its
    driver host. One that died while loading it leaves the driver's service marked as running."""
    wanted = ("WINEPREFIX=" + prefix).encode()
    hosts = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as env:
                if wanted not in env.read().split(b"\0"):
                    continue
            with open("/proc/%s/maps" % pid, "rb") as maps:
                if b"winebus.sys" in maps.read():
                    hosts.append(int(pid))
        except OSError:
            continue
    return hosts


def bus_up(prefix, interfaces):
    """Starts the session's services, if not yet started, and waits for the HID bus."""
    if not HID_BUS:
        sys.exit("wine_session: TESSEL_WINE_HID_BUS names no tessel-wine-hid-bus.exe")
    # The services that the probe starts inherit its output: a file beside the prefix, where
    # what wine's services say (a crash's backtrace) stays for whoever looks into a failure;
    # never a pipe, which a reader would wait on until the session ends.
    with open(prefix + ".log", "a+") as said:
        start = said.tell()
        try:
            probe = subprocess.run([WINE, HID_BUS, str(interfaces), str(BUS_LIMIT)],
                                   env=environment(prefix), stdin=subprocess.DEVNULL,
                                   stdout=said, stderr=said, timeout=BUS_LIMIT + 30)
        except subprocess.TimeoutExpired:
            return False
        if probe.returncode != 0:
            said.seek(start)
            sys.stderr.write(said.read())
            return False
    if not bus_hosts(prefix):
        print("wine_session: no process of the session has wine's HID bus driver loaded",
              file=sys.stderr)
        return False
    return True


def ignore_hangups():
    """The virtual converter's nodes are terminals, as hidraw's are not: wine's driver host, a
    session leader, takes the node it opens as its controlling terminal, and the node's removal
    (the converter unplugged, or restarting) would then hang it up (SIGHUP) and end wine's HID
    bus with it. Ignored here, the signal stays ignored in every process of the session."""
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


def start(prefix, interfaces=0):
    """Makes the prefix when missing and starts its session (a server that stays until `end`)
    with the HID bus up; once more when it did not come up. False when it did not twice."""
    make_prefix(prefix)
    ignore_hangups()
    for attempt in range(2):
        server(prefix, "-p")
        if bus_up(prefix, interfaces):
            return True
        print("wine_session: wine's HID bus did not come up in %s (attempt %d)"
              % (prefix, attempt + 1), file=sys.stderr, flush=True)
        end(prefix)
    return False


def run(prefix, args, limit=None, **kwargs):
    """Runs a Windows program in the started session; its exit status (TIMED_OUT when it did not
    end within `limit` seconds, and was killed)."""
    program = subprocess.Popen([WINE, *args], env=environment(prefix, kwargs.pop("env", None)),
                               **kwargs)
    try:
        return program.wait(limit)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait()
        print("wine_session: %s did not end within %s s" % (args[0], limit), file=sys.stderr,
              flush=True)
        return TIMED_OUT


def end(prefix):
    server(prefix, "-k")
    server(prefix, "-w", timeout=60)


def command(prefix, program, interfaces=0):
    """The command line that runs `program` (a list) in a session of its own in `prefix`: what a
    test puts inside tessel-sim."""
    return [sys.executable, os.path.abspath(__file__), "once", "--prefix", prefix,
            "--interfaces", str(interfaces), "--"] + list(program)


def main():
    parser = argparse.ArgumentParser(description="One wine session for a test.")
    parser.add_argument("action",
                        choices=["template", "make", "start", "wait", "run", "end", "once"])
    parser.add_argument("--prefix")
    parser.add_argument("--interfaces", type=int, default=0)
    parser.add_argument("--limit", type=float)
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = parser.parse_args(argv[:split])
    program = argv[split + 1:]

    if args.action != "once" and not args.prefix:
        parser.error("--prefix is needed")
    if args.action == "template":
        started = time.monotonic()
        make_template(os.path.abspath(args.prefix))
        print("wine prefix %s made in %.0f s" % (args.prefix, time.monotonic() - started))
        return 0
    if args.action == "make":
        make_prefix(os.path.abspath(args.prefix))
        return 0
    if args.action == "start":
        return 0 if start(os.path.abspath(args.prefix), args.interfaces) else 1
    if args.action == "wait":
        return 0 if bus_up(os.path.abspath(args.prefix), args.interfaces) else 1
    if args.action == "run":
        return run(os.path.abspath(args.prefix), program, args.limit)
    if args.action == "end":
        end(os.path.abspath(args.prefix))
        return 0

    scratch = None if args.prefix else tempfile.mkdtemp(prefix="tessel-wine-")
    prefix = os.path.abspath(args.prefix or os.path.join(scratch, "prefix"))
    try:
        if not start(prefix, args.interfaces):
            print("wine_session: wine's HID bus did not come up; the test cannot run",
                  file=sys.stderr)
            return 1
        try:
            return run(prefix, program, args.limit)
        finally:
            end(prefix)
    finally:
        if scratch:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
