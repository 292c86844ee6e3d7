#!/usr/bin/env python3
"""wine_run.py ends a Windows test when its program ends, and starts it once more only when Wine
lost its server as it started.

Stand-in commands play each case: a pass and a real failure run once, with their own status;
Wine's lost server at the start runs twice; the same message from a program that ran for longer,
or from one that reached the simulator, runs once; and a program that leaves a process behind
holding its output (as Wine's services do) ends the test when it ends itself, not when that
process does.

Usage: wine_run_test.py
"""

import os
import sys
import tempfile
import time
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wine_run  # noqa: E402

GONE = 'echo "wine client error:0: recvmsg: Connection reset by peer" >&2'
# name, what the stand-in does, whether it reached out, its status through wine_run, starts
CASES = [
    ("a pass", "echo PASS; exit 0", False, 0, 1),
    ("a real failure", 'echo "FAIL!  : x"; exit 1', False, 1, 1),
    ("Wine's server lost at the start", f"{GONE}; exit 1", False, 1, 2),
    ("the same message after the program ran", f"sleep 6; {GONE}; exit 1", False, 1, 1),
    ("the same message from a start that reached out", f"{GONE}; exit 1", True, 1, 1),
]


class WineRun(unittest.TestCase):
    def test_only_a_start_that_lost_the_server_is_tried_again(self):
        for name, script, reached_out, status, starts in CASES:
            with self.subTest(name), tempfile.NamedTemporaryFile() as count:
                got = wine_run.run_again_if_server_lost(
                    ["sh", "-c", f"echo x >> {count.name}; {script}"],
                    reached_out=lambda: reached_out)
                self.assertEqual(got, status)
                with open(count.name) as f:
                    self.assertEqual(len(f.read().split()), starts)

    def test_a_process_left_holding_the_output_does_not_hold_the_test(self):
        started = time.monotonic()
        got = wine_run.run_again_if_server_lost(
            ["sh", "-c", "echo started; (sleep 20 &) ; exit 0"])
        self.assertEqual(got, 0)
        self.assertLess(time.monotonic() - started, 10)


if __name__ == "__main__":
    unittest.main(verbosity=2)
