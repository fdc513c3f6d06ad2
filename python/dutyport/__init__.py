# SPDX-License-Identifier: MIT
"""PWM outputs through the Linux kernel's PWM class, from Python.

The C++ library Dutyport in a Python face: find a chip by its device's
name, take a channel, and set and read its period, duty cycle, frequency,
polarity and state in nanoseconds and hertz.

    import dutyport
    with dutyport.Channel(dutyport.find_chip("pwm-gpio"), 0) as servo:
        servo.set(frequency_hz=50, duty_cycle_ns=1_500_000, enabled=True)

The module prints nothing; every failure is an exception: OSError (with
errno, the path and the reason), ValueError, TypeError or LookupError.
"""
from typing import List, NamedTuple, Optional

from ._dutyport import Channel, WaveformChannel, __version__, find_chip
from ._dutyport import _chips

__all__ = ["Chip", "Channel", "WaveformChannel", "chips", "find_chip", "__version__"]


class Chip(NamedTuple):
    """A PWM chip of /sys/class/pwm.

    number: N of pwmchipN. device: the last part of its device link's
    target, as find_chip() matches it, None without a link. npwm: its count
    of channels, None when it could not be read.
    """

    number: int
    device: Optional[str]
    npwm: Optional[int]


def chips() -> List[Chip]:
    """Every chip of /sys/class/pwm, sorted by number.

    Raises FileNotFoundError when there is no /sys/class/pwm (a kernel
    without the PWM class, or no sysfs mounted).
    """
    return [Chip(*fields) for fields in _chips()]
