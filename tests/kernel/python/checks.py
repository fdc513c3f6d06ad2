# SPDX-License-Identifier: MIT
"""The dutyport module in a kernel guest, against the simulated chip.

Runs as root under Debian's python3 with the module installed where the
package puts it. Every value the module sets is compared with what the
kernel's own attribute files hold, every refusal of the kernel must come as
the exception the manual names, with the kernel's errno, and leave the
kernel's state as it was. One line per check, "ok ..." or "FAIL ...", then
the verdict line the runner judges.
"""

import errno
import os
import sys

import dutyport

VERDICT = "PWM-KERNEL-VERDICT"
DEVICE = "pwm-sim"
CHANNELS = 4
PARAMETERS = "/sys/module/pwm_sim/parameters"
failures = []


def check(name, condition, detail=""):
    if condition:
        print("ok " + name)
    else:
        failures.append(name)
        print("FAIL %s%s" % (name, ": " + detail if detail else ""))


def expect_equal(name, got, wanted):
    check(name, got == wanted, "got %r, wanted %r" % (got, wanted))


def expect_raises(name, kind, call, errno_value=None):
    """Gives the exception, after checking its type and errno."""
    try:
        call()
    except kind as error:
        if errno_value is not None and error.errno != errno_value:
            check(name, False, "errno %s, wanted %s (%r)" % (
                errno.errorcode.get(error.errno, error.errno), errno.errorcode[errno_value], error))
        else:
            check(name, True)
        return error
    except Exception as error:  # pylint: disable=broad-except
        check(name, False, "raised %r, wanted %s" % (error, kind.__name__))
        return None
    check(name, False, "nothing raised, wanted %s" % kind.__name__)
    return None


def kernel_line():
    major, minor = os.uname().release.split(".")[:2]
    return int(major), int(minor.split("-")[0])


# The simulated chip describes waveforms from 6.13 on, and the kernel then
# makes /dev/pwmchipN for it.
HAS_CHARDEV = kernel_line() >= (6, 13)


def chip_folder(chip):
    return "/sys/class/pwm/pwmchip%d" % chip


def attribute(chip, channel, name):
    with open("%s/pwm%d/%s" % (chip_folder(chip), channel, name)) as file:
        return file.read().strip()


def kernel_state(chip, channel):
    """What the kernel holds, in the module's terms."""
    return {
        "period_ns": int(attribute(chip, channel, "period")),
        "duty_cycle_ns": int(attribute(chip, channel, "duty_cycle")),
        "polarity": attribute(chip, channel, "polarity"),
        "enabled": attribute(chip, channel, "enable") == "1",
    }


def object_state(channel):
    return {name: getattr(channel, name) for name in
            ("period_ns", "duty_cycle_ns", "polarity", "enabled")}


def set_parameter(name, value):
    with open("%s/%s" % (PARAMETERS, name), "w") as file:
        file.write(value)


def exported(chip, channel):
    return os.path.isdir("%s/pwm%d" % (chip_folder(chip), channel))


def check_module(chip):
    version = open("/python-tests/version").read().strip()
    expect_equal("__version__ is the project's", dutyport.__version__, version)
    expect_equal("chips() holds the simulated chip", dutyport.chips(),
                 [dutyport.Chip(chip, DEVICE, CHANNELS)])
    expect_equal("find_chip by the device's name", dutyport.find_chip(DEVICE), chip)
    error = expect_raises("find_chip of a device no chip has: LookupError", LookupError,
                          lambda: dutyport.find_chip("pwm-fan"))
    check("its message names the device", error is not None and "pwm-fan" in str(error), repr(error))


