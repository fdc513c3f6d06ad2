# SPDX-License-Identifier: MIT
"""dutyport.WaveformChannel where the stand-in has no character device:
what it raises. Its work against a device is the kernel guests' to check."""
import errno
import unittest

import dutyport
from stand_in import StandInTest, add_board, open_descriptors


class WithoutDevice(StandInTest):
    def test_no_device_is_file_not_found_naming_it(self):
        add_board()
        before = open_descriptors()
        with self.assertRaises(FileNotFoundError) as raised:
            dutyport.WaveformChannel("pwm-gpio", 1)
        self.assertEqual(raised.exception.errno, errno.ENOENT)
        self.assertIn("/dev/pwmchip0", str(raised.exception))
        self.assertEqual(open_descriptors(), before)

    def test_arguments_are_checked_first(self):
        add_board()
        for chip, channel, exception in ((300, 0, ValueError), ("absent", 0, LookupError),
                                         (0, 1.0, TypeError)):
            with self.subTest(chip=chip, channel=channel), self.assertRaises(exception):
                dutyport.WaveformChannel(chip, channel)


class Help(unittest.TestCase):
    def test_every_public_name_says_what_it_does(self):
        for name in ("Channel", "WaveformChannel", "chips", "find_chip", "Chip"):
            with self.subTest(name=name):
                self.assertTrue((getattr(dutyport, name).__doc__ or "").strip())
        for name in ("period_ns", "duty_cycle_ns", "frequency_hz", "polarity", "enabled",
                     "set", "close"):
            for cls in (dutyport.Channel, dutyport.WaveformChannel):
                with self.subTest(cls=cls.__name__, name=name):
                    self.assertTrue((getattr(cls, name).__doc__ or "").strip())


if __name__ == "__main__":
    unittest.main()
