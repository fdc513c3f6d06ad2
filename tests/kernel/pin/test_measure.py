# SPDX-License-Identifier: MIT
"""measure.py on synthetic records of the pin test: a console whose PWM-PIN-PHASE lines
announce the phases and a QEMU trace of the PL061 lines, with the marker high over each
phase and the PWM line drawn as the settings (or a fault) would drive it, every edge a
little late as on a host that is busy elsewhere."""
import pathlib
import random
import tempfile
import unittest

from judge_run import run_judge

JUDGE = "tests/kernel/pin/measure.py"
PWM_LINE, MARKER_LINE = 4, 5
LINES = 8
DEVICE = "/machine/unattached/device[6]"
BOOT_US = 1_797_612_921_339_677
# Lateness of an edge: mostly tens of microseconds, now and then a few hundred.
USUAL_LATENESS_US = 60
RARE_LATENESS_US = 400
CATCH_UP_STEP_US = 8


class Record:
    """The trace and the console of one boot, drawn phase after phase."""

    def __init__(self):
        self.time_us = BOOT_US + 2_000_000
        self.edges = [(BOOT_US + line * 2, line, 0) for line in range(LINES)]
        self.console = ["Booting Linux on physical CPU 0x0000000000 [0x411fd070]",
                        "pwm-gpio pwm: probed"]
        self.level = 0
        self.stalls = []
        self.lateness = random.Random(19)

    def announce(self, period_ns, duty_ns, polarity="normal", enabled=1, name="phase"):
        self.console.append(f"PWM-PIN-PHASE period_ns={period_ns} duty_ns={duty_ns} "
                            f"polarity={polarity} enabled={enabled} name={name}")

    def late(self, limit_us):
        lateness = (RARE_LATENESS_US if self.lateness.random() < 0.05 else
                    self.lateness.uniform(0, USUAL_LATENESS_US))
        return min(lateness, limit_us)

    def pwm(self, time_us, level, limit_us):
        self.edges.append((time_us + self.late(limit_us), PWM_LINE, level))
        self.level = level

    def marker(self, time_us, level):
        self.edges.append((time_us, MARKER_LINE, level))

    def pulses(self, period_us, high_us, cycles=30, stall=None, pause=None, late_falls=()):
        """Marks `cycles` whole periods and pulses of a line that the driver toggles from
        now on, and that runs on for a few cycles before and after the marker.
        stall=(cycle, periods): the host holds QEMU up from a quarter pulse after that
        cycle's rise (cycle == cycles: the last rise, before the marker falls) for that
        many periods. pause=(cycle, periods): the driver itself leaves out that many
        cycles. late_falls: the cycles whose fall the host delays by a third of the low
        time."""
        start = self.time_us
        limit = min(high_us, period_us - high_us) / 3
        left_out = range(3 + pause[0], 3 + pause[0] + pause[1]) if pause else ()
        for cycle in range(cycles + 5):
            if cycle in left_out:
                continue
            rise = start + cycle * period_us
            self.pwm(rise, 1, limit)
            delay = (period_us - high_us) / 3 if cycle - 3 in late_falls else 0
            self.pwm(rise + high_us + delay, 0, limit)
        self.marker(start + 3 * period_us - (period_us - high_us) / 2, 1)
        self.marker(start + (3 + cycles) * period_us + high_us / 2, 0)
        if stall:
            cycle, periods = stall
            held = start + (3 + cycle) * period_us + high_us / 4
            self.stalls.append((held, held + periods * period_us))
        self.time_us = start + (cycles + 5) * period_us

    def rest(self, level, length_us=500_000, stray_us=(), late_us=None):
        """Marks a phase in which the line is set to `level` and stays there, but for a
        pulse of 50 us at each of the times in stray_us from the start; late_us: the
        line is set that long after the marker rose instead of before."""
        start = self.time_us + 1000
        if level != self.level:
            self.pwm(self.time_us if late_us is None else start + late_us, level, 0)
        self.marker(start, 1)
        for offset in stray_us:
            self.pwm(start + offset, 1 - level, 0)
            self.pwm(start + offset + 50, level, 0)
        self.marker(start + length_us, 0)
        self.time_us = start + length_us + 1000

    def trace_lines(self):
        """The edges in the order QEMU writes them: while the host held it up nothing
        comes, then everything it missed at once, a few microseconds apart."""
        ordered = sorted(self.edges)
        for held, released in self.stalls:
            missed = [edge for edge in ordered if held <= edge[0] < released]
            caught_up = [(released + index * CATCH_UP_STEP_US, line, level)
                         for index, (_, line, level) in enumerate(missed)]
            ordered = sorted([edge for edge in ordered if edge not in missed] + caught_up)
        for time_us, line, level in ordered:
            seconds, micros = divmod(round(time_us), 1_000_000)
            yield (f"28417@{seconds}.{micros:06d}:pl061_set_output {DEVICE} "
                   f"setting output {line} to {level}")

    def measure(self, folder):
        trace, console = folder / "trace.log", folder / "console.log"
        trace.write_text("\n".join(self.trace_lines()) + "\n")
        console.write_text("\n".join(self.console + ["PWM-PIN-VERDICT: PASS"]) + "\n")
        return run_judge(JUDGE, trace, console, PWM_LINE, MARKER_LINE, folder / "pin")


