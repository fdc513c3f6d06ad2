#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A duty-cycle update from Python: dutyport's Channel (one write to the
descriptor the library keeps open) against python-periphery's PWM (an open,
write and close of the attribute per update, Debian's python3-periphery),
both on the same stand-in channel in a tmpfs on /sys/class.

Usage: python_duty.py [UPDATES [ROUNDS]]

Run it where /sys/class is a tmpfs of its own (report.py starts it in a
mount namespace with one). Prints one JSON object: the median over the
rounds of the nanoseconds per update of each way, the ways taking turns in
a fresh random order each round.
"""
import json
import os
import random
import statistics
import sys
import time

import dutyport
import periphery

CHANNEL = "/sys/class/pwm/pwmchip0/pwm0"


def stand_in_channel():
    os.makedirs(CHANNEL, exist_ok=True)
    for name, value in (("export", ""), ("unexport", ""), ("npwm", "1\n")):
        with open(f"/sys/class/pwm/pwmchip0/{name}", "w", encoding="ascii") as file:
            file.write(value)
    for name, value in (("period", "2000000"), ("duty_cycle", "1000000"),
                        ("polarity", "normal"), ("enable", "1")):
        with open(f"{CHANNEL}/{name}", "w", encoding="ascii") as file:
            file.write(value + "\n")


def per_update_ns(output, updates):
    """The time of one update through output.duty_cycle_ns, seven digits each
    time, as the C++ benchmark writes them."""
    values = [1000000 + step % 1000000 for step in range(updates)]
    start = time.perf_counter_ns()
    for value in values:
        output.duty_cycle_ns = value
    return (time.perf_counter_ns() - start) / updates


def main():
    updates = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    stand_in_channel()
    outputs = {"dutyport": dutyport.Channel(0, 0), "periphery": periphery.PWM(0, 0)}
    for output in outputs.values():
        per_update_ns(output, updates // 10)
    times = {name: [] for name in outputs}
    for _ in range(rounds):
        for name in random.sample(list(outputs), len(outputs)):
            times[name].append(per_update_ns(outputs[name], updates))
    outputs["dutyport"].close()
    print(json.dumps({name: statistics.median(values) for name, values in times.items()}))


if __name__ == "__main__":
    main()
