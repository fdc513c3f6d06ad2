# SPDX-License-Identifier: MIT
"""skipped_tests.py on JUnit reports that CTest 3.25 wrote: fixtures/skipped/default
holds a run of GoogleTest and CTest tests that skip, fail or stay disabled in each of
the ways the judge reads, fixtures/skipped/armhf part of a cross run where all passed."""
import pathlib
import shutil
import tempfile
import unittest

from judge_run import FIXTURES, run_judge

JUDGE = "tests/judges/skipped_tests.py"
REPORTS = FIXTURES / "skipped"

# Every test of the default report that did not run, in the report's order, with the
# reason the list must give; the report's run and failed tests (one of which prints a
# line like GoogleTest's skip) must not appear.
NOT_RUN = [
    # GTEST_SKIP's message, not CTest's SKIP_REGULAR_EXPRESSION_MATCHED
    ("Permissions.ChildAsNobody", "needs root to become user nobody in a child"),
    ("Permissions.TwoLineReason", "no PWM chip in /sys/class/pwm; load pwm-gpio first"),
    ("Permissions.NoReason", "(no reason given)"),
    # a GoogleTest DISABLED_ test, which CTest reports as disabled, not skipped
    ("Permissions.WaitsForUdev", "disabled"),
    ("Numbers/Chips.Exports/3", "chip 3 is absent"),
    # gtest_discover_tests put the printed parameter after the name
    ("Arm/Boards.Boots/armhf", "no armhf image"),
    ("disabled_by_ctest", "disabled"),
    ("skip_return_code", "SKIP_RETURN_CODE=77"),
    ("needs_missing_fixture", "Fixture dependency failed"),
]


def report(build):
    return REPORTS / build / "ctest-junit.xml"


class SkippedTests(unittest.TestCase):
    def listing(self, *reports):
        finished = run_judge(JUDGE, *reports)
        self.assertEqual(finished.returncode, 0, finished.stderr)
        return finished.stdout.splitlines()

    def test_every_test_not_run_with_its_reason(self):
        self.assertEqual(self.listing(report("default")),
                         [f"skipped tests ({len(NOT_RUN)}):"] +
                         [f"  default: {name}: {reason}" for name, reason in NOT_RUN])

    def test_a_run_where_everything_ran(self):
        self.assertEqual(self.listing(report("armhf")), ["skipped tests: none"])

    def test_each_report_named_by_its_folder_in_the_order_given(self):
        with tempfile.TemporaryDirectory() as scratch:
            copies = []
            for build in ("asan", "aarch64"):
                copy = pathlib.Path(scratch, build, "ctest-junit.xml")
                copy.parent.mkdir()
                shutil.copy(report("default"), copy)
                copies.append(copy)
            lines = self.listing(report("armhf"), *copies)
        self.assertEqual(lines[0], f"skipped tests ({2 * len(NOT_RUN)}):")
        builds = [line.split(":")[0].strip() for line in lines[1:]]
        self.assertEqual(builds, ["asan"] * len(NOT_RUN) + ["aarch64"] * len(NOT_RUN))

    def test_a_missing_report_fails(self):
        finished = run_judge(JUDGE, report("armhf"), REPORTS / "nowhere" / "ctest-junit.xml")
        self.assertNotEqual(finished.returncode, 0)
        self.assertIn("nowhere", finished.stderr)


if __name__ == "__main__":
    unittest.main()