def check_construction(chip):
    for name, argument in (("number", chip), ("entry", "pwmchip%d" % chip), ("device name", DEVICE)):
        with dutyport.Channel(argument, 3) as channel:
            expect_equal("Channel by its chip's %s: chip and channel" % name,
                         (channel.chip, channel.channel), (chip, 3))
            check("Channel by its chip's %s: exported" % name, exported(chip, 3))
        check("with: closed at the end", channel.closed)
    expect_raises("Channel at npwm: the kernel's export refuses (ENODEV)", OSError,
                  lambda: dutyport.Channel(chip, CHANNELS), errno.ENODEV)
    check("the refused channel is not exported", not exported(chip, CHANNELS))
    expect_raises("Channel of a chip that is not there: FileNotFoundError", FileNotFoundError,
                  lambda: dutyport.Channel(chip + 1, 0))


# (property, value written, attribute files expected afterwards as state)
PROPERTY_STEPS = [
    ("period_ns", 20_000_000, {"period_ns": 20_000_000}),
    ("duty_cycle_ns", 1_500_000, {"duty_cycle_ns": 1_500_000}),
    ("frequency_hz", 100, {"period_ns": 10_000_000}),
    ("polarity", "inversed", {"polarity": "inversed"}),
    ("enabled", True, {"enabled": True}),
    ("duty_cycle_ns", 2_500_000, {"duty_cycle_ns": 2_500_000}),
    ("enabled", False, {"enabled": False}),
    ("polarity", "normal", {"polarity": "normal"}),
]