# The phases of the pin test's guest with what a sound driver shows on the line: the
# phase's line of the table as measure.py must write it, up to "measured".
SOUND_PHASES = [
    ((20_000_000, 1_500_000, "normal", 1, "50 Hz, 1.5 ms pulse"), ("pulses", 20_000, 1_500),
     "set period 20 ms, duty cycle 1.5 ms, normal, enabled; "
     "expected period 20.000 ms, high 1.500 ms"),
    ((10_000_000, 2_500_000, "normal", 1, "100 Hz at 25 %"), ("pulses", 10_000, 2_500),
     "set period 10 ms, duty cycle 2.5 ms, normal, enabled; "
     "expected period 10.000 ms, high 2.500 ms"),
    ((50_000_000, 45_000_000, "normal", 1, "20 Hz at 90 %"), ("pulses", 50_000, 45_000),
     "set period 50 ms, duty cycle 45 ms, normal, enabled; "
     "expected period 50.000 ms, high 45.000 ms"),
    ((10_000_000, 2_500_000, "inversed", 1, "100 Hz at 25 %, inversed"),
     ("pulses", 10_000, 7_500),
     "set period 10 ms, duty cycle 2.5 ms, inversed, enabled; "
     "expected period 10.000 ms, high 7.500 ms"),
    ((10_000_000, 0, "normal", 1, "duty cycle 0"), ("rest", 0),
     "set period 10 ms, duty cycle 0 ms, normal, enabled; expected no edge, level 0"),
    ((10_000_000, 10_000_000, "normal", 1, "duty cycle equal to the period"), ("rest", 1),
     "set period 10 ms, duty cycle 10 ms, normal, enabled; expected no edge, level 1"),
    ((10_000_000, 10_000_000, "normal", 0, "disabled"), ("rest", 0),
     "set period 10 ms, duty cycle 10 ms, normal, disabled; expected no edge, level 0"),
    ((10_000_000, 10_000_000, "inversed", 0, "disabled, inversed"), ("rest", 1),
     "set period 10 ms, duty cycle 10 ms, inversed, disabled; expected no edge, level 1"),
]

PULSE_50_HZ = (20_000_000, 1_500_000, "normal", 1, "50 Hz, 1.5 ms pulse")
INVERSED = (10_000_000, 2_500_000, "inversed", 1, "100 Hz at 25 %, inversed")
DISABLED_INVERSED = (10_000_000, 10_000_000, "inversed", 0, "disabled, inversed")
DUTY_0 = (10_000_000, 0, "normal", 1, "duty cycle 0")

