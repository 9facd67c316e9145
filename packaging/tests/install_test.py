#!/usr/bin/python3
"""The installation: `cmake --install` into a temporary prefix puts every file where the
freedesktop conventions want it, the desktop entries and AppStream files pass their validators,
and the installed updater, started by its desktop entry's launcher in a working folder without
pictures, draws the pictures installed with it. `man` shows every program's page, tessel's with
each command and option its --help names, and bash-completion finds tessel's completion, which
offers the same commands and options and files by their extensions. Card files and save files
built here are told by the desktop's MIME database (xdg-mime) with the installed types, open in
Savelink, and get their icons from the installed thumbnailer. Run under xvfb-run.

Usage: install_test.py BUILD_DIR SOURCE_DIR
"""
import configparser
import glob
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "testing"))
from picture_match import share_shown  # noqa: E402

BUILD = SOURCE = ""
APPS = ("com.corvan.Tessel.Updater", "com.corvan.Tessel.Savelink")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
CARD_TYPES = ["application/x-dreamcast-" + kind for kind in ("vmu", "dcm", "dci", "vms", "vmi")]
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
            self.assertIn("<project_license>GPL-3.0-or-later</project_license>", text)

        # Savelink is found on the PATH and opens the card file or save file it is given;
        # updater starts through its launcher, named by the configured prefix's absolute path.
        savelink = desktop_entry(self.installed("share/applications", APPS[1] + ".desktop"))
        self.assertEqual(savelink["Exec"], "Savelink %f")
        self.assertEqual(savelink["MimeType"], ";".join(CARD_TYPES) + ";")
        updater = desktop_entry(self.installed("share/applications", APPS[0] + ".desktop"))
        self.assertTrue(os.path.isabs(updater["Exec"]), updater["Exec"])
        self.assertTrue(updater["Exec"].endswith("/libexec/tessel/updater-desktop"))
        self.assertTrue(os.access(self.installed("libexec/tessel/updater-desktop"), os.X_OK))

    def test_icons_in_every_size_and_scalable(self):
        hicolor = self.installed("share/icons/hicolor")
        for app in APPS:
            for size in ICON_SIZES:
                icon = os.path.join(hicolor, "%dx%d/apps/%s.png" % (size, size, app))
                self.assertEqual(png_size(icon), (size, size), icon)
            # The scalable icon draws what the largest picture shows, as the desktop's SVG
            # renderer reads it.
            drawn = os.path.join(self.folder.name, app + "-from-svg.png")
            subprocess.run(["rsvg-convert", "-w", "256", "-h", "256", "-o", drawn,
                            os.path.join(hicolor, "scalable/apps", app + ".svg")], check=True)
            expected = raw_pixels(os.path.join(hicolor, "256x256/apps", app + ".png"), "rgba")
            shown = raw_pixels(drawn, "rgba")
            self.assertEqual(len(shown), len(expected))
            apart = sum(abs(a - b) for a, b in zip(shown, expected)) / len(expected)
            self.assertLess(apart, 3, app)  # mean difference of a channel, out of 255
        # The windows' own icons are the 64-pixel ones.
        built = {APPS[0]: os.path.join(BUILD, "updater/assets/res/updater-icon.png"),
                 APPS[1]: os.path.join(BUILD, "savelink/savelink-icon.png")}
        for app, window_icon in built.items():
            with open(window_icon, "rb") as window, \
                    open(os.path.join(hicolor, "64x64/apps", app + ".png"), "rb") as theme:
                self.assertEqual(window.read(), theme.read(), app)

    def card_files(self):
        """A folder of card and save files made by the test card builder and the installed
        tessel, and what each is: its name and its MIME type."""
        folder = os.path.join(self.folder.name, "cards")
        kinds = [("card.vmu", CARD_TYPES[0]), ("card.dcm", CARD_TYPES[1]),
                 ("first.dci", CARD_TYPES[2]), ("second.vms", CARD_TYPES[3]),
                 ("second.vmi", CARD_TYPES[4]),
                 # By their content alone: .bin in either order, any other name, and a DICOM
                 # image of the same extension as a .dcm card.
                 ("card.bin", CARD_TYPES[0]), ("wire.bin", CARD_TYPES[1]),
                 ("card.renamed", CARD_TYPES[0]), ("zeros.bin", "application/octet-stream"),
                 ("scan.dcm", "application/dicom")]
        if os.path.isdir(folder):
            return folder, kinds
        os.makedirs(folder)
        reversed_card = os.path.join(folder, "card.dcm")
        subprocess.run([os.path.join(BUILD, "testing", "tessel-test-card"), reversed_card,
                        "FIRST:3:5", "SECOND:2:9"], check=True)
        with open(reversed_card, "rb") as file:
            wire = file.read()
        flash = b"".join(wire[i:i + 4][::-1] for i in range(0, len(wire), 4))
        dicom = bytearray(512)
        dicom[128:132] = b"DICM"
        for name, data in (("card.vmu", flash), ("card.bin", flash), ("wire.bin", wire),
                           ("card.renamed", flash), ("zeros.bin", bytes(len(flash))),
                           ("scan.dcm", bytes(dicom))):
            with open(os.path.join(folder, name), "wb") as file:
                file.write(data)
        tessel = self.installed("bin", "tessel")
        for save, out in (("FIRST", "first.dci"), ("SECOND", "second.vms")):
            subprocess.run([tessel, "vmu", "export", reversed_card, save,
                            os.path.join(folder, out)], check=True, capture_output=True)
        return folder, kinds

    def desktop_env(self):
        """A desktop's environment whose own data (XDG_DATA_HOME) holds the installed MIME
        types and Savelink's desktop entry, with their caches made as the system makes them;
        no desktop is named, so xdg-mime reads the MIME database itself."""
        data = os.path.join(self.folder.name, "data")
        if not os.path.isdir(data):
            for part in ("mime/packages", "applications"):
                os.makedirs(os.path.join(data, part))
            shutil.copy(self.installed("share/mime/packages/com.corvan.Tessel.xml"),
                        os.path.join(data, "mime/packages"))
            shutil.copy(self.installed("share/applications", APPS[1] + ".desktop"),
                        os.path.join(data, "applications"))
            subprocess.run(["update-mime-database", os.path.join(data, "mime")], check=True,
                           capture_output=True)
            subprocess.run(["update-desktop-database", os.path.join(data, "applications")],
                           check=True, capture_output=True)
        env = {name: value for name, value in os.environ.items()
               if name not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                               "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS")}
        env.update(XDG_DATA_HOME=data, HOME=self.folder.name,
                   PATH=self.installed("bin") + ":" + os.environ["PATH"])
        return env

    def test_card_and_save_files_are_told_and_open_in_savelink(self):
        folder, kinds = self.card_files()
        env = self.desktop_env()
        told = {}
        for name, _ in kinds:
            result = subprocess.run(["xdg-mime", "query", "filetype", os.path.join(folder, name)],
                                    capture_output=True, text=True, env=env)
            told[name] = result.stdout.strip()
        self.assertEqual(told, dict(kinds))
        for kind in CARD_TYPES:
            result = subprocess.run(["xdg-mime", "query", "default", kind],
                                    capture_output=True, text=True, env=env)
            self.assertEqual(result.stdout.strip(), APPS[1] + ".desktop", kind)

    def test_thumbnailer_draws_each_files_icon(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.read(self.installed("share/thumbnailers/com.corvan.Tessel.thumbnailer"))
        thumbnailer = entry["Thumbnailer Entry"]
        self.assertEqual(thumbnailer["MimeType"], ";".join(CARD_TYPES) + ";")
        self.assertTrue(shutil.which(thumbnailer["TryExec"], path=self.installed("bin")))
        folder, kinds = self.card_files()
        env = self.desktop_env()
        for name, kind in kinds:
            if kind not in CARD_TYPES:
                continue
            # As a file manager runs it: %i the file, %o the thumbnail, %s its size.
            out = os.path.join(self.folder.name, "thumbnail.png")
            if os.path.exists(out):
                os.remove(out)
            fields = {"%i": os.path.join(folder, name), "%o": out, "%s": "256"}
            command = [fields.get(word, word) for word in thumbnailer["Exec"].split()]
            result = subprocess.run(command, capture_output=True, text=True, env=env)
            self.assertEqual(result.returncode, 0, (name, result.stderr))
            self.assertEqual(png_size(out), (256, 256), name)
            pixels = raw_pixels(out, "rgba")
            # A picture, drawn with the icon's own colours: neither empty nor of one colour.
            self.assertGreater(len({pixels[i:i + 4] for i in range(0, len(pixels), 4)}), 1, name)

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
        opaque, share = share_shown(screen, width, 3, expected, size, left, top, size)
        self.assertGreater(opaque, 1000, "the download picture has a body")
        return share


if __name__ == "__main__":
    BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
