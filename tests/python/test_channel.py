# SPDX-License-Identifier: MIT
"""dutyport.Channel against the stand-in class: what it reads, what it
writes, what it refuses before writing, and what it leaves behind."""
import errno
import os
import shutil
import unittest

import dutyport
from stand_in import (CLASS, NOBODY, StandInTest, add_board, add_channel, add_chip, attribute,
                      channel_dir, chip_dir, open_descriptors, text)


class Construction(StandInTest):
    def test_takes_a_number_an_entry_or_a_device_name(self):
        add_board()
        for chip in (2, "pwmchip2", "1f00098000.pwm"):
            with self.subTest(chip=chip), dutyport.Channel(chip, 3) as channel:
                self.assertEqual((channel.chip, channel.channel), (2, 3))
                self.assertEqual(repr(channel), "<dutyport.Channel chip=2 channel=3>")

    def test_exports_a_channel_that_is_not(self):
        add_board()
        # The kernel makes the folder once the export is written; the
        # stand-in has it ready, so only the write is seen.
        os.rename(channel_dir(2, 0), f"{CLASS}/spare")
        with self.assertRaises(OSError) as raised:
            dutyport.Channel(2, 0)
        self.assertEqual(text(f"{chip_dir(2)}/export"), "0")
        self.assertTrue(raised.exception.filename.startswith(channel_dir(2, 0)),
                        raised.exception)

    def test_refusals(self):
        add_board()
        os.remove(f"{channel_dir(2, 0)}/duty_cycle")
        os.mkdir(f"{channel_dir(2, 0)}/duty_cycle")
        cases = [
            # (chip, channel, exception, errno, text in the message)
            (7, 0, FileNotFoundError, errno.ENOENT, f"{CLASS}/pwmchip7/export"),
            ("absent.pwm", 0, LookupError, None, "absent.pwm"),
            (256, 0, ValueError, None, "chip"),
            ("pwmchip300", 0, ValueError, None, "pwmchip300"),
            (-1, 0, ValueError, None, "chip"),
            (0, 256, ValueError, None, "channel"),
            (1.0, 0, TypeError, None, "float"),
            (True, 0, TypeError, None, "bool"),
            (0, "1", TypeError, None, "str"),
            # Where the C++ constructor ends the process.
            (2, 0, IsADirectoryError, errno.EISDIR, f"{channel_dir(2, 0)}/duty_cycle"),
        ]
        for chip, channel, exception, number, words in cases:
            with self.subTest(chip=chip, channel=channel):
                before = open_descriptors()
                with self.assertRaises(exception) as raised:
                    dutyport.Channel(chip, channel)
                if number is not None:
                    self.assertEqual(raised.exception.errno, number)
                self.assertIn(words, str(raised.exception))
                self.assertEqual(open_descriptors(), before)


class Reading(StandInTest):
    def test_reads_what_the_files_hold_now(self):
        add_board()
        with dutyport.Channel("pwm-gpio", 1) as channel:
            self.assertEqual((channel.period_ns, channel.duty_cycle_ns, channel.frequency_hz,
                              channel.polarity, channel.enabled),
                             (20000000, 1500000, 50, "inversed", True))
            for name, value in (("period", "1000000"), ("duty_cycle", "250000"),
                                ("polarity", "normal"), ("enable", "0")):
                with open(f"{channel_dir(0, 1)}/{name}", "w", encoding="ascii") as file:
                    file.write(value + "\n")
            self.assertEqual((channel.period_ns, channel.duty_cycle_ns, channel.frequency_hz,
                              channel.polarity, channel.enabled),
                             (1000000, 250000, 1000, "normal", False))

    def test_a_period_of_zero_has_no_frequency(self):
        add_board()
        with dutyport.Channel(2, 0) as channel:
            self.assertEqual((channel.period_ns, channel.frequency_hz), (0, 0))

    def test_a_file_gone_is_an_oserror_naming_it(self):
        add_board()
        with dutyport.Channel(2, 3) as channel:
            os.remove(f"{channel_dir(2, 3)}/enable")
            with self.assertRaises(FileNotFoundError) as raised:
                channel.enabled
            self.assertEqual(raised.exception.filename, f"{channel_dir(2, 3)}/enable")