def check_properties(chip):
    with dutyport.Channel(chip, 0) as channel:
        expect_equal("a fresh channel reads what the kernel holds", object_state(channel),
                     kernel_state(chip, 0))
        for name, value, expected in PROPERTY_STEPS:
            setattr(channel, name, value)
            state = kernel_state(chip, 0)
            expect_equal("%s = %r: the kernel holds it" % (name, value),
                         {key: state[key] for key in expected}, expected)
            expect_equal("%s = %r: the object reads the kernel" % (name, value),
                         object_state(channel), state)
        expect_equal("frequency_hz reads 10**9 // period", channel.frequency_hz,
                     10**9 // kernel_state(chip, 0)["period_ns"])


# (set()'s arguments, the state expected afterwards): each from the one
# before, so the order matters where a value moves past another.
SET_STEPS = [
    ({"frequency_hz": 50, "duty_cycle_ns": 1_000_000, "polarity": "inversed", "enabled": True},
     {"period_ns": 20_000_000, "duty_cycle_ns": 1_000_000, "polarity": "inversed",
      "enabled": True}),
    # The period below the present duty cycle: the duty cycle goes first.
    ({"period_ns": 800_000, "duty_cycle_ns": 400_000},
     {"period_ns": 800_000, "duty_cycle_ns": 400_000, "polarity": "inversed", "enabled": True}),
    # A duty cycle above the present period: the period goes first.
    ({"period_ns": 40_000_000, "duty_cycle_ns": 30_000_000},
     {"period_ns": 40_000_000, "duty_cycle_ns": 30_000_000, "polarity": "inversed",
      "enabled": True}),
    ({"enabled": False, "polarity": "normal"},
     {"period_ns": 40_000_000, "duty_cycle_ns": 30_000_000, "polarity": "normal",
      "enabled": False}),
    ({"duty_cycle_ns": 0, "enabled": True},
     {"period_ns": 40_000_000, "duty_cycle_ns": 0, "polarity": "normal", "enabled": True}),
]


def check_set(chip):
    with dutyport.Channel(chip, 0) as channel:
        for arguments, expected in SET_STEPS:
            channel.set(**arguments)
            expect_equal("set(%s)" % ", ".join("%s=%r" % item for item in arguments.items()),
                         kernel_state(chip, 0), expected)
        channel.set(enabled=False)


def refused_by_kernel(chip, channel, name, call, errno_value):
    """The kernel refuses: OSError with its errno, naming the attribute,
    and the kernel's state unchanged."""
    before = kernel_state(chip, channel.channel)
    error = expect_raises(name, OSError, call, errno_value)
    if error is not None:
        check(name + ": the exception names the attribute",
              (error.filename or "").startswith("%s/pwm%d/" % (chip_folder(chip), channel.channel)),
              repr(error))
    expect_equal(name + ": the kernel's state unchanged", kernel_state(chip, channel.channel),
                 before)


def refused_before_writing(chip, channel, name, kind, call):
    before = kernel_state(chip, channel.channel)
    expect_raises(name, kind, call)
    expect_equal(name + ": nothing written", kernel_state(chip, channel.channel), before)


def check_refusals(chip):
    with dutyport.Channel(chip, 0) as channel:
        channel.set(period_ns=20_000_000, duty_cycle_ns=1_500_000, polarity="normal", enabled=True)
        refused_by_kernel(chip, channel, "duty_cycle_ns above the period (EINVAL)",
                          lambda: setattr(channel, "duty_cycle_ns", 21_000_000), errno.EINVAL)
        refused_by_kernel(chip, channel, "period_ns below the duty cycle (EINVAL)",
                          lambda: setattr(channel, "period_ns", 1_000_000), errno.EINVAL)
        set_parameter("max_period_ns", "30000000")
        try:
            refused_by_kernel(chip, channel, "period_ns past the driver's limit (ERANGE)",
                              lambda: setattr(channel, "period_ns", 40_000_000), errno.ERANGE)
            refused_by_kernel(chip, channel, "set(period_ns=) past the driver's limit (ERANGE)",
                              lambda: channel.set(period_ns=40_000_000), errno.ERANGE)
        finally:
            set_parameter("max_period_ns", "0")
        set_parameter("fixed_polarity_while_enabled", "Y")
        try:
            refused_by_kernel(chip, channel, "polarity of a running output, driver refuses (EBUSY)",
                              lambda: setattr(channel, "polarity", "inversed"), errno.EBUSY)
            refused_by_kernel(chip, channel, "set(polarity=) of a running output (EBUSY)",
                              lambda: channel.set(polarity="inversed"), errno.EBUSY)
            channel.set(enabled=False, polarity="inversed")
            channel.enabled = True
            expect_equal("set(enabled=False, polarity=), then enabled = True: taken",
                         kernel_state(chip, 0), {"period_ns": 20_000_000,
                                                 "duty_cycle_ns": 1_500_000,
                                                 "polarity": "inversed", "enabled": True})
        finally:
            set_parameter("fixed_polarity_while_enabled", "N")
        for name, kind, call in (
                ("duty_cycle_ns = 2**32: ValueError", ValueError,
                 lambda: setattr(channel, "duty_cycle_ns", 2**32)),
                ("period_ns = -1: ValueError", ValueError,
                 lambda: setattr(channel, "period_ns", -1)),
                ("set() with a duty cycle above the period: ValueError", ValueError,
                 lambda: channel.set(duty_cycle_ns=30_000_000)),
                ("frequency_hz = 0: ValueError", ValueError,
                 lambda: setattr(channel, "frequency_hz", 0)),
                ("polarity 'up': ValueError", ValueError,
                 lambda: setattr(channel, "polarity", "up")),
                ("duty_cycle_ns = 1.5e6: TypeError", TypeError,
                 lambda: setattr(channel, "duty_cycle_ns", 1.5e6)),
                ("enabled = 1: TypeError", TypeError, lambda: setattr(channel, "enabled", 1))):
            refused_before_writing(chip, channel, name, kind, call)
        channel.set(enabled=False, polarity="normal")
    with dutyport.Channel(chip, 1) as fresh:
        expect_equal("a fresh channel 1 has period 0", kernel_state(chip, 1)["period_ns"], 0)
        refused_by_kernel(chip, fresh, "enabled = True with period 0 (EINVAL)",
                          lambda: setattr(fresh, "enabled", True), errno.EINVAL)
        refused_before_writing(chip, fresh, "set(enabled=True) with period 0: ValueError",
                               ValueError, lambda: fresh.set(enabled=True))


def check_close_and_unexport(chip):
    channel = dutyport.Channel(chip, 0)
    channel.set(period_ns=10_000_000, duty_cycle_ns=5_000_000, enabled=True)
    channel.close()
    check("close(): closed", channel.closed)
    expect_equal("close(): the output runs on", kernel_state(chip, 0)["enabled"], True)
    for name, call in (("duty_cycle_ns", lambda: setattr(channel, "duty_cycle_ns", 1_000_000)),
                       ("period_ns", lambda: channel.period_ns),
                       ("set()", lambda: channel.set(enabled=False)),
                       ("unexport()", channel.unexport)):
        expect_raises("after close(): %s raises ValueError" % name, ValueError, call)
    expect_equal("after close(): chip and channel readable", (channel.chip, channel.channel),
                 (chip, 0))
    channel.close()
    channel = dutyport.Channel(chip, 0)
    channel.enabled = False
    channel.unexport()
    check("unexport(): pwm0 is gone", not exported(chip, 0))
    check("unexport(): closed", channel.closed)


def check_waveform(chip):
    if not HAS_CHARDEV:
        expect_raises("WaveformChannel without /dev/pwmchip%d: FileNotFoundError" % chip,
                      FileNotFoundError, lambda: dutyport.WaveformChannel(chip, 2))
        return
    held = dutyport.Channel(chip, 2)
    expect_raises("WaveformChannel while sysfs holds the channel: EBUSY", OSError,
                  lambda: dutyport.WaveformChannel(chip, 2), errno.EBUSY)
    held.unexport()
    with dutyport.WaveformChannel(chip, 2) as waveform:
        expect_raises("Channel while the character device holds it: EBUSY", OSError,
                      lambda: dutyport.Channel(chip, 2), errno.EBUSY)
        waveform.set(period_ns=20_000_000, duty_cycle_ns=1_500_000, polarity="normal",
                     enabled=True)
        expect_equal("waveform set(): what the object reads",
                     object_state(waveform), {"period_ns": 20_000_000,
                                              "duty_cycle_ns": 1_500_000,
                                              "polarity": "normal", "enabled": True})
        for name, value in (("duty_cycle_ns", 2_000_000), ("period_ns", 10_000_000),
                            ("frequency_hz", 400), ("polarity", "inversed")):
            setattr(waveform, name, value)
            expect_equal("waveform %s = %r: read back" % (name, value), getattr(waveform, name),
                         value)
        expect_equal("waveform: the hardware runs", waveform.enabled, True)
        set_parameter("max_period_ns", "30000000")
        try:
            expect_raises("waveform period past the driver's limit (ERANGE)", OSError,
                          lambda: setattr(waveform, "period_ns", 40_000_000), errno.ERANGE)
        finally:
            set_parameter("max_period_ns", "0")
        set_parameter("fixed_polarity_while_enabled", "Y")
        try:
            expect_raises("waveform polarity of a running output (EBUSY)", OSError,
                          lambda: setattr(waveform, "polarity", "normal"), errno.EBUSY)
        finally:
            set_parameter("fixed_polarity_while_enabled", "N")
        waveform.enabled = False
        expect_equal("waveform enabled = False: the hardware stopped", waveform.enabled, False)
    with dutyport.Channel(chip, 2) as channel:
        check("after the waveform's close, sysfs takes the channel", exported(chip, 2))
        channel.unexport()


def main():
    print("python %s, kernel %s, module %s" % (sys.version.split()[0], os.uname().release,
                                                dutyport.__file__))
    try:
        chip = dutyport.find_chip(DEVICE)
        for group in (check_module, check_construction, check_properties, check_set,
                      check_refusals, check_close_and_unexport, check_waveform):
            group(chip)
    except Exception as error:  # pylint: disable=broad-except
        print("%s: FAIL %r" % (VERDICT, error))
        return 1
    if failures:
        print("%s: FAIL %d checks failed" % (VERDICT, len(failures)))
        return 1
    print("%s: PASS" % VERDICT)
    return 0


if __name__ == "__main__":
    sys.exit(main())
