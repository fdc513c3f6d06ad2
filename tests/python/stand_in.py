# SPDX-License-Identifier: MIT
"""A stand-in PWM class for the module's tests, in the tmpfs on /sys/class
that private_sysfs_run mounted for this process alone.

Plain files stand in for the kernel's attributes, so the tests see what the
module writes and reads, not the kernel's rules (the kernel suite checks
those). A plain file keeps every write to the duty cycle descriptor the
module holds open, one after another: its text is the record of those
writes.
"""
import os
import shutil
import unittest

CLASS = "/sys/class/pwm"
NOBODY = 65534


def in_private_sysfs():
    """Whether /sys/class is this test's own tmpfs, not the machine's."""
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        return any(line.split()[:3] == ["pwm-test", "/sys/class", "tmpfs"] for line in mounts)


def chip_dir(chip):
    return f"{CLASS}/pwmchip{chip}"


def channel_dir(chip, channel):
    return f"{chip_dir(chip)}/pwm{channel}"


def put(path, text):
    with open(path, "w", encoding="ascii") as file:
        file.write(text)


def text(path):
    with open(path, encoding="ascii") as file:
        return file.read()


def add_chip(chip, device, npwm):
    """A chip as the kernel shows it; device None leaves out the link."""
    os.makedirs(chip_dir(chip))
    put(f"{chip_dir(chip)}/export", "")
    put(f"{chip_dir(chip)}/unexport", "")
    put(f"{chip_dir(chip)}/npwm", f"{npwm}\n")
    if device is not None:
        os.symlink(f"../../../devices/platform/soc/{device}", f"{chip_dir(chip)}/device")


def add_channel(chip, channel, period="0", duty_cycle="0", polarity="normal", enable="0"):
    """An exported channel with these attributes."""
    folder = channel_dir(chip, channel)
    os.makedirs(folder)
    for name, value in (("period", period), ("duty_cycle", duty_cycle),
                        ("polarity", polarity), ("enable", enable)):
        put(f"{folder}/{name}", f"{value}\n")


def attribute(chip, channel, name):
    return text(f"{channel_dir(chip, channel)}/{name}")


def add_board():
    """Three chips: two with devices (the second twice in no way), one without."""
    add_chip(0, "pwm-gpio", 2)
    add_chip(2, "1f00098000.pwm", 4)
    add_chip(10, None, 1)
    add_channel(0, 1, "20000000", "1500000", "inversed", "1")
    add_channel(2, 0)
    add_channel(2, 3, "1000000", "250000", "normal", "0")


def open_descriptors():
    """The descriptors open in this process."""
    listed = os.listdir("/proc/self/fd")
    return {int(fd) for fd in listed if _is_open(int(fd))}


def _is_open(fd):
    try:
        os.fstat(fd)
        return True
    except OSError:
        return False


class StandInTest(unittest.TestCase):
    """Each test starts with an empty /sys/class/pwm of its own."""

    def setUp(self):
        if not in_private_sysfs():
            self.skipTest("not in a private /sys/class: run through private_sysfs_run")
        shutil.rmtree(CLASS, ignore_errors=True)
        os.makedirs(CLASS)