class Writing(StandInTest):
    def test_each_property_writes_its_attribute(self):
        add_board()
        cases = [
            ("period_ns", 3000000, "period", "3000000"),
            ("frequency_hz", 50, "period", "20000000"),
            ("frequency_hz", 3, "period", "333333333"),
            ("polarity", "inversed", "polarity", "inversed"),
            ("enabled", True, "enable", "1"),
            ("enabled", False, "enable", "0"),
            ("duty_cycle_ns", 4294967295, "duty_cycle", "4294967295"),
        ]
        for name, value, file, want in cases:
            with self.subTest(name=name, value=value), dutyport.Channel(2, 3) as channel:
                setattr(channel, name, value)
                self.assertEqual(attribute(2, 3, file), want)

    def test_duty_cycles_go_through_the_one_descriptor(self):
        add_board()
        with dutyport.Channel(2, 3) as channel:
            before = open_descriptors()
            for duty in (1, 22, 333):
                channel.duty_cycle_ns = duty
            self.assertEqual(open_descriptors(), before)
        # Each write at the end of the last, as a plain file takes them,
        # over the "250000\n" it held.
        self.assertEqual(attribute(2, 3, "duty_cycle"), "122333\n")

    def test_values_refused_before_anything_is_written(self):
        add_board()
        cases = [
            ("period_ns", -1, ValueError),
            ("period_ns", 2**32, ValueError),
            ("period_ns", 1.5, TypeError),
            ("period_ns", "5", TypeError),
            ("period_ns", True, TypeError),
            ("period_ns", None, TypeError),
            ("duty_cycle_ns", -1, ValueError),
            ("duty_cycle_ns", 2**64, ValueError),
            ("duty_cycle_ns", 2.0, TypeError),
            ("frequency_hz", 0, ValueError),
            ("frequency_hz", 1000000001, ValueError),
            ("frequency_hz", 2**32, ValueError),
            ("polarity", "inverse", ValueError),
            ("polarity", "NORMAL", ValueError),
            ("polarity", 1, TypeError),
            ("enabled", 1, TypeError),
            ("enabled", "yes", TypeError),
        ]
        for name, value, exception in cases:
            with self.subTest(name=name, value=value), dutyport.Channel(2, 3) as channel:
                with self.assertRaises(exception):
                    setattr(channel, name, value)
                self.assertEqual(
                    [attribute(2, 3, file) for file in ("period", "duty_cycle", "polarity",
                                                        "enable")],
                    ["1000000\n", "250000\n", "normal\n", "0\n"])


class Set(StandInTest):
    def files(self):
        return {name: attribute(2, 3, name).strip()
                for name in ("period", "duty_cycle", "polarity", "enable")}

    def test_changes_what_is_given_in_an_order_that_works(self):
        cases = [
            # (kwargs, the files after; the channel starts at 1 ms, 250 us, normal, off)
            ({"frequency_hz": 50, "duty_cycle_ns": 1500000, "enabled": True},
             {"period": "20000000", "duty_cycle": "1500000", "polarity": "normal",
              "enable": "1"}),
            ({"period_ns": 500000, "duty_cycle_ns": 100000},
             {"period": "500000", "duty_cycle": "100000", "polarity": "normal", "enable": "0"}),
            ({"duty_cycle_ns": 750000},
             {"period": "1000000", "duty_cycle": "750000", "polarity": "normal", "enable": "0"}),
            ({"polarity": "inversed", "enabled": True},
             {"period": "1000000", "duty_cycle": "250000", "polarity": "inversed",
              "enable": "1"}),
            ({},
             {"period": "1000000", "duty_cycle": "250000", "polarity": "normal", "enable": "0"}),
        ]
        add_board()
        for kwargs, want in cases:
            with self.subTest(**kwargs):
                shutil.rmtree(channel_dir(2, 3))
                add_channel(2, 3, "1000000", "250000", "normal", "0")
                with dutyport.Channel(2, 3) as channel:
                    channel.set(**kwargs)
                self.assertEqual(self.files(), want)

    def test_positional_arguments_in_the_documented_order(self):
        add_board()
        with dutyport.Channel(2, 3) as channel:
            channel.set(2000000, 1000000, None, "inversed", True)
        self.assertEqual(self.files(), {"period": "2000000", "duty_cycle": "1000000",
                                        "polarity": "inversed", "enable": "1"})

    def test_what_a_kernel_would_refuse_is_refused_before_writing(self):
        cases = [
            # (present period, kwargs, exception, words)
            ("1000000", {"duty_cycle_ns": 2000000}, ValueError, "above the period"),
            ("1000000", {"period_ns": 100000, "duty_cycle_ns": 200000}, ValueError, "above"),
            ("1000000", {"period_ns": 100000}, ValueError, "below the duty cycle"),
            ("0", {"duty_cycle_ns": 5}, ValueError, "period"),
            ("0", {"enabled": True}, ValueError, "period of 0"),
            ("1000000", {"period_ns": 5, "frequency_hz": 5}, ValueError, "not both"),
            ("1000000", {"frequency_hz": 0}, ValueError, "frequency_hz"),
            ("1000000", {"duty_cycle_ns": 2**32}, ValueError, "duty_cycle_ns"),
            ("1000000", {"polarity": "sideways"}, ValueError, "polarity"),
            ("1000000", {"enabled": 1}, TypeError, "bool"),
            ("1000000", {"period_ns": "1ms"}, TypeError, "int"),
        ]
        for period, kwargs, exception, words in cases:
            with self.subTest(period=period, **kwargs):
                add_chip(5, None, 1)
                add_channel(5, 0, period, "250000" if period != "0" else "0")
                before = {name: attribute(5, 0, name)
                          for name in ("period", "duty_cycle", "polarity", "enable")}
                with dutyport.Channel(5, 0) as channel:
                    with self.assertRaises(exception) as raised:
                        channel.set(**kwargs)
                self.assertIn(words, str(raised.exception))
                self.assertEqual({name: attribute(5, 0, name) for name in before}, before)
                shutil.rmtree(chip_dir(5))

    def test_a_step_the_kernel_refuses_is_an_oserror(self):
        add_board()
        with dutyport.Channel(2, 3) as channel:
            os.remove(f"{channel_dir(2, 3)}/polarity")
            os.mkdir(f"{channel_dir(2, 3)}/polarity")
            with self.assertRaises(OSError) as raised:
                channel.set(duty_cycle_ns=500000, polarity="inversed", enabled=True)
            self.assertIn("polarity", str(raised.exception))
        self.assertEqual(attribute(2, 3, "enable"), "0\n", "no start after a refused step")


