# SPDX-License-Identifier: MIT
"""The pin guest's Python phase (tests/kernel/pin/pin_test.cpp runs it):
the chip by its device's name, the settings in one set(), as a user's
script would; the host measures the pulses. Exits 0 when the module took
them and reads them back."""

import sys

import dutyport

PERIOD_NS = 10_000_000
DUTY_CYCLE_NS = 3_000_000


def main():
    with dutyport.Channel(dutyport.find_chip("pwm-gpio"), 0) as channel:
        channel.set(frequency_hz=10**9 // PERIOD_NS, duty_cycle_ns=DUTY_CYCLE_NS,
                    polarity="normal", enabled=True)
        got = (channel.period_ns, channel.duty_cycle_ns, channel.polarity, channel.enabled)
    if got != (PERIOD_NS, DUTY_CYCLE_NS, "normal", True):
        print("FAIL the Python phase reads back %r" % (got,))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
