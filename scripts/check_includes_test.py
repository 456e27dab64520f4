#!/usr/bin/env python3
"""The include check fails on wrong includes planted in a copy of src/.

Usage: check_includes_test.py [ROOT]
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                       os.path.join(os.path.dirname(__file__), ".."))
CHECK = os.path.join(ROOT, "scripts", "check_includes.py")


def run_check(root):
    p = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return p.returncode, p.stdout


class PlantedIncludes(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="include-check-")
        shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.tmp, "src"))

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def plant(self, rel, include):
        path = os.path.join(self.tmp, "src", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a", encoding="utf-8") as f:
            f.write(include + "\n")
        return "src/" + rel

    def test_wrong_includes_fail_with_their_file(self):
        rows = [
            ("up: base on agent", "base/planted.cpp", '#include "agent/startup.h"', "up"),
            ("up: records on scoring", "records/planted.h", '#include "scoring/score.h"', "up"),
            ("sideways: monitor on enterprise", "monitor/planted.cpp",
             '#include "enterprise/siem_events.h"', "sideways"),
            ("sideways: net on platform", "net/planted.cpp", '#include "platform/folders.h"',
             "sideways"),
            ("sideways: records on platform", "records/planted.cpp",
             '#include "platform/folders.h"', "sideways"),
            ("sideways: records on net", "records/planted.h", '#include "net/url.h"', "sideways"),
            ("up from a subfolder", "pdf/sub/planted.cpp", '#include "agent/components.h"', "up"),
            ("up through a relative path", "records/planted.cpp",
             '#include "../scoring/score.h"', "up"),
        ]
        for name, rel, include, way in rows:
            with self.subTest(name):
                self.tearDown()
                self.setUp()  # a fresh copy for each row
                planted = self.plant(rel, include)
                code, out = run_check(self.tmp)
                self.assertEqual(code, 1, out)
                line = [l for l in out.splitlines() if l.startswith(planted + ":")]
                self.assertEqual(len(line), 1, out)
                self.assertIn(f"is {way} from", line[0])

    def test_includes_that_point_down_pass_in_the_copy(self):
        # The copy is checked as the tree is, plus includes that are allowed.
        before, _ = run_check(self.tmp)
        self.plant("agent/planted.cpp", '#include "pdf/pdf_route.h"')
        self.plant("pdf/planted.cpp", '#include "base/log.h"')
        self.plant("monitor/planted.cpp", '#include "records/policy.h"')
        after, out = run_check(self.tmp)
        self.assertEqual(after, before, out)
        self.assertNotIn("planted", out)

    def test_system_headers_outside_platform_base_and_net(self):
        rows = [
            ("unistd in agent", "agent/planted.cpp", "#include <unistd.h>", True),
            ("sys/ in monitor", "monitor/planted.cpp", "#include <sys/stat.h>", True),
            ("linux/ in enterprise", "enterprise/planted.cpp", "#include <linux/limits.h>", True),
            ("signal in a subfolder", "monitor/rules/planted.cpp", "#include <signal.h>", True),
            ("unistd in platform", "platform/linux/planted.cpp", "#include <unistd.h>", False),
            ("fcntl in base", "base/planted.cpp", "#include <fcntl.h>", False),
            ("poll in net", "net/http/planted.cpp", "#include <poll.h>", False),
            ("the C++ library in agent", "agent/planted.cpp", "#include <csignal>", False),
            ("unistd in the PDF worker", "pdf/worker/planted.cpp", "#include <unistd.h>", True),
            ("dlfcn in urlmodel", "urlmodel/planted.cpp", "#include <dlfcn.h>", True),
        ]
        for name, rel, include, refused in rows:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                before, _ = run_check(self.tmp)
                planted = self.plant(rel, include)
                code, out = run_check(self.tmp)
                line = [l for l in out.splitlines() if l.startswith(planted + ":")]
                if refused:
                    self.assertEqual(code, 1, out)
                    self.assertEqual(len(line), 1, out)
                    self.assertIn("may not include the system header", line[0])
                else:
                    self.assertEqual(code, before, out)
                    self.assertEqual(line, [], out)

    def test_a_folder_without_a_row_fails(self):
        self.plant("newfolder/x.cpp", '#include "base/log.h"')
        code, out = run_check(self.tmp)
        self.assertEqual(code, 1, out)
        self.assertIn("src/newfolder/: a folder without a row", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
