# SPDX-License-Identifier: MIT
"""A session at Python's prompt in the guest, as a user types it: the
interpreter's own interactive console, fed the lines below, each shown
after its prompt as the terminal would echo it. What it prints is the
interpreter's, tracebacks included; the runner shows the transcript."""

import code
import sys

LINES = [
    "import dutyport",
    "dutyport.chips()",
    "chip = dutyport.find_chip('pwm-sim')",
    "servo = dutyport.Channel(chip, 0)",
    "servo.set(frequency_hz=50, duty_cycle_ns=1_500_000, enabled=True)",
    "servo.period_ns, servo.duty_cycle_ns, servo.polarity, servo.enabled",
    "servo.duty_cycle_ns = 25_000_000",
    "servo.set(duty_cycle_ns=25_000_000)",
    "servo.unexport()",
]


class Typed(code.InteractiveConsole):
    def __init__(self, lines):
        super().__init__()
        self.lines = iter(lines)

    def raw_input(self, prompt=""):
        line = next(self.lines, None)
        if line is None:
            raise EOFError
        self.write(prompt + line + "\n")
        return line


def main():
    # The console writes prompts and tracebacks on standard error; the
    # transcript is one stream, in order.
    sys.stderr = sys.stdout
    print("PYTHON-SESSION-BEGIN")
    Typed(LINES).interact(banner="Python %s on %s" % (sys.version, sys.platform), exitmsg="")
    print("PYTHON-SESSION-END")


if __name__ == "__main__":
    main()
