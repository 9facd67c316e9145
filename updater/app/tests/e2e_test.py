#!/usr/bin/python3
"""updater end to end: the real program under Xvfb, the virtual converter and a local FTP
server, driven by real mouse clicks (scripts/demo-drive). Run under xvfb-run.

Usage: e2e_test.py BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
DRIVE = os.path.join(ROOT, "scripts", "demo-drive")

failures = []


def check(condition, what):
    print("%s %s" % ("ok  " if condition else "FAIL", what), flush=True)
    if not condition:
        failures.append(what)


def run(build, scenario, folder):
    state = os.path.join(folder, "state")
    work = os.path.join(state, "tessel")  # where updater works
    result = subprocess.run(["/usr/bin/python3", DRIVE, "--build", build, "--state", state,
                             "--shots", os.path.join(folder, "shots"), "--click",
                             "--scenario", scenario, "--timeout", "90"],
                            capture_output=True, text=True)
    print(result.stdout, result.stderr, flush=True)
    logs = os.listdir(os.path.join(work, "Log"))
    log = open(os.path.join(work, "Log", logs[0]), "rb").read().decode("latin-1") if logs else ""
    return result, work, log


def main():
    build = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="tessel-e2e-") as folder:
        result, work, log = run(build, "ok", os.path.join(folder, "ok"))
        out = result.stdout
        check(result.returncode == 0, "START and FINISH clicked, updater ended by itself")
        check("screens reached: download connect start progress complete" in out,
              "the screens in their order")
        check("programmed image equals the firmware" in out, "the converter holds the firmware")
        check(not os.path.exists(os.path.join(work, "tmp.hex")), "FINISH deleted tmp.hex")
        check(log.startswith("<pre>\r\n"), "the log starts with <pre>")
        for milestone in ("OnPaint(), STATUS_OF_PNG:-7",
                          "[OnPaint][GUI_SAY_PLUG] tmpwc: V1.05, FTP_HEX_VER: V1.05",
                          " OpenDeviceUsb( 0416, 3f00) Success",
                          " <b>dataTotalLen:16384</b>",
                          "[FinalChecksumVerify] finalChecksum: e000, CKSUM_FROMFTP: e000",
                          "<h1><font color=#1E90FF>[updateAcode] Transfered A code, Done !",
                          "[RunApRom] g_packno:",
                          "OnPaint(), STATUS_OF_PNG:20"):
            check(milestone in log, "log line " + milestone)

        result, work, log = run(build, "fail", os.path.join(folder, "fail"))
        check(result.returncode == 0, "failure confirmed, Esc ended updater")
        reached = result.stdout.partition("screens reached: ")[2].split("\n")[0].split()
        check(reached[:3] == ["download", "connect", "start"] and reached[-1] == "failure",
              "the failure screen after START")
        check("CHECKSUM FAIL" in log, "log line of the failed packet checksum")
        check(not os.path.exists(os.path.join(work, "tmp.hex")), "Esc deleted tmp.hex")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