# One phase each, or a sound phase before it: the announced settings, what the line
# did, and the judge's status with the problem lines it must print (patterns).
FAULTS = [
    ("pulse written as 150 us", PULSE_50_HZ, lambda r: r.pulses(20_000, 150), 1,
     [r"median high 1[45]\d us, 1500 us expected within 400 us"]),
    ("period 2.5 % long", PULSE_50_HZ, lambda r: r.pulses(20_500, 1_500), 1,
     [r"median period 205\d\d us, 20000 us expected within 400 us"]),
    ("period 1.5 % long", PULSE_50_HZ, lambda r: r.pulses(20_300, 1_500), 0, []),
    # a busy host: the medians stand; the mean pulse would be 0.6 ms long, past the 0.4 ms allowed
    ("three falls 6 ms late", PULSE_50_HZ,
     lambda r: r.pulses(20_000, 1_500, late_falls=(4, 11, 25)), 0, []),
    ("inversion ignored", INVERSED, lambda r: r.pulses(10_000, 2_500), 1,
     [r"median high 2\d\d\d us, 7500 us expected within 200 us"]),
    ("19 whole cycles", PULSE_50_HZ, lambda r: r.pulses(20_000, 1_500, cycles=19), 1,
     [r"fewer than 20 whole cycles"]),
    ("20 whole cycles", PULSE_50_HZ, lambda r: r.pulses(20_000, 1_500, cycles=20), 0, []),
    ("a stray pulse where the line rests", DUTY_0, lambda r: r.rest(0, stray_us=[200_000]), 1,
     [r"2 edges where the line should rest"]),
    ("steady at the level of the normal polarity", DISABLED_INVERSED, lambda r: r.rest(0), 1,
     [r"level 0, 1 expected"]),
    ("set only after the phase began", DISABLED_INVERSED, lambda r: r.rest(1, late_us=1000), 1,
     [r"1 edges where the line should rest", r"level 0, 1 expected"]),
    # the driver's own timing, which the medians judge
    ("a pause of three periods without a catch-up", PULSE_50_HZ,
     lambda r: r.pulses(20_000, 1_500, pause=(10, 3)), 0, []),
]

# Held up while the line toggled: status 3 whatever else the phases show.
STALLS = [
    ("in the middle of a phase", lambda r: r.pulses(20_000, 1_500, stall=(10, 5))),
    ("with the catch-up after the phase's end", lambda r: r.pulses(20_000, 1_500, stall=(30, 3))),
    ("before a phase that is off", lambda r: (
        r.pulses(20_000, 1_500, stall=(10, 5)), r.announce(*PULSE_50_HZ),
        r.pulses(20_000, 150))),
]


def problems(stdout):
    return [line.strip() for line in stdout.splitlines() if line.startswith("       ")]


