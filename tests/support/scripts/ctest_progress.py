#!/usr/bin/env python3
"""Reads ctest's output on standard input and prints what a person reads: a progress line each
tenth of the run, each failure with its output, and ctest's closing summary. Each is printed
and flushed as soon as the line that makes it has come, so a terminal or a pipe shows the run
as it goes.

    ctest ... | ctest_progress.py TOTAL
"""
import re
import sys

TEST_LINE = re.compile(r"^ *[0-9]+/[0-9]+ Test +#[0-9]+: ")
FAILED = re.compile(r"\*\*\*(Failed|Timeout|Exception)|Not Run")
SUMMARY = re.compile(r"^(100|[0-9]+)% tests passed")


def main():
    total = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 0
    step = max(1, total // 10)
    done = failed = 0
    failing = []  # the failed test's line and what it printed, until the next test ends
    summary = False

    def show(text):
        sys.stdout.write(text)
        sys.stdout.flush()

    def show_failure():
        if failing:
            show("".join(failing))
            failing.clear()

    for line in iter(sys.stdin.readline, ""):
        if summary:
            show(line)
        elif TEST_LINE.match(line):
            show_failure()
            done += 1
            if FAILED.search(line):
                failing.append(line)
                failed += 1
            if done % step == 0 or done == total:
                show(f"zun: {done} of {total} tests run, {failed} failed\n")
        elif SUMMARY.match(line):
            show_failure()
            summary = True
            show(line)
        elif failing:
            failing.append(line)
    show_failure()
    return 0


if __name__ == "__main__":
    sys.exit(main())
