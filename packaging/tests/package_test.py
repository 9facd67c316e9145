#!/usr/bin/python3
"""The Debian packages CPack builds from this build folder: "tessel" with the programs, their
pictures, desktop entries, icons, MIME types and thumbnailer, udev rule, manual pages and bash
completion, depending on the runtime libraries' packages and reloading udev's rules;
"tessel-sim" with the virtual converter alone. Debian's checker, lintian, finds nothing wrong with either.

Usage: package_test.py BUILD_DIR SOURCE_DIR
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

BUILD = SOURCE = ""

MAIN_FILES = [
    "usr/bin/updater", "usr/bin/Savelink", "usr/bin/tessel",
    "usr/lib/udev/rules.d/70-tessel.rules",
    "usr/libexec/tessel/updater-desktop",
    "usr/share/applications/com.corvan.Tessel.Updater.desktop",
    "usr/share/applications/com.corvan.Tessel.Savelink.desktop",
    "usr/share/metainfo/com.corvan.Tessel.Updater.metainfo.xml",
    "usr/share/metainfo/com.corvan.Tessel.Savelink.metainfo.xml",
    "usr/share/mime/packages/com.corvan.Tessel.xml",
    "usr/share/thumbnailers/com.corvan.Tessel.thumbnailer",
    "usr/share/tessel/meta/download.png", "usr/share/tessel/meta/p2top3p4_TP1_AddStep01.png",
    "usr/share/tessel/meta/bar.png", "usr/share/tessel/meta/sel0.png",
    "usr/share/tessel/meta/sel2.png", "usr/share/tessel/meta/TP5/failed.png",
    "usr/share/tessel/meta/TP5/complete.png", "usr/share/tessel/meta/TP5/20.png",
    "usr/share/doc/tessel/copyright", "usr/share/doc/tessel/changelog.gz",
    "usr/share/man/man1/tessel.1.gz", "usr/share/man/man1/updater.1.gz",
    "usr/share/man/man1/Savelink.1.gz", "usr/share/bash-completion/completions/tessel",
] + ["usr/share/tessel/meta/TP5/%d.png" % step for step in range(19)] + [
    "usr/share/icons/hicolor/%s/apps/com.corvan.Tessel.%s.%s" % (folder, app, kind)
    for app in ("Updater", "Savelink")
    for folder, kind in [("%dx%d" % (size, size), "png")
                         for size in (16, 22, 24, 32, 48, 64, 128, 256, 512)]
    + [("scalable", "svg")]]

SIM_FILES = [
    "usr/bin/tessel-sim", "usr/share/doc/tessel-sim/copyright",
    "usr/share/doc/tessel-sim/changelog.gz", "usr/share/man/man1/tessel-sim.1.gz",
]

# The libraries the programs link, by the Debian packages that hold them (a sanitizer build adds
# its runtimes and keeps Qt's OpenGL libraries).
MAIN_DEPENDS = {"libc6", "libcurl4", "libgcc-s1", "libhidapi-hidraw0", "libqt6core6",
                "libqt6gui6", "libqt6widgets6", "libstdc++6", "libudev1"}


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def cache_value(name):
    """A variable of the build folder's CMake cache."""
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith(name + ":"):
                return line.rstrip("\n").split("=", 1)[1]
    return None


def files_of(deb):
    """The regular files a package installs, without the leading "./"."""
    listing = output("dpkg-deb", "--contents", deb)
    return sorted(line.split()[-1][2:] for line in listing.splitlines() if line.startswith("-"))


