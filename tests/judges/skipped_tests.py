# SPDX-License-Identifier: MIT
"""Lists the tests that CTest skipped or left disabled, each with its reason.

Usage: skipped_tests.py JUNIT_FILE...

Each JUNIT_FILE is the report of one `ctest --output-junit` run; the name of
the folder it lies in stands before its tests (build/asan/... gives asan).
The reason is the message of GoogleTest's GTEST_SKIP, which CTest keeps only
in the test's output; a test skipped by CTest itself gives CTest's message.
A disabled test (CTest's DISABLED property, or GoogleTest's DISABLED_ prefix,
which gtest_discover_tests turns into it) has no skip mark in the report, only
its status; it is listed too, since it did not run either.
"""

import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# GoogleTest reports a skip as "FILE:LINE: Skipped", the message on the lines
# that follow, and then "[  SKIPPED ] NAME".
SKIP_LINE = re.compile(r"^.*:\d+: Skipped$")
SKIP_END = "[  SKIPPED ] "
# gtest_discover_tests names a parameterised test with its parameter after
# this mark; the name before it says as much.
PARAMETER_MARK = "  # GetParam() = "


def googletest_reason(output):
    lines = output.splitlines()
    for start, line in enumerate(lines):
        if SKIP_LINE.match(line):
            message = []
            for follower in lines[start + 1:]:
                if follower.startswith(SKIP_END):
                    break
                if follower.strip():
                    message.append(follower.strip())
            return "; ".join(message) or "(no reason given)"
    return None


def reason_not_run(case):
    """Gives why a test did not run, or None when it ran."""
    mark = case.find("skipped")
    if mark is not None:
        output = case.findtext("system-out") or ""
        return googletest_reason(output) or mark.get("message") or "(no reason given)"
    if case.get("status") == "disabled":
        return "disabled"
    return None


def skipped(junit_file):
    for case in ElementTree.parse(junit_file).getroot().iter("testcase"):
        reason = reason_not_run(case)
        if reason is not None:
            yield case.get("name").split(PARAMETER_MARK)[0], reason


def main(junit_files):
    found = []
    for junit_file in junit_files:
        build = os.path.basename(os.path.dirname(os.path.abspath(junit_file)))
        found.extend((build, name, reason) for name, reason in skipped(junit_file))
    if not found:
        print("skipped tests: none")
        return 0
    print(f"skipped tests ({len(found)}):")
    for build, name, reason in found:
        print(f"  {build}: {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
