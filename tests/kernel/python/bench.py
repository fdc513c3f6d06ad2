# SPDX-License-Identifier: MIT
"""A duty-cycle update from Python in a kernel guest: dutyport's Channel
(one write to the descriptor the library keeps open) against Debian's
python3-periphery's PWM (an open, write and close of the attribute per
update), both on channel 0 of the simulated chip, running, side by side in
one run: rounds of updates, the two taking turns in a fresh random order
each round, the median per update. Prints figures only; the C++ benchmark
before it in the same boot gives set_duty_cycle's."""

import random
import statistics
import sys
import time

import dutyport
import periphery

UPDATES = 2000
ROUNDS = 7
PERIOD_NS = 2_000_000


def per_update_ns(output, updates):
    # Seven digits each time, whole microseconds (the newest line's
    # simulated chip rounds to them), as the C++ benchmark writes them.
    values = [1_000_000 + (step * 1000) % 1_000_000 for step in range(updates)]
    start = time.perf_counter_ns()
    for value in values:
        output.duty_cycle_ns = value
    return (time.perf_counter_ns() - start) / updates


def main():
    chip = dutyport.find_chip("pwm-sim")
    channel = dutyport.Channel(chip, 0)
    channel.set(period_ns=PERIOD_NS, duty_cycle_ns=PERIOD_NS // 2, enabled=True)
    peer = periphery.PWM(chip, 0)
    outputs = {"dutyport Channel.duty_cycle_ns": channel, "periphery PWM.duty_cycle_ns": peer}
    for output in outputs.values():
        per_update_ns(output, UPDATES // 10)
    times = {name: [] for name in outputs}
    for _ in range(ROUNDS):
        for name in random.sample(list(outputs), len(outputs)):
            times[name].append(per_update_ns(outputs[name], UPDATES))
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, median in medians.items():
        print("bench python %-32s %6d updates x %d rounds: median %8.0f ns per update" % (
            name, UPDATES, ROUNDS, median))
    dutyport_ns, periphery_ns = medians.values()
    print("bench python ratio dutyport over periphery: %.2f" % (dutyport_ns / periphery_ns))
    peer.close()
    channel.unexport()
    return 0


if __name__ == "__main__":
    sys.exit(main())