def depends_of(deb):
    field = output("dpkg-deb", "--field", deb, "Depends")
    return sorted(part.split()[0] for part in field.split(","))


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="tessel-package-")
        subprocess.run(["cpack", "--config", os.path.join(BUILD, "CPackConfig.cmake"),
                        "-B", cls.folder.name], capture_output=True, check=True)
        cls.main = glob.glob(os.path.join(cls.folder.name, "tessel_*.deb"))
        cls.sim = glob.glob(os.path.join(cls.folder.name, "tessel-sim_*.deb"))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_programs_package_holds_what_a_user_needs(self):
        self.assertEqual(len(self.main), 1, os.listdir(self.folder.name))
        self.assertEqual(files_of(self.main[0]), sorted(MAIN_FILES))
        self.assertLessEqual(MAIN_DEPENDS, set(depends_of(self.main[0])))
        rule = subprocess.run(["dpkg-deb", "--fsys-tarfile", self.main[0]],
                              capture_output=True, check=True).stdout
        extracted = subprocess.run(["tar", "-xO", "./usr/lib/udev/rules.d/70-tessel.rules"],
                                   input=rule, capture_output=True, check=True).stdout
        with open(os.path.join(SOURCE, "packaging", "70-tessel.rules"), "rb") as source:
            self.assertEqual(extracted, source.read())
        # Every dependency is a package this system knows (simulated, nothing is installed).
        simulated = subprocess.run(["apt-get", "install", "--simulate", "--no-install-recommends",
                                    self.main[0]], capture_output=True, text=True)
        self.assertEqual(simulated.returncode, 0, simulated.stdout + simulated.stderr)
        self.assertIn("Inst tessel ", simulated.stdout)

    def test_virtual_converter_comes_apart_with_umockdev(self):
        self.assertEqual(len(self.sim), 1, os.listdir(self.folder.name))
        self.assertEqual(files_of(self.sim[0]), sorted(SIM_FILES))
        self.assertIn("libumockdev0", depends_of(self.sim[0]))
        self.assertNotIn("libumockdev0", depends_of(self.main[0]))

    def test_lintian_finds_nothing_wrong(self):
        # The desktop entry names updater's launcher by the build's prefix, while CPack packs
        # everything into /usr: a build for another prefix (the tests' /usr/local) makes a
        # package whose menu entry is wrong, which is what scripts/package never does.
        suppressed = []
        if cache_value("CMAKE_INSTALL_PREFIX") != "/usr":
            suppressed = ["--suppress-tags", "desktop-command-not-in-package"]
        # lintian leaves files of its own in its temporary folder: here, one that goes with ours.
        scratch = os.path.join(self.folder.name, "lintian-tmp")
        os.makedirs(scratch)
        result = subprocess.run(["lintian", "--fail-on", "error,warning", *suppressed,
                                 self.main[0], self.sim[0]], capture_output=True, text=True,
                                env=dict(os.environ, TMPDIR=scratch))
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual((result.returncode, tags), (0, []), result.stdout + result.stderr)

    def test_udev_rules_reloaded_after_install_and_removal(self):
        scripts = os.path.join(self.folder.name, "control")
        subprocess.run(["dpkg-deb", "--control", self.main[0], scripts], check=True)
        bin_dir = os.path.join(self.folder.name, "fake-bin")
        os.makedirs(bin_dir)
        calls = os.path.join(self.folder.name, "udevadm-calls")
        # A udevadm that records its calls and fails, as where no udev daemon runs.
        with open(os.path.join(bin_dir, "udevadm"), "w") as fake:
            fake.write('#!/bin/sh\necho "$*" >> "%s"\nexit 1\n' % calls)
        os.chmod(os.path.join(bin_dir, "udevadm"), 0o755)
        cases = [  # script, argument, whether udev's rules are reloaded
            ("postinst", "configure", True),
            ("postinst", "abort-upgrade", False),
            ("postrm", "remove", True),
            ("postrm", "purge", True),
            ("postrm", "upgrade", False),
        ]
        for script, argument, reloads in cases:
            path = os.path.join(scripts, script)
            self.assertTrue(os.access(path, os.X_OK), script)
            if os.path.exists(calls):
                os.remove(calls)
            env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
            result = subprocess.run([path, argument], env=env, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, (script, argument, result.stderr))
            recorded = []
            if os.path.exists(calls):
                with open(calls) as file:
                    recorded = file.read().splitlines()
            expected = ["control --reload-rules",
                        "trigger --subsystem-match=hidraw --action=change"] if reloads else []
            self.assertEqual(recorded, expected, (script, argument))
            # Without any udevadm (a chroot): no failure either.
            result = subprocess.run([path, argument], env=dict(os.environ, PATH="/nonexistent"),
                                    capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, (script, argument, result.stderr))


if __name__ == "__main__":
    BUILD, SOURCE = (os.path.abspath(p) for p in sys.argv[1:3])
    unittest.main(argv=sys.argv[:1], verbosity=2)
