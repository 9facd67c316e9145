#!/usr/bin/python3
"""The installation: `cmake --install` into a temporary prefix puts every file where the
freedesktop conventions want it, the desktop entries and AppStream files pass their validators,
and the installed updater, started by its desktop entry's launcher in a working folder without
pictures, draws the pictures installed with it. Run under xvfb-run.

Usage: install_test.py BUILD_DIR SOURCE_DIR
"""
import configparser
import glob
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = SOURCE = ""
APPS = ("com.corvan.Tessel.Updater", "com.corvan.Tessel.Savelink")
ICONS = "share/icons/hicolor/64x64/apps"
DOWNLOAD_PICTURE = (208, 128, 224, 224)  # place and size on the download screen


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is no PNG")
    return struct.unpack(">II", head[16:24])


def desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


def raw_pixels(picture, kind):
    """The picture's pixels as bytes, kind "rgb" or "rgba", 8 bits each."""
    return subprocess.run(["convert", picture, "-depth", "8", kind + ":-"],
                          capture_output=True, check=True).stdout


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tessel-install-")
        cls.prefix = os.path.join(cls.folder.name, "prefix")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", cls.prefix],
                       capture_output=True, check=True)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def installed(self, *parts):
        return os.path.join(self.prefix, *parts)

    def test_programs_rule_and_pictures_in_their_places(self):
        for program in ("updater", "Savelink", "tessel", "tessel-sim"):
            self.assertTrue(os.access(self.installed("bin", program), os.X_OK), program)
        with open(os.path.join(SOURCE, "packaging", "70-tessel.rules"), "rb") as source, \
                open(self.installed("lib/udev/rules.d/70-tessel.rules"), "rb") as rule:
            self.assertEqual(rule.read(), source.read())
        built = os.path.join(BUILD, "assets", "meta")
        pictures = sorted(os.path.relpath(p, built)
                          for p in glob.glob(built + "/**/*.png", recursive=True))
        self.assertGreaterEqual(len(pictures), 26)  # 7 named pictures and 20 progress steps
        meta = self.installed("share/tessel/meta")
        self.assertEqual(sorted(os.path.relpath(p, meta)
                                for p in glob.glob(meta + "/**/*.png", recursive=True)), pictures)

    def test_programs_name_their_release(self):
        with open(os.path.join(SOURCE, "CMakeLists.txt")) as top:
            release = re.search(r"project\(tessel .*VERSION (\S+)\)", top.read()).group(1)
        for program in ("updater", "Savelink", "tessel"):
            result = subprocess.run([self.installed("bin", program), "--version"],
                                    capture_output=True, text=True, timeout=30)
            self.assertEqual((result.returncode, result.stdout),
                             (0, "%s %s\n" % (program, release)), program)

    def test_desktop_entries_metainfo_and_icons(self):
        for app in APPS:
            desktop = self.installed("share/applications", app + ".desktop")
            result = subprocess.run(["desktop-file-validate", desktop],
                                    capture_output=True, text=True)
            self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""), app)
            metainfo = self.installed("share/metainfo", app + ".metainfo.xml")
            result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            with open(metainfo) as file:
                text = file.read()
            self.assertIn("<id>%s</id>" % app, text)
            self.assertIn('<launchable type="desktop-id">%s.desktop</launchable>' % app, text)

            entry = desktop_entry(desktop)
            self.assertEqual(entry["Icon"], app)
            self.assertEqual(png_size(self.installed(ICONS, app + ".png")), (64, 64))

        # Savelink is found on the PATH; updater starts through its launcher, named by the
        # configured prefix's absolute path.
        savelink = desktop_entry(self.installed("share/applications", APPS[1] + ".desktop"))
        self.assertEqual(savelink["Exec"], "Savelink")
        updater = desktop_entry(self.installed("share/applications", APPS[0] + ".desktop"))
        self.assertTrue(os.path.isabs(updater["Exec"]), updater["Exec"])
        self.assertTrue(updater["Exec"].endswith("/libexec/tessel/updater-desktop"))
        self.assertTrue(os.access(self.installed("libexec/tessel/updater-desktop"), os.X_OK))

    def test_updater_from_the_menu_draws_the_installed_pictures(self):
        work = os.path.join(self.folder.name, "elsewhere")  # where the menu starts it
        state = os.path.join(self.folder.name, "state")
        os.makedirs(work)
        os.makedirs(os.path.join(state, "tessel", "Log"))
        # A firmware server that takes the connection and never answers keeps the download
        # screen up.
        silent = socket.socket()
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        env = dict(os.environ, XDG_STATE_HOME=state, QT_QPA_PLATFORM="xcb",
                   TESSEL_FTP_HOST="127.0.0.1:%d" % silent.getsockname()[1])
        # Under the virtual converter, so no HID device of this machine is touched.
        updater = subprocess.Popen([self.installed("bin", "tessel-sim"), "--",
                                    self.installed("libexec/tessel/updater-desktop")],
                                   cwd=work, env=env)
        try:
            window = self.wait_for_window()
            expected = raw_pixels(self.installed("share/tessel/meta/download.png"), "rgba")
            deadline = time.monotonic() + 20
            share = 0.0
            while time.monotonic() < deadline and share < 0.95:
                share = self.share_of_picture_on_screen(window, expected)
                time.sleep(0.2)
            self.assertGreaterEqual(share, 0.95, "the installed download picture on the screen")
        finally:
            updater.send_signal(signal.SIGTERM)
            updater.wait(timeout=30)
            silent.close()
        # The log file of the run (its lines were still buffered when it was stopped).
        logs = glob.glob(os.path.join(state, "tessel", "Log", "*.htm"))
        self.assertEqual(len(logs), 1, "updater ran in its own working folder")
        self.assertEqual(os.listdir(work), [], "nothing left where the menu started it")

    def wait_for_window(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--name", "^Tessel$"],
                                   capture_output=True, text=True).stdout.split()
            if found:
                return found[0]
            time.sleep(0.2)
        self.fail("no updater window")

    def share_of_picture_on_screen(self, window, expected):
        """The share of the picture's opaque pixels that the window shows in their place."""
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                                  capture_output=True, text=True).stdout
        width = int(dict(line.split("=") for line in geometry.split())["WIDTH"])
        screen = subprocess.run(["import", "-silent", "-window", window, "-depth", "8", "rgb:-"],
                                capture_output=True).stdout
        left, top, size, _ = DOWNLOAD_PICTURE
        opaque = matching = 0
        for y in range(0, size, 2):
            for x in range(0, size, 2):
                i = (y * size + x) * 4
                if expected[i + 3] != 255:
                    continue
                opaque += 1
                j = ((top + y) * width + left + x) * 3
                shown = screen[j:j + 3]
                if len(shown) == 3 and all(abs(a - b) <= 8
                                           for a, b in zip(shown, expected[i:i + 3])):
                    matching += 1
        self.assertGreater(opaque, 1000, "the download picture has a body")
        return matching / opaque


if __name__ == "__main__":
    BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
