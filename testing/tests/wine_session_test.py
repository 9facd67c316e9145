#!/usr/bin/python3
"""The wine tests' session (testing/wine_session.py) under wine: a session whose HID bus died as
it started (its driver host killed, as wine's start-up race kills it) is started afresh once and
then runs its program; one whose bus never comes up fails; the prefix opens no crash dialog.

The environment names wine and the session's probe and template, as for every wine test.
"""
import os
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import wine_session  # noqa: E402


class WineSessionTest(unittest.TestCase):
    def setUp(self):
        if not wine_session.HID_BUS or not wine_session.TEMPLATE:
            self.skipTest("TESSEL_WINE_HID_BUS and TESSEL_WINE_TEMPLATE name the session's parts")
        self.folder = tempfile.TemporaryDirectory(prefix="tessel-wine-session-")
        self.prefix = os.path.join(self.folder.name, "prefix")
        self.real_bus_up = wine_session.bus_up
        self.checks = 0

    def tearDown(self):
        wine_session.bus_up = self.real_bus_up
        wine_session.end(self.prefix)
        self.folder.cleanup()

    def kill_bus_then_check(self, times):
        """bus_up with the bus's driver host killed, as the race kills it, in its first `times`
        sessions."""
        def check(prefix, interfaces):
            self.checks += 1
            if self.checks <= times:
                self.assertTrue(self.real_bus_up(prefix, interfaces))
                for host in wine_session.bus_hosts(prefix):
                    os.kill(host, signal.SIGKILL)
            return self.real_bus_up(prefix, interfaces)
        wine_session.bus_up = check

    def test_a_bus_that_died_is_seen_and_the_session_starts_afresh_once(self):
        self.kill_bus_then_check(1)
        self.assertTrue(wine_session.start(self.prefix))
        self.assertEqual(self.checks, 2)
        self.assertTrue(wine_session.bus_hosts(self.prefix))
        self.assertEqual(wine_session.run(self.prefix, ["cmd", "/c", "exit", "3"], 60), 3)

    def test_a_bus_that_never_comes_up_fails(self):
        self.kill_bus_then_check(2)
        self.assertFalse(wine_session.start(self.prefix))
        self.assertEqual(self.checks, 2)

    def test_the_prefix_opens_no_crash_dialog(self):
        self.assertTrue(wine_session.start(self.prefix))
        query = subprocess.run([wine_session.WINE, "reg", "query", r"HKCU\Software\Wine\WineDbg",
                                "/v", "ShowCrashDialog"], env=wine_session.environment(self.prefix),
                               stdin=subprocess.DEVNULL, capture_output=True, text=True,
                               timeout=60)
        self.assertIn("0x0", query.stdout)

    def test_a_program_that_does_not_end_is_ended_at_its_limit(self):
        self.assertTrue(wine_session.start(self.prefix))
        status = wine_session.run(self.prefix, ["cmd", "/c", "ping", "-n", "60", "127.0.0.1"], 3,
                                  stdout=subprocess.DEVNULL)
        self.assertEqual(status, wine_session.TIMED_OUT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
