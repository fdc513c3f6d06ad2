# SPDX-License-Identifier: MIT
"""The module's functions: its version, the chips, find_chip, and that it
neither prints nor ends the process whatever fails."""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

import dutyport
from stand_in import CLASS, StandInTest, add_board, add_channel, add_chip, text


class Version(unittest.TestCase):
    def test_is_the_commands_version(self):
        command = os.environ.get("DUTYPORT_COMMAND")
        if command is None:
            self.skipTest("DUTYPORT_COMMAND names no dutyport command")
        printed = subprocess.run([command, "--version"], check=True, capture_output=True,
                                 text=True).stdout
        self.assertEqual(printed, f"dutyport {dutyport.__version__}\n")


class Chips(StandInTest):
    def test_lists_every_chip_in_number_order(self):
        add_board()
        self.assertEqual(dutyport.chips(), [
            dutyport.Chip(0, "pwm-gpio", 2),
            dutyport.Chip(2, "1f00098000.pwm", 4),
            dutyport.Chip(10, None, 1),
        ])
        chip = dutyport.chips()[1]
        self.assertEqual((chip.number, chip.device, chip.npwm), (2, "1f00098000.pwm", 4))

    def test_a_chip_whose_npwm_cannot_be_read_has_none(self):
        add_chip(1, "pwm-gpio", 2)
        os.remove(f"{CLASS}/pwmchip1/npwm")
        self.assertEqual(dutyport.chips(), [dutyport.Chip(1, "pwm-gpio", None)])

    def test_no_chips_and_no_class(self):
        self.assertEqual(dutyport.chips(), [])
        shutil.rmtree(CLASS)
        with self.assertRaises(FileNotFoundError) as raised:
            dutyport.chips()
        self.assertIn(CLASS, str(raised.exception))


class FindChip(StandInTest):
    def test_finds_the_one_chip_of_a_device(self):
        add_board()
        self.assertEqual(dutyport.find_chip("pwm-gpio"), 0)
        self.assertEqual(dutyport.find_chip("1f00098000.pwm"), 2)

    def test_no_chip_or_two_is_a_lookup_error_naming_the_device(self):
        add_board()
        add_chip(3, "pwm-gpio", 1)
        for device in ("pwm-gpio", "absent.pwm"):
            with self.subTest(device=device):
                with self.assertRaises(LookupError) as raised:
                    dutyport.find_chip(device)
                self.assertIn(device, str(raised.exception))

    def test_wrong_type(self):
        with self.assertRaises(TypeError):
            dutyport.find_chip(0)


# Every failure the module can meet, run in a process of its own whose
# standard output and error are captured whole: the library's own lines
# would go to standard output, its panic to standard error and exit.
FAILURES = r"""
import dutyport, os
def expect(exception, action):
    try:
        action()
    except exception:
        return
    raise SystemExit(f"no {exception.__name__} from {action}")
expect(FileNotFoundError, lambda: dutyport.Channel(7, 0))
expect(LookupError, lambda: dutyport.Channel("absent.pwm", 0))
expect(IsADirectoryError, lambda: dutyport.Channel(0, 0))
expect(FileNotFoundError, lambda: dutyport.WaveformChannel(0, 0))
channel = dutyport.Channel(0, 1)
os.remove("/sys/class/pwm/pwmchip0/pwm1/period")
expect(FileNotFoundError, lambda: channel.period_ns)
expect(FileNotFoundError, lambda: setattr(channel, "period_ns", 5))
expect(FileNotFoundError, lambda: setattr(channel, "frequency_hz", 50))
expect(FileNotFoundError, lambda: channel.set(duty_cycle_ns=5))
os.remove("/sys/class/pwm/pwmchip0/pwm1/polarity")
expect(FileNotFoundError, lambda: channel.polarity)
expect(FileNotFoundError, lambda: setattr(channel, "polarity", "normal"))
os.remove("/sys/class/pwm/pwmchip0/pwm1/enable")
expect(FileNotFoundError, lambda: channel.enabled)
expect(FileNotFoundError, lambda: setattr(channel, "enabled", True))
channel.close()
print("survived", end="")
"""


class Silence(StandInTest):
    def test_prints_nothing_and_never_ends_the_process(self):
        add_chip(0, "pwm-gpio", 2)
        add_channel(0, 0)
        os.remove(f"{CLASS}/pwmchip0/pwm0/duty_cycle")
        os.mkdir(f"{CLASS}/pwmchip0/pwm0/duty_cycle")
        add_channel(0, 1, "20000000", "1500000")
        finished = subprocess.run([sys.executable, "-c", FAILURES], capture_output=True,
                                  text=True, timeout=30)
        self.assertEqual((finished.returncode, finished.stdout, finished.stderr),
                         (0, "survived", ""))


class ReadmeExample(StandInTest):
    """The README's Python block, run as it stands on a board with a pwm-gpio chip."""

    def test_drives_the_servo(self):
        readme = pathlib.Path(__file__).resolve().parent.parent.parent / "README.md"
        if not readme.is_file():
            self.skipTest("no README.md: the tests were copied out of the tree")
        block = re.search(r"```python\n(.*?)```", readme.read_text(encoding="utf-8"), re.DOTALL)
        self.assertIsNotNone(block, "no Python block in README.md")
        add_chip(0, "pwm-gpio", 1)
        add_channel(0, 0)
        exec(compile(block.group(1), "README.md", "exec"), {})  # pylint: disable=exec-used
        self.assertEqual([text(f"{CLASS}/pwmchip0/pwm0/{name}").strip()
                          for name in ("period", "duty_cycle", "enable")],
                         ["20000000", "1500000", "1"])


if __name__ == "__main__":
    unittest.main()