class Closing(StandInTest):
    def test_close_leaves_no_descriptor_and_every_later_use_raises(self):
        add_board()
        before = open_descriptors()
        channel = dutyport.Channel(2, 3)
        self.assertEqual(len(open_descriptors() - before), 1)
        channel.close()
        channel.close()
        self.assertTrue(channel.closed)
        self.assertEqual(open_descriptors(), before)
        self.assertEqual(repr(channel), "<dutyport.Channel chip=2 channel=3 closed>")
        uses = [
            lambda: channel.period_ns, lambda: channel.duty_cycle_ns,
            lambda: channel.frequency_hz, lambda: channel.polarity, lambda: channel.enabled,
            lambda: setattr(channel, "period_ns", 1), lambda: setattr(channel, "duty_cycle_ns", 1),
            lambda: setattr(channel, "frequency_hz", 1),
            lambda: setattr(channel, "polarity", "normal"),
            lambda: setattr(channel, "enabled", True), lambda: channel.set(duty_cycle_ns=1),
            channel.unexport, channel.__enter__,
        ]
        for number, use in enumerate(uses):
            with self.subTest(use=number), self.assertRaises(ValueError) as raised:
                use()
            self.assertIn("closed", str(raised.exception))
        self.assertEqual((channel.chip, channel.channel), (2, 3))
        self.assertEqual(attribute(2, 3, "enable"), "0\n")

    def test_the_context_manager_closes_even_on_an_exception(self):
        add_board()
        before = open_descriptors()
        with self.assertRaises(RuntimeError):
            with dutyport.Channel(2, 3) as channel:
                raise RuntimeError
        self.assertTrue(channel.closed)
        self.assertEqual(open_descriptors(), before)

    def test_a_channel_dropped_without_close_closes_its_descriptor(self):
        add_board()
        before = open_descriptors()
        channel = dutyport.Channel(2, 3)
        del channel
        self.assertEqual(open_descriptors(), before)

    def test_unexport_closes_then_gives_the_channel_back(self):
        add_board()
        before = open_descriptors()
        channel = dutyport.Channel(0, 1)
        channel.unexport()
        self.assertTrue(channel.closed)
        self.assertEqual(open_descriptors(), before)
        self.assertEqual(text(f"{chip_dir(0)}/unexport"), "1")


class OrdinaryUser(StandInTest):
    """Without the rights, as user nobody in a child: PermissionError."""

    def setUp(self):
        super().setUp()
        if os.environ.get("BOARDKIT_ROOT_OUTSIDE") != "1":
            self.skipTest("needs root outside the namespaces to become user nobody in a child")

    def as_nobody(self, action):
        """The name of the exception and the errno action raised as nobody."""
        read_end, write_end = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(read_end)
            outcome = "none"
            try:
                os.setgroups([])
                os.setgid(NOBODY)
                os.setuid(NOBODY)
                action()
            except OSError as raised:
                outcome = f"{type(raised).__name__} {raised.errno} {raised.filename}"
            except BaseException as raised:  # pylint: disable=broad-except
                outcome = type(raised).__name__
            os.write(write_end, outcome.encode())
            os._exit(0)
        os.close(write_end)
        with os.fdopen(read_end, "rb") as reader:
            outcome = reader.read().decode()
        os.waitpid(pid, 0)
        return outcome

    def test_no_right_to_export_or_to_write(self):
        add_board()
        os.rename(channel_dir(2, 0), f"{CLASS}/spare")
        self.assertEqual(self.as_nobody(lambda: dutyport.Channel(2, 0)),
                         f"PermissionError {errno.EACCES} {chip_dir(2)}/export")
        self.assertEqual(text(f"{chip_dir(2)}/export"), "")
        outcome = self.as_nobody(lambda: dutyport.Channel(2, 3))
        self.assertTrue(outcome.startswith(f"PermissionError {errno.EACCES} {channel_dir(2, 3)}/"),
                        outcome)

    def test_reading_needs_no_rights_writing_does(self):
        add_board()
        channel = dutyport.Channel(2, 3)
        # The descriptor opened as root stays writable: the kernel checks
        # rights when a file is opened, not when it is written.
        self.assertEqual(self.as_nobody(lambda: (channel.period_ns, channel.enabled,
                                                 channel.polarity, channel.duty_cycle_ns)),
                         "none")
        self.assertEqual(self.as_nobody(lambda: setattr(channel, "period_ns", 5)),
                         f"PermissionError {errno.EACCES} {channel_dir(2, 3)}/period")
        channel.close()


if __name__ == "__main__":
    unittest.main()
