#!/usr/bin/env python3
"""ctest_progress.py, fed ctest's lines one at a time through a pipe that stays open: each
progress line and each failure must come out while the run goes on, not when it ends."""
import os
import select
import subprocess
import sys
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ctest_progress.py")


class ProgressLines(unittest.TestCase):
    def setUp(self):
        self.filter = subprocess.Popen([sys.executable, SCRIPT, "3"], stdin=subprocess.PIPE,
                                    stdout=subprocess.PIPE, bufsize=0)

    def tearDown(self):
        self.filter.stdin.close()
        self.filter.wait(timeout=10)
        self.filter.stdout.close()

    def feed(self, line):
        self.filter.stdin.write((line + "\n").encode())

    def read_until(self, text, seconds=20):
        """What the filter printed up to `text`, read while its input is still open."""
        seen = b""
        while text.encode() not in seen:
            ready, _, _ = select.select([self.filter.stdout], [], [], seconds)
            if not ready:
                self.fail(f"nothing more within {seconds} s while the run goes on; printed so far: {seen!r}")
            chunk = os.read(self.filter.stdout.fileno(), 4096)
            if not chunk:
                self.fail(f"the filter ended before printing {text!r}; printed: {seen!r}")
            seen += chunk
        return seen.decode()

    def test_each_progress_line_shows_as_it_is_made(self):
        self.feed("1/3 Test #1: first.case ......................   Passed    0.10 sec")
        self.assertIn("zun: 1 of 3 tests run, 0 failed", self.read_until("tests run"))

    def test_a_failure_shows_with_its_output_when_the_next_test_ends(self):
        self.feed("1/3 Test #1: first.case ......................***Failed    0.10 sec")
        self.feed("what the failed case printed")
        self.feed("2/3 Test #2: second.case .....................   Passed    0.10 sec")
        printed = self.read_until("2 of 3 tests run")
        self.assertIn("first.case", printed)
        self.assertIn("what the failed case printed", printed)
        self.assertIn("zun: 2 of 3 tests run, 1 failed", printed)


if __name__ == "__main__":
    sys.exit(unittest.main())
