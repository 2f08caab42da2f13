#!/usr/bin/env python3
"""The include check on small trees laid out in a scratch folder: which includes it lets
through, which it fails on, and how the list of exceptions is read."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check_includes.py")

# Three modules, one per layer: codec/engine (public engine/engine.h, private src/table.h),
# platform/base (public base/base.h) and filters/filter (public filter/filter.h); and the
# kernel-streaming modules of the platform layer.
BASE_TREE = {
    "codec/engine/CMakeLists.txt": "",
    "codec/engine/include/engine/engine.h": "",
    "codec/engine/src/table.h": "",
    "codec/engine/src/engine.cpp": '#include "engine/engine.h"\n#include "table.h"\n',
    "codec/engine/tests/engine_support.h": "",
    "platform/base/CMakeLists.txt": "",
    "platform/base/include/base/base.h": '#include "engine/engine.h"\n#include <vector>\n',
    "filters/filter/CMakeLists.txt": "",
    "filters/filter/include/filter/filter.h": '#include "base/base.h"\n#include "engine/engine.h"\n',
    "filters/filter/tests/filter_test.cpp": '#include "engine_support.h"\n#include "gtest/gtest.h"\n',
    # The kernel-streaming modules, which keep an order within their layer.
    "platform/ks/protocol/CMakeLists.txt": "",
    "platform/ks/protocol/include/ks/wire.h": "",
    "platform/kernel/CMakeLists.txt": "",
    "platform/kernel/include/kernel/host.h": '#include "ks/wire.h"\n',
    "platform/ks/client/CMakeLists.txt": "",
    "platform/ks/client/include/ks/channel.h": '#include "ks/wire.h"\n#include "base/base.h"\n',
    "platform/ks/in_process/CMakeLists.txt": "",
    "platform/ks/in_process/src/kernel_channel.cpp": '#include "ks/channel.h"\n#include "kernel/host.h"\n',
    # The TV program's folders, which keep an order within their layer: the core, the channel
    # pages above it, the control panel above both, the program on top.
    "tvapp/core/app/CMakeLists.txt": "",
    "tvapp/core/app/include/tvcore/tables.h": '#include "tvcore/layout/geometry.h"\n',
    "tvapp/core/layout/CMakeLists.txt": "",
    "tvapp/core/layout/include/tvcore/layout/geometry.h": "",
    "tvapp/core/skin/CMakeLists.txt": "",
    "tvapp/core/skin/generator/mkskin.cpp": '#include "tvcore/tables.h"\n#include "tvcore/layout/geometry.h"\n',
    "tvapp/channels/settings/CMakeLists.txt": "",
    "tvapp/channels/settings/include/channels/records.h": '#include "tvcore/tables.h"\n',
    "tvapp/channels/settings/src/page.cpp": '#include "tvcore/tables.h"\n',
    "tvapp/panel/CMakeLists.txt": "",
    "tvapp/panel/include/panel/panel_logic.h": '#include "tvcore/tables.h"\n#include "channels/records.h"\n',
    "tvapp/panel/tests/panel_test.cpp": '#include "panel/panel_logic.h"\n',
    "tvapp/window/CMakeLists.txt": "",
    "tvapp/window/src/main.cpp": '#include "panel/panel_logic.h"\n#include "tvcore/tables.h"\n',
    "tvapp/window/tests/run_fixture.h": "",
}


class CheckIncludesTest(unittest.TestCase):
    def run_check(self, extra_files, exceptions=None):
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**BASE_TREE, **extra_files}.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            arguments = [sys.executable, CHECK, root]
            if exceptions is not None:
                listing = os.path.join(root, "exceptions.txt")
                with open(listing, "w", encoding="utf-8") as out:
                    out.write(exceptions)
                arguments.append(listing)
            result = subprocess.run(arguments, capture_output=True, text=True, check=False)
            return result.returncode, result.stdout

    def test_cases(self):
        # (what, extra files, exceptions, exit code, text the report holds)
        cases = [
            ("downward, sideways and own includes pass", {}, None, 0, "0 other upward or private"),
            ("a lower layer including a higher one fails",
             {"codec/engine/src/uses_base.cpp": '#include "base/base.h"\n'}, None, 1,
             'codec/engine/src/uses_base.cpp:1: #include "base/base.h": upward'),
            ("another module's private folder fails",
             {"filters/filter/src/peek.cpp": '\n#include "table.h"\n'}, None, 1,
             "filters/filter/src/peek.cpp:2: #include \"table.h\": private header of codec/engine"),
            ("a product source may not use another module's test helpers",
             {"filters/filter/src/helper.cpp": '#include "engine_support.h"\n'}, None, 1,
             "private header of codec/engine"),
            ("a test may not reach up to a higher layer's test helpers",
             {"codec/engine/tests/up_test.cpp": '#include "filter_support.h"\n',
              "filters/filter/tests/filter_support.h": ""}, None, 1, "upward"),
            ("kernel streaming: the wire shared with the driver may not use the clients",
             {"platform/ks/protocol/include/ks/frames.h": '#include "ks/channel.h"\n'}, None, 1,
             "upward: platform/ks/protocol includes platform/ks/client/include/ks/channel.h of a higher step"),
            ("kernel streaming: the clients may not use the in-process transports",
             {"platform/ks/in_process/include/ks/kernel_channel.h": "",
              "platform/ks/client/src/proxy.cpp": '#include "ks/kernel_channel.h"\n'}, None, 1,
             "of a higher step (platform/ks/in_process)"),
            ("kernel streaming: the clients and the kernel substitute stand apart",
             {"platform/ks/client/src/proxy.cpp": '#include "kernel/host.h"\n'}, None, 1,
             "sideways: platform/ks/client includes platform/kernel/include/kernel/host.h"),
            ("the TV program: the core may not use the control panel",
             {"tvapp/panel/include/panel/panel_layout.h": "",
              "tvapp/core/skin/generator/draw.cpp": '#include "panel/panel_layout.h"\n'}, None, 1,
             "upward: tvapp/core/skin includes tvapp/panel/include/panel/panel_layout.h of a higher step (tvapp/panel)"),
            ("the TV program: the core may not use the channel pages",
             {"tvapp/core/app/src/tables.cpp": '#include "channels/records.h"\n'}, None, 1,
             "upward: tvapp/core/app includes tvapp/channels/settings/include/channels/records.h of a higher step "
             "(tvapp/channels/settings)"),
            ("the TV program: the skin generator may not use the guide's program panel",
             {"tvapp/channels/guide/CMakeLists.txt": "",
              "tvapp/channels/guide/models/include/guide/panel_model.h": "",
              "tvapp/core/skin/generator/draw.cpp": '#include "guide/panel_model.h"\n'}, None, 1,
             "of a higher step (tvapp/channels/guide)"),
            ("the TV program: the channel pages may not use the control panel",
             {"tvapp/channels/settings/src/dock.cpp": '#include "panel/panel_logic.h"\n'}, None, 1,
             "of a higher step (tvapp/panel)"),
            ("the TV program: the control panel's tests may not use the program's test helpers",
             {"tvapp/panel/tests/run_test.cpp": '#include "run_fixture.h"\n'}, None, 1,
             "upward: tvapp/panel includes tvapp/window/tests/run_fixture.h of a higher step (tvapp/window)"),
            ("a listed exception passes",
             {"filters/filter/src/peek.cpp": '#include "table.h"\n'},
             "# known\nfilters/filter/src/peek.cpp codec/engine/src/table.h\n", 0, "1 listed exceptions"),
            ("a listed exception that no longer occurs is named",
             {}, "filters/filter/src/gone.cpp codec/engine/src/table.h\n", 0,
             "no longer found, drop from the exceptions: filters/filter/src/gone.cpp"),
        ]
        for what, files, exceptions, code, expected in cases:
            with self.subTest(what):
                status, report = self.run_check(files, exceptions)
                self.assertEqual(status, code, report)
                self.assertIn(expected, report)


if __name__ == "__main__":
    unittest.main()