class Measure(unittest.TestCase):
    def setUp(self):
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.folder = pathlib.Path(scratch.name)

    def sound_record(self):
        record = Record()
        for settings, (shape, *figures), _ in SOUND_PHASES:
            record.announce(*settings)
            if shape == "pulses":
                record.pulses(*figures)
            else:
                record.rest(*figures)
        return record

    def test_sound_phases_pass(self):
        finished = self.sound_record().measure(self.folder)
        self.assertEqual(finished.returncode, 0, finished.stdout + finished.stderr)
        lines = finished.stdout.splitlines()
        self.assertEqual(len(lines), len(SOUND_PHASES) + 1, finished.stdout)
        for number, ((settings, _, table), line) in enumerate(zip(SOUND_PHASES, lines), 1):
            with self.subTest(settings[-1]):
                self.assertTrue(line.startswith(f"ok   phase {number}, {settings[-1]}: {table}; "
                                                f"measured "), line)
        toggling = sum(shape == "pulses" for _, (shape, *_), _ in SOUND_PHASES)
        self.assertRegex(lines[-1], r"^jitter of single cycles against the settings, "
                                    rf"{toggling * 2 * 30} periods and pulses: median \d+ us")

    def test_the_files_for_the_plot(self):
        finished = self.sound_record().measure(self.folder)
        pin = self.folder / "pin"
        self.assertEqual((pin / "measurements.txt").read_text(), finished.stdout)
        blocks = (pin / "pulses.dat").read_text().split("\n\n\n")
        self.assertEqual(blocks[-1], "")
        self.assertEqual(len(blocks) - 1, len(SOUND_PHASES))
        for (settings, (shape, *figures), _), block in zip(SOUND_PHASES, blocks):
            with self.subTest(settings[-1]):
                points = [tuple(map(float, point.split())) for point in block.splitlines()]
                steps = [(a[1], b[1]) for a, b in zip(points, points[1:]) if a[1] != b[1]]
                if shape == "rest":
                    # from a quarter period before the line came to rest
                    self.assertLessEqual(len(steps), 1)
                    self.assertEqual(points[-1][1], figures[0])
                else:
                    # from a quarter period before the first rise in the phase
                    rise_ms = figures[0] / 1000 / 4
                    rise = points.index((rise_ms, 0))
                    self.assertEqual(points[rise + 1], (rise_ms, 1))
                    self.assertGreaterEqual(len(steps), 4)
        script = (pin / "phases.gp").read_text().splitlines()
        self.assertEqual(script[:2], [f"phase_count = {len(SOUND_PHASES)}",
                                      f"array phase_title[{len(SOUND_PHASES)}]"])
        self.assertRegex(script[2], r'^phase_title\[1\] = "1\. 50 Hz, 1\.5 ms pulse: expected '
                                    r'period 20\.000 ms, high 1\.500 ms\\nmeasured period '
                                    r'\d+\.\d{3} ms, high \d\.\d{3} ms \(medians of 30 cycles\)"$')

    def test_a_title_that_gnuplot_would_misread(self):
        record = Record()
        record.announce(*DUTY_0[:4], name='the "idle" line \\ 0')
        record.rest(0)
        record.measure(self.folder)
        script = (self.folder / "pin" / "phases.gp").read_text().splitlines()
        self.assertTrue(script[2].startswith(r'phase_title[1] = "1. the \"idle\" line \\ 0: '
                                             r'expected no edge, level 0\nmeasured'), script[2])

    def test_faults(self):
        for description, settings, draw, status, expected in FAULTS:
            with self.subTest(description):
                record = Record()
                record.announce(*PULSE_50_HZ)
                record.pulses(20_000, 1_500)
                record.announce(*settings)
                draw(record)
                finished = record.measure(self.folder)
                self.assertEqual(finished.returncode, status, finished.stdout + finished.stderr)
                lines = finished.stdout.splitlines()
                self.assertTrue(lines[0].startswith("ok   phase 1"), lines[0])
                self.assertTrue(lines[1].startswith("FAIL phase 2" if status else "ok   phase 2"),
                                lines[1])
                found = problems(finished.stdout)
                self.assertEqual(len(found), len(expected), found)
                for problem, pattern in zip(found, expected):
                    self.assertRegex(problem, pattern)

    def test_a_held_up_host_asks_for_another_boot(self):
        for description, draw in STALLS:
            with self.subTest(description):
                record = Record()
                record.announce(*PULSE_50_HZ)
                draw(record)
                finished = record.measure(self.folder)
                self.assertEqual(finished.returncode, 3, finished.stdout + finished.stderr)
                self.assertRegex(finished.stdout, r"(?m)^FAIL phase 1, 50 Hz, 1\.5 ms pulse: ")
                self.assertRegex(finished.stdout, r"(?m)^       QEMU stood still for \d+ ms, "
                                                  r"then the driver caught up$")

    def test_phases_announced_and_marked_differ(self):
        def unmarked_last(record):
            for edge in sorted(edge for edge in record.edges if edge[1] == MARKER_LINE)[-2:]:
                record.edges.remove(edge)

        def marker_left_high(record):
            record.edges.remove(max(edge for edge in record.edges if edge[1] == MARKER_LINE))

        def console_lost(record):
            record.console = record.console[:2]

        cases = [("no marker for the last phase", unmarked_last, "3 phases announced on the "
                  "console, 2 marked in the record"),
                 ("the marker still high at the end", marker_left_high,
                  "3 phases announced on the console, 2 marked in the record"),
                 ("no announcement on the console", console_lost,
                  "0 phases announced on the console, 3 marked in the record")]
        for description, damage, line in cases:
            with self.subTest(description):
                record = Record()
                for settings in (PULSE_50_HZ, INVERSED, DUTY_0):
                    record.announce(*settings)
                record.pulses(20_000, 1_500)
                record.pulses(10_000, 7_500)
                record.rest(0)
                damage(record)
                finished = record.measure(self.folder)
                self.assertEqual((finished.returncode, finished.stdout), (1, line + "\n"))

    def test_a_record_of_two_chips_is_refused(self):
        record = Record()
        record.announce(*DUTY_0)
        record.rest(0)
        trace = list(record.trace_lines())
        trace.append(trace[-1].replace(DEVICE, "/machine/unattached/device[7]"))
        (self.folder / "trace.log").write_text("\n".join(trace) + "\n")
        (self.folder / "console.log").write_text("\n".join(record.console) + "\n")
        finished = run_judge(JUDGE, self.folder / "trace.log", self.folder / "console.log",
                             PWM_LINE, MARKER_LINE, self.folder / "pin")
        self.assertNotIn(finished.returncode, (0, 3))
        self.assertIn("more than one PL061", finished.stderr)

    def test_usage(self):
        finished = run_judge(JUDGE, "trace.log", "console.log", PWM_LINE, MARKER_LINE)
        self.assertEqual(finished.returncode, 2)
        self.assertTrue(finished.stderr.startswith("Usage: measure.py TRACE CONSOLE"))


if __name__ == "__main__":
    unittest.main()
