# SPDX-License-Identifier: MIT
"""valgrind_report.py on memcheck logs: fixtures/valgrind holds logs of the unit tests'
processes from a run of the memcheck suite and of small C programs run under valgrind
with the suite's options, their log folder written as @LOG_FOLDER@. Each test copies
some into a fresh log folder and names the sources of a stand-in tree."""
import pathlib
import shutil
import subprocess
import tempfile
import unittest

from judge_run import run_judge

JUDGE = "tests/memcheck/valgrind_report.py"
LOGS = pathlib.Path(__file__).resolve().parent / "fixtures" / "valgrind"
# The files of the recorded stacks that are ours; pipe.c, open64.c and the like are
# the C library's.
OUR_SOURCES = ["tests/pwm/write_order.cpp", "tests/pwm/period_and_duty_test.cpp",
               "tests/pwm/channel_death_test.cpp", "holds_socket.c", "memory_faults.c",
               "leaks_only.c", "opens_seven.c"]

# One log each: the problems the judge must print for it, each by its start, in order.
CASES = [
    ("gtest_clean.log", []),
    # GoogleTest's own pipe and captured stream in a death test's child
    ("gtest_death_test_child.log", []),
    # a forked child that ended without unwinding kept our helper's inotify watch; the
    # helper's namespace, pwm_testing::, is not the framework's testing::
    ("gtest_forked_child_keeps_watch.log",
     ["descriptor 5  open at exit (at 0x4C81DC7: inotify_init1 (syscall-template.S:120); "
      "by 0x173C4D: pwm_testing::WriteOrder::WriteOrder"]),
    ("socket_and_file_left_open.log",
     ["descriptor 5 /dev/null open at exit (at 0x4956011: open (open64.c:41); "
      "by 0x109180: main (holds_socket.c:5))",
      "descriptor 4 <unknown> open at exit (at 0x4968DC7: socket (syscall-template.S:120); "
      "by 0x109164: main (holds_socket.c:4))"]),
    # an invalid read and a definite leak; a leak alone, which the suite's
    # --errors-for-leak-kinds counts as an error
    ("memory_errors.log", ["2 memcheck errors"]),
    ("definite_leak.log", ["1 memcheck errors"]),
    ("no_descriptor_report.log", ["no descriptor report"]),
    # handed down by a parent that did not close them: only 0, 1, 2 and the log may be
    ("inherited_descriptors.log",
     ["descriptor 251  open at exit (<inherited from parent>)",
      "descriptor 10 /dev/null open at exit (<inherited from parent>)",
      "descriptor 7 /dev/null open at exit (<inherited from parent>)"]),
    ("seven_files_left_open.log",
     [f"descriptor {fd} /dev/null open at exit" for fd in range(10, 5, -1)] + ["and 2 more"]),
]


def summary(checked, failed, unfollowed):
    return (f"valgrind: {checked} processes checked, {failed} with problems; "
            f"{unfollowed} replaced themselves with a program not followed")


class ValgrindReport(unittest.TestCase):
    def setUp(self):
        if shutil.which("git") is None:
            self.fail("the judge lists our sources with git, which is not installed")
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.logs = pathlib.Path(scratch.name, "logs")
        self.logs.mkdir()
        self.sources = pathlib.Path(scratch.name, "tree")
        for name in OUR_SOURCES:
            (self.sources / name).parent.mkdir(parents=True, exist_ok=True)
            (self.sources / name).touch()
        subprocess.run(["git", "init", "-q", str(self.sources)], check=True, capture_output=True)
        subprocess.run(["git", "-C", str(self.sources), "add", "."], check=True,
                       capture_output=True)

    def put(self, fixture, text=None):
        text = (LOGS / fixture).read_text() if text is None else text
        (self.logs / fixture).write_text(text.replace("@LOG_FOLDER@", str(self.logs)))

    def judge(self):
        finished = run_judge(JUDGE, self.logs, self.sources)
        self.assertEqual(finished.stderr, "")
        return finished.returncode, finished.stdout.splitlines()

    def test_each_log_alone(self):
        for fixture, problems in CASES:
            with self.subTest(fixture):
                for old in self.logs.iterdir():
                    old.unlink()
                self.put(fixture)
                status, lines = self.judge()
                if not problems:
                    self.assertEqual((status, lines), (0, [summary(1, 0, 0)]))
                    continue
                self.assertEqual(status, 1)
                self.assertEqual(lines[0], f"{fixture}:")
                self.assertEqual(len(lines[1:-1]), len(problems), lines)
                for line, problem in zip(lines[1:-1], problems):
                    self.assertTrue(line.startswith(f"  {problem}"), f"{line!r}: {problem!r}")
                self.assertEqual(lines[-1], summary(1, 1, 0))

    def test_every_log_of_a_run_is_judged(self):
        for fixture in ("gtest_clean.log", "memory_errors.log", "gtest_death_test_child.log",
                        "no_descriptor_report.log"):
            self.put(fixture)
        status, lines = self.judge()
        self.assertEqual(status, 1)
        self.assertEqual([line for line in lines if line.endswith(".log:")],
                         ["memory_errors.log:", "no_descriptor_report.log:"])
        self.assertEqual(lines[-1], summary(4, 2, 0))

    def test_a_program_not_followed_is_counted_apart(self):
        self.put("gtest_exec_not_followed.log")
        self.put("gtest_clean.log")
        self.assertEqual(self.judge(), (0, [summary(1, 0, 1)]))

    def test_a_process_that_did_not_finish(self):
        whole = (LOGS / "gtest_clean.log").read_text()
        self.put("gtest_clean.log", whole[:whole.index("HEAP SUMMARY")])
        status, lines = self.judge()
        self.assertEqual(status, 1)
        self.assertEqual(lines[1:], [
            "  no error summary (the process did not finish under valgrind)", summary(1, 1, 0)])

    def test_a_folder_without_logs(self):
        status, lines = self.judge()
        self.assertEqual((status, lines), (1, [f"no valgrind logs in {self.logs}"]))


if __name__ == "__main__":
    unittest.main()
