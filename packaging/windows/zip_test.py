#!/usr/bin/python3
"""The Windows zip as a player uses it: unpacked anywhere, its updater.exe, started from there
under wine (inside the host build's tessel-sim, by scripts/demo-drive --windows), draws its
connect screen with the instruction picture and the message bar of the zip's own meta folder.

Usage: zip_test.py ZIP HOST_BUILD_DIR SHOTS_DIR   (with an X display, as xvfb-run gives)
The screen is saved in SHOTS_DIR. The environment names wine's loader and server:
TESSEL_WINE, TESSEL_WINESERVER.
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ZIP = HOST_BUILD = SHOTS = ""
BAR_TOP = 401  # the message bar's top; the instruction picture shows above it


def pixels(picture):
    """The picture's width and its pixels as bytes of red, green, blue and alpha."""
    width = subprocess.run(["identify", "-format", "%w", picture], capture_output=True,
                           text=True, check=True).stdout
    data = subprocess.run(["convert", picture, "-depth", "8", "rgba:-"], capture_output=True,
                          check=True).stdout
    return int(width), data


def share_shown(screen, picture, left, top, rows):
    """The share of the picture's opaque pixels in its first `rows` rows that the screen shows in
    their place (every second pixel of every second row)."""
    screen_width, shown = screen
    width, expected = picture
    opaque = matching = 0
    for y in range(0, rows, 2):
        for x in range(0, width, 2):
            i = (y * width + x) * 4
            if expected[i + 3] != 255:
                continue
            opaque += 1
            j = ((top + y) * screen_width + left + x) * 4
            if all(abs(a - b) <= 8 for a, b in zip(shown[j:j + 3], expected[i:i + 3])):
                matching += 1
    return opaque, matching / max(opaque, 1)


class ZipTest(unittest.TestCase):
    def test_unpacked_updater_draws_its_pictures(self):
        with tempfile.TemporaryDirectory(prefix="tessel-zip-") as scratch:
            # A folder of the player's, away from the build and its pictures.
            unpacked = os.path.join(scratch, "Downloads")
            with zipfile.ZipFile(ZIP) as archive:
                archive.extractall(unpacked)
            folder, = glob.glob(os.path.join(unpacked, "tessel-*-windows-x86_64"))
            os.makedirs(SHOTS, exist_ok=True)
            for old in glob.glob(os.path.join(SHOTS, "*.png")):
                os.remove(old)
            # The converter comes in its boot loader a few seconds after the start: the connect
            # screen, or with the START button, the same screen ready to start.
            run = subprocess.run(
                [os.path.join(ROOT, "scripts", "demo-drive"), "--build", HOST_BUILD,
                 "--windows", os.path.join(folder, "updater.exe"),
                 "--state", os.path.join(scratch, "state"), "--shots", SHOTS,
                 "--until", "connect,start", "--timeout", "180"],
                capture_output=True, text=True, timeout=240)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            shot, = glob.glob(os.path.join(SHOTS, "*-connect.png")) or \
                glob.glob(os.path.join(SHOTS, "*-start.png"))
            screen = pixels(shot)
            meta = os.path.join(folder, "meta")
            opaque, share = share_shown(screen, pixels(os.path.join(meta,
                                                                    "p2top3p4_TP1_AddStep01.png")),
                                        0, 0, BAR_TOP)
            self.assertGreater(opaque, 10000, "the instruction picture has a body")
            self.assertGreaterEqual(share, 0.9, "the instruction picture on the screen")
            opaque, share = share_shown(screen, pixels(os.path.join(meta, "bar.png")), 0,
                                        BAR_TOP, 83)
            self.assertGreater(opaque, 10000, "the message bar has a body")
            self.assertGreaterEqual(share, 0.8, "the message bar on the screen")


if __name__ == "__main__":
    ZIP, HOST_BUILD, SHOTS = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
