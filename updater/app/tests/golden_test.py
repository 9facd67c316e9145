#!/usr/bin/python3
"""Golden runs: whole runs of updater's window (app_golden_run) and of `tessel flash` under the
virtual converter, whose HTML log, report trace and message boxes must stay exactly as recorded
in golden/. Every byte on the wire, every log line and every box counts; only what depends on
the clock is masked: the trace's times, the progress repaints (how many of the twenty progress
steps a timer tick catches depends on the machine's speed) and the application's stream of
input reports (the converter sends them at its own pace).

Usage: golden_test.py BUILD_DIR [--record] [SCENARIO...]
--record writes the golden files anew from this build instead of comparing.
"""
import argparse
import difflib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
GOLDEN = os.path.join(HERE, "golden")
FTP_SERVER = os.path.join(ROOT, "testing", "ftp_server.py")
DEMO_FIRMWARE = os.path.join(ROOT, "scripts", "demo-firmware")

# name, tessel-sim options, what the FTP server serves, and what is run: a scenario of the
# window driver, or tessel's arguments after "flash".
SCENARIOS = [
    ("update", ["--identity", "ldrom"], "firmware", "update"),
    ("final_checksum", ["--identity", "ldrom"], "wrong-checksum", "retry"),
    ("download_failure", [], "nothing", "confirm"),
    ("service_model_code", ["--identity", "p3p4"], "nothing", "service:S t a r t  B"),
    ("service_mode30", ["--identity", "p3p4", "--set", "add x1upg", "--set", "byte4 0xC0"],
     "nothing", "service:X1 (cmd30"),
    ("service_quit_42_20", ["--identity", "x1upg"], "nothing", "service:X1 (quit 42 20"),
    ("service_run_aprom", ["--identity", "ldrom", "--set", "after-run x1upg"], "nothing",
     "service:X1 (RunApRom"),
    ("service_quit_41", ["--identity", "x1upg"], "nothing", "service:X1 (Quit 41"),
    ("service_ask_mode", ["--identity", "p3p4"], "nothing", "service:ASK MODE"),
    ("service_sync_packno", ["--identity", "ldrom"], "nothing", "service:CMD_SYNC_PACKNO"),
    ("flash", ["--identity", "ldrom"], "firmware", ["../server/fw_demo.hex", "--checksum"]),
]

PROGRESS_PAINT = re.compile(r"^<font color=#e1e1e1>OnPaint\(\), STATUS_OF_PNG:(1?[0-9])</font>$")
APPLICATION_INPUT = re.compile(r"^in (p3p4|x1upg|mspad\S*) ")


