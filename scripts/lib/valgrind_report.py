#!/usr/bin/env python3
"""Reads the memcheck logs of one run (one log per process) and fails when any
process had an error or a leak, or left a descriptor open at exit that it had
opened itself or was handed by our code.

Usage: valgrind_report.py LOG_FOLDER

The run starts with only descriptors 0, 1 and 2 open, so every other
descriptor in a report is ours, except valgrind's own logs and what the test
framework keeps for itself.
"""
import pathlib
import re
import sys

PREFIX = re.compile(r"^==\d+== ?")
ERRORS = re.compile(r"ERROR SUMMARY: (\d+) errors")
OPEN_ENTRY = re.compile(r"^Open (?:file descriptor|.*socket) (\d+)(?::\s*(.*))?$")
FRAMEWORK_FRAME = re.compile(r"testing::|gtest")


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


def tolerated(descriptor, path, stack, log_folder):
    if descriptor <= 2:
        return True
    if path.startswith(str(log_folder)):
        return True
    return any(FRAMEWORK_FRAME.search(frame) for frame in stack)


def problems_of(log, log_folder):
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
        if not tolerated(descriptor, path, stack, log_folder):
            where = "; ".join(stack[:4])
            problems.append(f"descriptor {descriptor} {path} open at exit ({where})")
    return problems


def main():
    log_folder = pathlib.Path(sys.argv[1]).resolve()
    logs = sorted(log_folder.glob("*.log"))
    if not logs:
        print(f"no valgrind logs in {log_folder}")
        return 1
    failed = 0
    for log in logs:
        problems = problems_of(log, log_folder)
        if problems:
            failed += 1
            print(f"{log.name}:")
            for problem in problems:
                print(f"  {problem}")
    print(f"valgrind: {len(logs)} processes checked, {failed} with problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
