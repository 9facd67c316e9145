#!/usr/bin/python3
"""The installation: `cmake --install` into a temporary prefix puts every file where the
freedesktop conventions want it, the desktop entries and AppStream files pass their validators,
and the installed updater, started by its desktop entry's launcher in a working folder without
pictures, draws the pictures installed with it. `man` shows every program's page, tessel's with
each command and option its --help names, and bash-completion finds tessel's completion, which
offers the same commands and options and files by their extensions. Run under xvfb-run.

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


def help_of(program, path):
    """The subcommands and the options that `program PATH... --help` lists."""
    text = subprocess.run([program, *path, "--help"], capture_output=True, text=True,
                          check=True).stdout
    text = text.split("\nExit status:")[0]
    subcommands = re.findall(r"^  (\w+) ", text.split("Subcommands:\n")[1], re.M) \
        if "Subcommands:\n" in text else []
    options = [name for field in re.findall(r"^ {2,4}(-\S+)", text, re.M)
               for name in field.split(",")]
    return subcommands, options


def commands_of(program, path=()):
    """Every command of `program` from `path` down, with its subcommands and options."""
    subcommands, options = help_of(program, path)
    yield path, subcommands, options
    for sub in subcommands:
        yield from commands_of(program, (*path, sub))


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
        built = os.path.join(BUILD, "updater", "assets", "meta")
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

    def man(self, page):
        env = dict(os.environ, MANPATH=self.installed("share/man"), MANWIDTH="200",
                   MANPAGER="cat", LANG="C.UTF-8")
        result = subprocess.run(["man", page], capture_output=True, text=True, env=env)
        self.assertEqual((result.returncode, result.stderr), (0, ""), page)
        return result.stdout

    def test_manual_pages(self):
        for program in ("updater", "Savelink", "tessel-sim"):
            text = self.man(program)
            self.assertRegex(text, r"^%s\(1\) " % program.upper(), program)
            self.assertIn("--version" if program != "tessel-sim" else "--identity", text)
        text = self.man("tessel")
        tessel = self.installed("bin", "tessel")
        for path, subcommands, options in commands_of(tessel):
            for option in options:
                self.assertIn(option, text, path)
            if path:
                self.assertRegex(text, r"\n {3}tessel %s \[OPTIONS\]" % " ".join(path))
        for section in ("EXIT STATUS", "ENVIRONMENT", "FILES"):
            self.assertRegex(text, "\n%s\n" % section)
        for status in range(8):
            self.assertRegex(text, r"\n {7}%d {6}\S" % status)
        for place in ("tessel/backups/", "tessel/firmware/", "rules.d/70-tessel.rules"):
            self.assertIn(place, text)

    def complete(self, *words, folder=None):
        """What bash-completion offers for `words`, the last one being completed, with its
        completion loaded as for a user's shell: from the installation's share folder, one of
        XDG_DATA_DIRS as /usr/share is by default."""
        script = """
            source /usr/share/bash-completion/bash_completion
            __load_completion tessel || exit 3
            COMP_WORDS=("$@")
            COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="${COMP_WORDS[*]}"
            COMP_POINT=${#COMP_LINE}
            _tessel tessel
            printf '%s\\n' "${COMPREPLY[@]}"
        """
        env = dict(os.environ, XDG_DATA_DIRS=self.installed("share"),
                   BASH_COMPLETION_USER_DIR=os.path.join(self.folder.name, "no-user-completions"))
        result = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash",
                                 "tessel", *words], capture_output=True, text=True, env=env,
                                cwd=folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        return sorted(line for line in result.stdout.splitlines() if line)

    def test_bash_completion_of_commands_and_options(self):
        tessel = self.installed("bin", "tessel")
        for path, subcommands, options in commands_of(tessel):
            if subcommands:
                self.assertEqual(self.complete(*path, ""), sorted(subcommands), path)
            offered = self.complete(*path, "-")
            self.assertLessEqual(set(options), set(offered), path)
            self.assertIn("--log", offered, path)  # tessel's own option, after any command

    def test_bash_completion_of_files_by_extension(self):
        folder = os.path.join(self.folder.name, "files")
        os.makedirs(os.path.join(folder, "cards"))
        for name in ("fw.hex", "OLD.HEX", "card.vmu", "card.bin", "card.dcm", "save.dci",
                     "save.vms", "save.vmi", "notes.txt"):
            open(os.path.join(folder, name), "w").close()
        cases = [  # words, what is offered
            (("flash", ""), ["OLD.HEX", "cards", "fw.hex"]),
            (("flash", "--wait", "5", "f"), ["fw.hex"]),
            (("vmu", "save", ""), ["card.bin", "card.dcm", "card.vmu", "cards"]),
            (("vmu", "load", "--force", "card.v"), ["card.vmu"]),
            (("vmu", "ls", "c"), ["card.bin", "card.dcm", "card.vmu", "cards"]),
            (("vmu", "export", "card.vmu", "NAME", ""), ["cards", "save.dci", "save.vms"]),
            (("vmu", "export", "card.vmu", ""), []),  # a save's name, no file
            (("vmu", "import", "card.vmu", "save.dci", ""), ["cards", "save.dci", "save.vms"]),
            (("vmu", "rm", "card.vmu", ""), []),
            # A log file, or a folder for DIR/Log/.
            (("--log", ""), ["OLD.HEX", "card.bin", "card.dcm", "card.vmu", "cards", "fw.hex",
                             "notes.txt", "save.dci", "save.vmi", "save.vms"]),
            (("fetch", "--dir", ""), ["cards"]),
            (("fetch", "--host", ""), []),
            (("--log", "cards", "vmu", "l"), ["load", "ls"]),
        ]
        for words, offered in cases:
            self.assertEqual(self.complete(*words, folder=folder), offered, words)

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
