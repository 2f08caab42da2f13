#!/usr/bin/env python3
"""Reads every #include "..." of the tree's C/C++ sources and fails on one that runs up the
layers or into another module's private folder.

The layers, bottom first: codec/ (the platform-free engines), platform/, sim/ and driver/,
libs/ board/ picture/, filters/ and outside/ (the stand-ins of outside components), and
the programs (tvapp/, album/, companions/, tools/,
bench/). A source may include its own module's headers and the public headers (a module's
include/ or testing/include/ folder) of modules in its own layer or below; a test may also
include the test helpers (tests/ folder) of modules in its own layer or below, and so may a
benchmark. A module is
the folder of the nearest CMakeLists.txt above the source, its tests/ and testing/ folders
included. tests/support (the test main and test paths) serves every test. Within a layer,
the modules listed in STEPS and the folders listed in FOLDER_STEPS keep their order too.

EXCEPTIONS lists the includes known to break the rule, one "SOURCE HEADER" pair a line
(# for comments), until each is mended: they are reported, not failed on, and a listed pair
that no longer occurs is named so it can be dropped.

usage: check_includes.py SOURCE_ROOT [EXCEPTIONS]
"""

import os
import re
import sys

LAYERS = {
    "codec": 0,
    "platform": 1,
    "sim": 2,
    "driver": 2,
    "libs": 3,
    "board": 3,
    "picture": 3,
    "filters": 4,
    "outside": 4,
    "tvapp": 5,
    "album": 5,
    "companions": 5,
    "tools": 5,
    "bench": 5,
}
# Modules of one layer that stand in an order of their own: a module may include those of a
# lower or equal step, never one of a higher step. The kernel-streaming layer: the wire shared
# with the driver, then the kernel substitute and the clients beside it (neither uses the
# other), then the in-process transports that join the two.
STEPS = {
    "platform/ks/protocol": 0,
    "platform/kernel": 1,
    "platform/ks/client": 1,
    "platform/ks/in_process": 2,
}
# Folders of one layer whose modules stand in an order of their own: a module in one of them
# may include the modules of a folder of a lower or equal step, never one of a higher step.
# The TV program: its core first (settings and channel tables with the group records they
# share with the scans, the graph manager, the window's logic, the skin loader and generator,
# the windows' facts with the program panel's geometry); then the channel pages and guide
# windows, which work on the core's tables and window logic; the control panel builds on
# both; the program and zunwatch, which put it all together, come last.
FOLDER_STEPS = {
    "tvapp/core": 0,
    "tvapp/channels": 1,
    "tvapp/panel": 2,
    "tvapp/window": 3,
    "tvapp/watch": 3,
}
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
# Folders that belong to the module above them rather than being modules of their own.
MODULE_PARTS = {"tests", "testing", "fuzz", "support", "golden", "corpus"}


def module_of(root, path):
    """The module folder of a file (relative to root): the nearest folder above it with a
    CMakeLists.txt that is not a tests/testing part of the module above."""
    folder = os.path.dirname(path)
    while folder:
        name = os.path.basename(folder)
        if name not in MODULE_PARTS and os.path.exists(os.path.join(root, folder, "CMakeLists.txt")):
            return folder
        folder = os.path.dirname(folder)
    return ""


def folder_step(module):
    """The FOLDER_STEPS step of the folder a module lies in, None outside those folders."""
    for folder, step in FOLDER_STEPS.items():
        if module == folder or module.startswith(folder + "/"):
            return step
    return None


def is_public(path):
    """Whether a header sits in a public folder: include/ or testing/include/ of a module."""
    return "/include/" in "/" + path


def is_test(path):
    """Whether a file is test code: in a tests/ folder, or a benchmark."""
    return "/tests/" in "/" + path or path.startswith("bench/")


def read_exceptions(path):
    pairs = set()
    if path:
        with open(path, encoding="utf-8") as listing:
            for line in listing:
                fields = line.split("#", 1)[0].split()
                if len(fields) == 2:
                    pairs.add((fields[0], fields[1]))
    return pairs


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    exceptions = read_exceptions(sys.argv[2] if len(sys.argv) == 3 else None)
    sources = []
    for top in LAYERS:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d != "testdata"]
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    sources.append(os.path.relpath(os.path.join(folder, name), root))
    support = [
        os.path.relpath(os.path.join(folder, name), root)
        for folder, _, files in os.walk(os.path.join(root, "tests", "support"))
        for name in files
        if name.endswith(SOURCE_SUFFIXES)
    ]
    # Every header by each tail of its path, so "videodec/vlc.h" finds codec/videodec/include/videodec/vlc.h.
    by_tail = {}
    for path in sorted(sources + support):
        parts = path.split("/")
        for i in range(len(parts)):
            by_tail.setdefault("/".join(parts[i:]), []).append(path)

    problems = []
    excused = set()
    checked = 0
    for path in sorted(sources):
        module = module_of(root, path)
        layer = LAYERS[path.split("/")[0]]
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        for line_number, included in (
            (text.count("\n", 0, match.start()) + 1, match.group(1)) for match in INCLUDE.finditer(text)
        ):
            checked += 1
            beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
            candidates = [beside] if os.path.exists(os.path.join(root, beside)) else by_tail.get(included, [])
            if not candidates:
                continue  # a Debian library's or a generated header
            # The file the build finds: the module's own first, then a public one.
            own = [c for c in candidates if module_of(root, c) == module]
            if own:
                continue
            target = next((c for c in candidates if is_public(c)), None)
            if target is None and is_test(path):
                target = next((c for c in candidates if is_test(c)), None)
            problem = None
            if target is None:
                target = candidates[0]
                if not target.startswith("tests/support/"):
                    problem = f"private header of {module_of(root, target)} ({target})"
            elif not target.startswith("tests/support/"):
                target_layer = LAYERS.get(target.split("/")[0], 0)
                target_module = module_of(root, target)
                if target_layer > layer:
                    problem = f"upward: {path.split('/')[0]}/ includes {target}"
                elif target_layer == layer and STEPS.get(target_module, -1) > STEPS.get(module, 99):
                    problem = f"upward: {module} includes {target} of a higher step ({target_module})"
                elif (
                    target_layer == layer
                    and folder_step(module) is not None
                    and folder_step(target_module) is not None
                    and folder_step(target_module) > folder_step(module)
                ):
                    problem = f"upward: {module} includes {target} of a higher step ({target_module})"
                elif (
                    target_layer == layer
                    and module in STEPS
                    and target_module in STEPS
                    and STEPS[target_module] == STEPS[module]
                ):
                    problem = f"sideways: {module} includes {target} of {target_module}, which stands beside it"
            if problem is None:
                continue
            if (path, target) in exceptions:
                excused.add((path, target))
                continue
            problems.append(f"{path}:{line_number}: #include \"{included}\": {problem}")
    for problem in problems:
        print(problem)
    for path, target in sorted(exceptions - excused):
        print(f"check_includes: no longer found, drop from the exceptions: {path} {target}")
    print(
        f"check_includes: {len(sources)} sources, {checked} includes, {len(excused)} listed exceptions, "
        f"{len(problems)} other upward or private includes"
    )
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
