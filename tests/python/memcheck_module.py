# SPDX-License-Identifier: MIT
"""The extension under valgrind memcheck, in the stand-in class:

    memcheck_module.py VALGRIND LOG SUPPRESSIONS

Constructions that fail where the C++ constructor would end the process, and
channels opened, used and closed, many times over; then the log is judged.
Python itself keeps much of its memory until the end, and valgrind reports
it: what counts is only what was lost, or an error made, in a stack that
passes through the extension, and a descriptor left open at exit that the
extension opened.
"""
import os
import re
import subprocess
import sys

import stand_in

SCENARIO = r"""
import dutyport
for _ in range(5):
    for chip, channel in ((0, 0), (0, 5), (7, 0)):
        try:
            dutyport.Channel(chip, channel)
        except OSError:
            pass
    try:
        dutyport.WaveformChannel(0, 1)
    except OSError:
        pass
    with dutyport.Channel("pwm-gpio", 1) as channel:
        channel.duty_cycle_ns = 1000
        channel.set(period_ns=20000000, duty_cycle_ns=1500000, enabled=True)
        channel.period_ns, channel.polarity, channel.enabled, channel.duty_cycle_ns
    try:
        channel.period_ns
    except ValueError:
        pass
kept = dutyport.Channel(0, 1)
kept.close()
"""

OURS = re.compile(r"_dutyport|dutyport_python|Dutyport|dutyport::")
PREFIX = re.compile(r"^==\d+== ?")


def blocks(lines):
    """The log's paragraphs: a report and its stack each."""
    block = []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []
    if block:
        yield block


def problems(log_text):
    lines = [PREFIX.sub("", line) for line in log_text.splitlines()]
    found = []
    for block in blocks(lines):
        head = block[0]
        ours = any(OURS.search(line) for line in block[1:])
        if not ours:
            continue
        if re.search(r"are (definitely|indirectly) lost", head):
            found.append("\n".join(block))
        elif head.startswith(("Invalid ", "Conditional jump", "Use of uninitialised",
                              "Mismatched free", "Syscall param")):
            found.append("\n".join(block))
        elif head.startswith("Open file descriptor"):
            found.append("\n".join(block))
    return found


def main():
    valgrind, log, suppressions = sys.argv[1:4]
    if not stand_in.in_private_sysfs():
        print("not in a private /sys/class: run through private_sysfs_run")
        return 1
    os.makedirs(stand_in.CLASS, exist_ok=True)
    stand_in.add_chip(0, "pwm-gpio", 2)
    stand_in.add_channel(0, 0)
    os.remove(f"{stand_in.channel_dir(0, 0)}/duty_cycle")
    os.mkdir(f"{stand_in.channel_dir(0, 0)}/duty_cycle")
    stand_in.add_channel(0, 1, "20000000", "1500000")
    environment = dict(os.environ, PYTHONMALLOC="malloc")
    finished = subprocess.run(
        [valgrind, "--leak-check=full", "--show-leak-kinds=definite,indirect", "--track-fds=yes",
         f"--suppressions={suppressions}", f"--log-file={log}", sys.executable, "-c", SCENARIO],
        env=environment, capture_output=True, text=True, check=False)
    if finished.returncode != 0:
        print(finished.stdout + finished.stderr)
        print(f"the scenario failed under valgrind (status {finished.returncode})")
        return 1
    with open(log, encoding="utf-8", errors="replace") as file:
        found = problems(file.read())
    for problem in found:
        print(problem, end="\n\n")
    print(f"{len(found)} problems in the extension's stacks (log: {log})")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
