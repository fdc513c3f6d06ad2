#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads the memcheck logs of one run (one log per process) and fails when any
process had an error or a leak, or left a descriptor open at exit that it had
opened itself or was handed by our code.

Usage: valgrind_report.py LOG_FOLDER SOURCE_ROOT

The run starts with only descriptors 0, 1 and 2 open, so every other
descriptor in a report is ours, except valgrind's own logs and what the test
framework opens for itself: the innermost frame of the opening stack that
is either the framework's or in one of our source files says whose it is.

A process that replaces itself with a program valgrind does not follow
(--trace-children-skip) leaves a log with nothing after its preamble; such a
log is counted apart, not as a problem.
"""
import pathlib
import re
import subprocess
import sys

PREFIX = re.compile(r"^==\d+== ?")
ERRORS = re.compile(r"ERROR SUMMARY: (\d+) errors")
OPEN_ENTRY = re.compile(r"^Open (?:file descriptor|.*socket) (\d+)(?::\s*(.*))?$")
# GoogleTest's namespace where a frame's name starts, so that a namespace of
# ours that ends in "testing" (pwm_testing::) stays ours.
FRAMEWORK_FRAME = re.compile(r"(?<![\w:])testing::")
SOURCE_LOCATION = re.compile(r"\(([^():]+):\d+\)$")
SHOWN_PER_LOG = 5
PREAMBLE = ("Memcheck,", "Copyright", "Using Valgrind", "Command:", "Parent PID:")


def report_lines(log):
    return [PREFIX.sub("", line.rstrip("\n")) for line in log.open(errors="replace")]


def descriptor_entries(lines):
    """Gives (descriptor, path, stack lines) for each entry of the FILE DESCRIPTORS report."""
    entries = []
    inside = False
    for line in lines:
        if line.startswith("FILE DESCRIPTORS:"):
            inside = True
        elif inside and line.startswith("HEAP SUMMARY"):
            inside = False
        elif inside:
            match = OPEN_ENTRY.match(line)
            if match:
                entries.append((int(match.group(1)), match.group(2) or "", []))
            elif entries and line.strip():
                entries[-1][2].append(line.strip())
    return entries


def our_source_names(root):
    tracked = subprocess.run(["git", "-C", str(root), "ls-files", "*.c", "*.cpp", "*.h"],
                             check=True, capture_output=True, text=True).stdout
    return {pathlib.PurePath(path).name for path in tracked.split()}


def opened_by_framework(stack, our_sources):
    for frame in stack:
        if FRAMEWORK_FRAME.search(frame):
            return True
        location = SOURCE_LOCATION.search(frame)
        if location and location.group(1) in our_sources:
            return False
    return False


def tolerated(descriptor, path, stack, log_folder, our_sources):
    if descriptor <= 2:
        return True
    if path.startswith(str(log_folder)):
        return True
    return opened_by_framework(stack, our_sources)


def left_for_unfollowed_program(lines):
    return all(not line.strip() or line.startswith(PREAMBLE) for line in lines)


def problems_of(log, log_folder, our_sources):
    lines = report_lines(log)
    problems = []
    errors = [int(m.group(1)) for m in map(ERRORS.search, lines) if m]
    if not errors:
        problems.append("no error summary (the process did not finish under valgrind)")
    elif max(errors) > 0:
        problems.append(f"{max(errors)} memcheck errors")
    if not any(line.startswith("FILE DESCRIPTORS:") for line in lines):
        problems.append("no descriptor report")
    for descriptor, path, stack in descriptor_entries(lines):
        if not tolerated(descriptor, path, stack, log_folder, our_sources):
            where = "; ".join(stack[:3])
            problems.append(f"descriptor {descriptor} {path} open at exit ({where})")
    return problems


def main():
    log_folder = pathlib.Path(sys.argv[1]).resolve()
    our_sources = our_source_names(pathlib.Path(sys.argv[2]).resolve())
    logs = sorted(log_folder.glob("*.log"))
    if not logs:
        print(f"no valgrind logs in {log_folder}")
        return 1
    failed = unfollowed = 0
    for log in logs:
        if left_for_unfollowed_program(report_lines(log)):
            unfollowed += 1
            continue
        problems = problems_of(log, log_folder, our_sources)
        if problems:
            failed += 1
            print(f"{log.name}:")
            for problem in problems[:SHOWN_PER_LOG]:
                print(f"  {problem}")
            if len(problems) > SHOWN_PER_LOG:
                print(f"  and {len(problems) - SHOWN_PER_LOG} more")
    print(f"valgrind: {len(logs) - unfollowed} processes checked, {failed} with problems; "
          f"{unfollowed} replaced themselves with a program not followed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