def plain_environment():
    """Helpers run outside the emulation, without proxies."""
    env = dict(os.environ)
    for name in ("LD_PRELOAD", "UMOCKDEV_DIR", "ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    return env


class FtpServer:
    def __init__(self, root):
        port_file = os.path.join(os.path.dirname(root), "ftp-port.txt")
        with open(port_file, "w") as out:
            self.process = subprocess.Popen(["/usr/bin/python3", FTP_SERVER, "--root", root],
                                            stdout=out, env=plain_environment())
        self.port = 0
        deadline = time.time() + 10
        while self.port == 0 and time.time() < deadline:
            words = open(port_file).read().split()
            if len(words) == 2:
                self.port = int(words[1])
            else:
                time.sleep(0.05)
        if self.port == 0:
            raise RuntimeError("the FTP server did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def serve(root, what):
    """The server's files; returns the checksum of its information file."""
    os.makedirs(root)
    if what == "nothing":
        return None
    subprocess.run(["/usr/bin/python3", DEMO_FIRMWARE, root, os.path.join(root, "..", "image.bin")],
                   check=True, env=plain_environment())
    info = os.path.join(root, "vavededir", "CORVAN_Tessel_Converter", "CORVAN_Tessel_Converter.txt")
    version, checksum, firmware = open(info).read().strip().split(",")
    if what == "wrong-checksum":
        checksum = "0x%04X" % ((int(checksum, 16) + 1) & 0xFFFF)
        with open(info, "w") as out:
            out.write("%s,%s,%s\n" % (version, checksum, firmware))
    return checksum


def normalised_log(work):
    logs = sorted(os.listdir(os.path.join(work, "Log")))
    if len(logs) != 1:
        return "(%d log files)\n" % len(logs)
    text = open(os.path.join(work, "Log", logs[0]), "rb").read().decode("latin-1")
    lines = text.replace("\r\n", "\n").split("\n")
    return "\n".join(line for line in lines if not PROGRESS_PAINT.match(line))


def normalised_trace(path):
    kept = []
    for line in open(path).read().splitlines():
        report = line.split(" ", 1)[1]  # without the time
        if not APPLICATION_INPUT.match(report):
            kept.append(report)
    return "\n".join(kept) + "\n"


def run(build, name, sim_options, served, action, folder):
    # Both are started in "start"; the window moves into its working folder of the run's own,
    # tessel works where it was started.
    start = os.path.join(folder, "start")
    window = isinstance(action, str)
    work = os.path.join(folder, "state", "tessel") if window else start
    os.makedirs(start)
    os.makedirs(os.path.join(work, "Log"), exist_ok=True)
    checksum = serve(os.path.join(folder, "server"), served)
    server = FtpServer(os.path.join(folder, "server"))
    trace = os.path.join(folder, "trace.txt")
    boxes = os.path.join(folder, "boxes.txt")
    env = plain_environment()
    env["TESSEL_FTP_HOST"] = "127.0.0.1:%d" % server.port
    env["QT_QPA_PLATFORM"] = "offscreen"
    env["XDG_CACHE_HOME"] = os.path.join(folder, "cache")  # a firmware store of the run's own
    env["XDG_STATE_HOME"] = os.path.join(folder, "state")
    if window:
        command = [os.path.join(build, "updater", "app", "tests", "app_golden_run"), action, boxes]
    else:
        command = [os.path.join(build, "cli", "tessel"), "--log", ".", "flash"] + action + [checksum]
    try:
        result = subprocess.run([os.path.join(build, "sim", "tessel-sim"), "--trace", trace]
                                + sim_options + ["--"] + command, cwd=start, env=env,
                                capture_output=True, text=True, timeout=120)
    finally:
        server.stop()
    if window and os.listdir(start):
        raise RuntimeError("the window left %s where it was started" % os.listdir(start))
    if not window:
        with open(boxes, "w") as out:
            out.write(result.stderr)  # tessel's messages stand where the window's boxes do
    return {
        "status": "exit status %d\n" % result.returncode,
        "log": normalised_log(work),
        "trace": normalised_trace(trace),
        "boxes": open(boxes).read(),
    }, result


# umockdev's uevent sender aborts the virtual converter when a program closes its device monitor
# between the sender's connect and its send: a race of the emulation, not of the program under
# test, so such a run is made once more.
UEVENT_SENDER_ABORT = "uevent_sender sendmsg_one: sendmsg failed"


def run_in_new_folder(build, name, sim_options, served, action):
    folder = tempfile.mkdtemp(prefix="tessel-golden-%s-" % name)
    try:
        return run(build, name, sim_options, served, action, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("only", nargs="*")
    args = parser.parse_intermixed_args()
    build = os.path.abspath(args.build)
    failures = []
    for name, sim_options, served, action in SCENARIOS:
        if args.only and name not in args.only:
            continue
        outputs, result = run_in_new_folder(build, name, sim_options, served, action)
        if result.returncode == -signal.SIGABRT and UEVENT_SENDER_ABORT in result.stderr:
            print("%s: umockdev's uevent sender aborted the virtual converter; once more" % name)
            outputs, result = run_in_new_folder(build, name, sim_options, served, action)
        for kind, text in outputs.items():
            golden = os.path.join(GOLDEN, "%s.%s" % (name, kind))
            if args.record:
                os.makedirs(GOLDEN, exist_ok=True)
                with open(golden, "w", encoding="latin-1", newline="\n") as out:
                    out.write(text)
                continue
            expected = open(golden, encoding="latin-1", newline="\n").read()
            if text != expected:
                failures.append("%s.%s" % (name, kind))
                sys.stdout.writelines(difflib.unified_diff(
                    expected.splitlines(True), text.splitlines(True), golden, "this run", n=2))
        print("%s %s" % ("recorded" if args.record else "checked ", name), flush=True)
        if result.returncode != 0 and name != "flash":
            print(result.stdout, result.stderr)
    if failures:
        print("differs from the golden runs: " + " ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
