#!/usr/bin/python3
"""The Windows zip as a player uses it: unpacked anywhere, its updater.exe, started from there
under wine (inside the host build's tessel-sim, by scripts/demo-drive --windows), draws its
connect screen with the instruction picture and the message bar of the zip's own meta folder.

Usage: zip_test.py ZIP HOST_BUILD_DIR SHOTS_DIR
(on an X display of its own, as testing/wine_desktop.py gives). The screen is saved in
SHOTS_DIR. updater.exe runs in a wine session of its own (testing/wine_session.py), which takes
wine, its HID bus probe and the template prefix from the environment.
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "testing"))
from picture_match import share_shown  # noqa: E402

ZIP = HOST_BUILD = SHOTS = ""
BAR_TOP = 401  # the message bar's top; the instruction picture shows above it


def pixels(picture):
    """The picture's width and its pixels as bytes of red, green, blue and alpha."""
    width = subprocess.run(["identify", "-format", "%w", picture], capture_output=True,
                           text=True, check=True).stdout
    data = subprocess.run(["convert", picture, "-depth", "8", "rgba:-"], capture_output=True,
                          check=True).stdout
    return int(width), data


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
            screen_width, screen = pixels(shot)
            meta = os.path.join(folder, "meta")

            def shown(name, top, rows):
                width, picture = pixels(os.path.join(meta, name))
                return share_shown(screen, screen_width, 4, picture, width, 0, top, rows)

            opaque, share = shown("p2top3p4_TP1_AddStep01.png", 0, BAR_TOP)
            self.assertGreater(opaque, 10000, "the instruction picture has a body")
            self.assertGreaterEqual(share, 0.9, "the instruction picture on the screen")
            opaque, share = shown("bar.png", BAR_TOP, 83)
            self.assertGreater(opaque, 10000, "the message bar has a body")
            self.assertGreaterEqual(share, 0.8, "the message bar on the screen")


if __name__ == "__main__":
    ZIP, HOST_BUILD, SHOTS = (os.path.abspath(p) for p in sys.argv[1:4])
    unittest.main(argv=sys.argv[:1], verbosity=2)
