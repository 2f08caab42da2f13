#!/usr/bin/env python3
"""Runs each test program of a build whole: all its cases in one process, one after the
other, as a developer runs the program by hand. CTest runs each case in a process of its
own, which hides a case that leans on what an earlier case left behind (a file in the
scratch folder, a value in a settings store, a library's state); a whole run shows it.

    run_whole.py BUILD_DIR [--jobs N] [--timeout S] [--only REGEX] [--retry] [GTEST_ARGS...]

Programs whose cases CTest runs one at a time (they find each other across processes) run
alone after the others. Exits 1 when a program fails, printing its failed cases and the end
of its output.
"""
import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time


def programs_of(build):
    """The build's GoogleTest programs: path -> (whether CTest runs their cases serially,
    the folder it runs them in)."""
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    programs = {}
    for test in json.loads(listing.stdout).get("tests", []):
        command = test.get("command") or []
        if len(command) < 2 or not any(arg.startswith("--gtest_filter=") for arg in command[1:]):
            continue
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        serial = bool(properties.get("RUN_SERIAL", False))
        folder = properties.get("WORKING_DIRECTORY", build)
        earlier_serial = programs.get(command[0], (False, folder))[0]
        programs[command[0]] = (earlier_serial or serial, folder)
    return programs


def run(program, folder, timeout, gtest_args):
    """Runs one program whole in a session of its own; its output goes to a file, so a
    process it leaves behind cannot hold the run up. What it leaves running is ended and
    counted as a failure: a test program ends every process it starts."""
    start = time.monotonic()
    with tempfile.TemporaryFile(mode="w+", errors="replace") as output:
        child = subprocess.Popen([program, *gtest_args], cwd=folder, stdout=output, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            status = child.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            status = "timeout"
        left = end_group(child.pid)
        if status == 0 and left:
            status = f"{len(left)} process(es) left running: {', '.join(left)}"
        output.seek(0)
        text = output.read()
    return program, status, text, time.monotonic() - start


def end_group(group):
    """Ends what is left of a process group; returns the names of the processes left."""
    left = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.getpgid(int(entry)) == group:
                with open(f"/proc/{entry}/comm") as comm:
                    left.append(comm.read().strip())
        except OSError:
            pass
    try:
        os.killpg(group, signal.SIGKILL)
    except OSError:
        pass
    return left


def run_again_on_failure(program, folder, timeout, gtest_args, retry):
    """Runs a program whole; with `retry`, a failed run is told and the program runs whole
    once more, so one timing slip on a loaded machine does not fail the run."""
    result = run(program, folder, timeout, gtest_args)
    if not retry or result[1] == 0:
        return result
    report(*result)
    print(f"run_whole: {os.path.basename(program)} runs whole once more", flush=True)
    again = run(program, folder, timeout, gtest_args)
    if again[1] == 0:
        flaky.append((os.path.basename(program), failed_case_names(result[2].splitlines())))
    return again


# The programs that failed whole and passed on their retry, with the cases that failed first:
# the run passes, but names them at its end so a flaky one is seen and mended.
flaky = []


def report(program, status, output, seconds):
    name = os.path.basename(program)
    if status == 0:
        print(f"run_whole: {name} passed whole in {seconds:.0f} s", flush=True)
        return True
    print(f"run_whole: {name} FAILED whole ({status if isinstance(status, str) else f'status {status}'}, "
          f"{seconds:.0f} s)", flush=True)
    shown = 0
    for block in failed_cases(output.splitlines()):
        if shown >= 400:
            print("  (more failed cases in its output)")
            break
        for line in block[-80:]:
            print("  " + line)
        shown += min(len(block), 80)
    print("  --- the end of its output:")
    for line in output.splitlines()[-60:]:
        print("  " + line)
    return False


def failed_case_names(lines):
    return [block[-1].split()[3] for block in failed_cases(lines)]


def failed_cases(lines):
    """The output of each failed case, from its start to its verdict."""
    block = []
    for line in lines:
        if line.startswith("[ RUN      ]"):
            block = [line]
        elif block:
            block.append(line)
            if line.startswith("[       OK ]"):
                block = []
            elif line.startswith("[  FAILED  ]") and " ms)" in line:
                yield block
                block = []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=int, default=1200)
    parser.add_argument("--only", default="", help="only the programs whose names match this expression")
    parser.add_argument("--retry", action="store_true", help="run a program that failed whole once more")
    # What the script does not know goes to each program (--gtest_shuffle, say).
    args, gtest_args = parser.parse_known_args()
    args.gtest_args = [arg for arg in gtest_args if arg != "--"]
    programs = {p: v for p, v in programs_of(args.build).items() if re.search(args.only, os.path.basename(p))}
    parallel = sorted(p for p, (serial, _) in programs.items() if not serial)
    serial = sorted(p for p, (serial, _) in programs.items() if serial)
    print(f"run_whole: {len(parallel) + len(serial)} test programs, {len(serial)} of them alone", flush=True)
    ok = True
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        runs = [pool.submit(run_again_on_failure, p, programs[p][1], args.timeout, args.gtest_args, args.retry)
                for p in parallel]
        for finished in concurrent.futures.as_completed(runs):
            ok = report(*finished.result()) and ok
    for program in serial:
        ok = report(*run_again_on_failure(program, programs[program][1], args.timeout, args.gtest_args,
                                          args.retry)) and ok
    if flaky:
        print("run_whole: passed only on its retry (flaky, to be mended):", flush=True)
        for name, cases in sorted(flaky):
            print(f"  {name}: {', '.join(cases) if cases else 'no case failed; the program itself'}", flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
