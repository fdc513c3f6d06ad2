#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures the pulses of the pin test from QEMU's record of the PL061 lines
and judges each phase against what the guest announced for it.

Usage: measure.py TRACE CONSOLE PWM_LINE MARKER_LINE OUTPUT_FOLDER

TRACE is QEMU's log of the pl061_set_output event, with host timestamps;
CONSOLE the guest's console, whose PWM-PIN-PHASE lines say what each phase
set, in order. The marker line is high while a phase runs. A toggling phase
is measured from its edges: every period from one rising edge to the next,
every high time from a rising edge to the falling edge after it; a phase
with a steady output must show no edge at all and the level that the
settings call for. Prints one line per phase and the jitter of all cycles,
writes the same table to OUTPUT_FOLDER/measurements.txt, the pulses for the
plot to pulses.dat and the plot's titles to phases.gp. Exits 1 when a phase
is off, 3 when the record shows that the host held QEMU up in a toggling
phase (see STALLED).
"""
import pathlib
import re
import statistics
import sys

TRACE_EVENT = re.compile(
    r"^\d+@(\d+)\.(\d{6}):pl061_set_output (\S+) setting output (\d+) to ([01])$")
PHASE = re.compile(r"^PWM-PIN-PHASE period_ns=(\d+) duty_ns=(\d+) polarity=(normal|inversed) "
                   r"enabled=([01]) name=(.*)$")

# Each edge reaches the record late by however long the host takes to run
# the guest's timer: tens of microseconds on a quiet host, milliseconds now
# and then on a busy one (the jitter line of each run gives the figures).
# The medians cancel most of it, not all; the tolerance is twice the worst
# drift measured and under a third of the smallest fault the phases must
# show (the figures: docs/testing.md, "The waveform at the pin").
TOLERANCE_OF_PERIOD = 0.02
# Enough cycles that a run of delayed edges cannot move a median.
MIN_CYCLES = 20
# When the host holds QEMU up, the guest's clock runs on, and pwm-gpio then
# makes up every cycle it missed at once (its timer moves on one interval
# from the last expiry): a gap of more than two periods followed by edges
# microseconds apart. Such a record no longer shows the driver's own
# timing, whatever the module did; the exit status says so, and run.sh
# boots again.
STALLED = 3
CATCH_UP_US = 100
PLOT_PERIODS = 3


class Phase:
    def __init__(self, match):
        self.period_us = int(match.group(1)) / 1000
        self.duty_us = int(match.group(2)) / 1000
        self.inversed = match.group(3) == "inversed"
        self.enabled = match.group(4) == "1"
        self.name = match.group(5)

    def toggles(self):
        return self.enabled and 0 < self.duty_us < self.period_us

    def high_us(self):
        """The time the line is high in a period: the active part, or the rest when inversed."""
        return self.period_us - self.duty_us if self.inversed else self.duty_us

    def steady_level(self):
        """The level of a line that does not toggle. The driver drives a disabled output to the
        inactive level of its polarity."""
        active = self.enabled and self.duty_us > 0
        return int(active != self.inversed)

    def settings(self):
        polarity = "inversed" if self.inversed else "normal"
        state = "enabled" if self.enabled else "disabled"
        return (f"period {self.period_us / 1000:g} ms, duty cycle {self.duty_us / 1000:g} ms, "
                f"{polarity}, {state}")

    def expectation(self):
        if self.toggles():
            return f"period {self.period_us / 1000:.3f} ms, high {self.high_us() / 1000:.3f} ms"
        return f"no edge, level {self.steady_level()}"


def read_edges(trace):
    """Gives {line: [(time in us, level)]} for the one PL061 of the record."""
    edges = {}
    devices = set()
    for text in trace.read_text(errors="replace").splitlines():
        match = TRACE_EVENT.match(text)
        if match:
            devices.add(match.group(3))
            time_us = int(match.group(1)) * 1000000 + int(match.group(2))
            edges.setdefault(int(match.group(4)), []).append((time_us, int(match.group(5))))
    if len(devices) > 1:
        raise ValueError(f"the record holds more than one PL061: {sorted(devices)}")
    return edges


def read_phases(console):
    phases = []
    for text in console.read_text(errors="replace").splitlines():
        match = PHASE.match(text)
        if match:
            phases.append(Phase(match))
    return phases


def marker_windows(marker_edges):
    """Gives (start, end) of each time the marker line was high."""
    windows = []
    start = None
    for time_us, level in marker_edges:
        if level == 1 and start is None:
            start = time_us
        elif level == 0 and start is not None:
            windows.append((start, time_us))
            start = None
    return windows


def level_at(edges, time_us):
    """The line's level at a time: that of the last change before it (QEMU's reset sets 0)."""
    level = 0
    for edge_time, edge_level in edges:
        if edge_time > time_us:
            break
        level = edge_level
    return level


def cycles(edges, start, end):
    """Gives the periods and the high times of the whole cycles within a window."""
    inside = [(t, level) for t, level in edges if start < t < end]
    rises = [t for t, level in inside if level == 1]
    periods = [later - earlier for earlier, later in zip(rises, rises[1:])]
    highs = []
    for index, (time_us, level) in enumerate(inside[:-1]):
        following_time, following_level = inside[index + 1]
        if level == 1 and following_level == 0:
            highs.append(following_time - time_us)
    return periods, highs


def stalls(phase, edges, window):
    """Gives the length of each gap reaching into a toggling phase after which the driver
    caught up: one of the next few intervals is a catch-up's. The catch-up may come after the
    phase's end, which the gap delayed too."""
    start, end = window
    times = [t for t, _ in edges]
    gaps = []
    for index, (before, gap_end) in enumerate(zip(times, times[1:])):
        following = times[index + 1:index + 5]
        if (before < end and gap_end > start and gap_end - before > 2 * phase.period_us and
                any(later - earlier < CATCH_UP_US
                    for earlier, later in zip(following, following[1:]))):
            gaps.append(gap_end - before)
    return gaps


def spread(values):
    """The 5th and 95th percentiles."""
    if len(values) < 2:
        return values[0], values[0]
    cuts = statistics.quantiles(values, n=20)
    return cuts[0], cuts[-1]


class Figure:
    """The median and the spread of one quantity over the cycles of a phase."""

    def __init__(self, name, values, expected_us, tolerance_us):
        self.name = name
        self.median = statistics.median(values)
        self.low, self.high = spread(values)
        self.expected_us = expected_us
        self.tolerance_us = tolerance_us

    def off(self):
        return abs(self.median - self.expected_us) > self.tolerance_us

    def text(self):
        return (f"{self.name} {self.median / 1000:.3f} ms (5..95 %: {self.low / 1000:.3f}.."
                f"{self.high / 1000:.3f})")


def judge_toggling(phase, edges, window, deviations):
    """Gives the table's text, the plot's text and the problems of a toggling phase."""
    periods, highs = cycles(edges, *window)
    if len(periods) < MIN_CYCLES or len(highs) < MIN_CYCLES:
        text = f"{len(periods)} periods, {len(highs)} pulses"
        return text, text, [f"fewer than {MIN_CYCLES} whole cycles"]
    deviations.extend(p - phase.period_us for p in periods)
    deviations.extend(h - phase.high_us() for h in highs)
    tolerance_us = TOLERANCE_OF_PERIOD * phase.period_us
    figures = [Figure("period", periods, phase.period_us, tolerance_us),
               Figure("high", highs, phase.high_us(), tolerance_us)]
    problems = [f"median {f.name} {f.median:.0f} us, {f.expected_us:.0f} us expected "
                f"within {f.tolerance_us:.0f} us" for f in figures if f.off()]
    text = ", ".join(f.text() for f in figures) + f", {len(periods)} cycles"
    short = (f"period {figures[0].median / 1000:.3f} ms, high {figures[1].median / 1000:.3f} ms "
             f"(medians of {len(periods)} cycles)")
    return text, short, problems


def judge_steady(phase, edges, window):
    """Gives the table's text, the plot's text and the problems of a phase without edges."""
    start, end = window
    changes = [t for t, _ in edges if start < t < end]
    level = level_at(edges, start)
    problems = []
    if changes:
        problems.append(f"{len(changes)} edges where the line should rest")
    if level != phase.steady_level():
        problems.append(f"level {level}, {phase.steady_level()} expected")
    text = f"{len(changes)} edges in {(end - start) / 1000:.0f} ms, level {level}"
    return text, text, problems


def plot_points(phase, edges, window):
    """The line's level as steps over a few periods, in ms from the start of the plot: from
    the first rise of a toggling phase, from the last change before a steady one."""
    start, end = window
    if phase.toggles():
        origin = next((t for t, level in edges if start < t < end and level == 1), start)
    else:
        origin = max((t for t, _ in edges if t <= start), default=start)
    first = origin - phase.period_us / 4
    last = min(first + PLOT_PERIODS * phase.period_us, end)
    level = level_at(edges, first)
    points = [(0.0, level)]
    for time_us, new_level in edges:
        if first < time_us < last:
            points.append(((time_us - first) / 1000, level))
            points.append(((time_us - first) / 1000, new_level))
            level = new_level
    points.append(((last - first) / 1000, level))
    return points


def gnuplot_text(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return '"' + escaped + '"'


def write_plot_data(folder, phases, titles, blocks):
    with (folder / "pulses.dat").open("w") as data:
        for points in blocks:
            data.writelines(f"{time_ms:.3f} {level}\n" for time_ms, level in points)
            data.write("\n\n")
    with (folder / "phases.gp").open("w") as script:
        script.write(f"phase_count = {len(phases)}\n")
        script.write(f"array phase_title[{len(phases)}]\n")
        for index, title in enumerate(titles, start=1):
            script.write(f"phase_title[{index}] = {gnuplot_text(title)}\n")


def jitter_line(deviations):
    if not deviations:
        return "jitter: no cycles measured"
    magnitudes = sorted(abs(d) for d in deviations)
    cuts = statistics.quantiles(magnitudes, n=100)
    return (f"jitter of single cycles against the settings, {len(magnitudes)} periods and pulses: "
            f"median {statistics.median(magnitudes):.0f} us, 95 % {cuts[94]:.0f} us, "
            f"99 % {cuts[98]:.0f} us, largest {magnitudes[-1]:.0f} us; "
            f"tolerance of the medians {TOLERANCE_OF_PERIOD:.0%} of the period")


def main():
    if len(sys.argv) != 6:
        print(next(line for line in __doc__.splitlines() if line.startswith("Usage")),
              file=sys.stderr)
        return 2
    trace, console = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    pwm_line, marker_line = int(sys.argv[3]), int(sys.argv[4])
    folder = pathlib.Path(sys.argv[5])
    edges = read_edges(trace)
    phases = read_phases(console)
    windows = marker_windows(edges.get(marker_line, []))
    pwm_edges = edges.get(pwm_line, [])
    if not phases or len(windows) != len(phases):
        print(f"{len(phases)} phases announced on the console, {len(windows)} marked in the record")
        return 1

    lines, titles, blocks, deviations = [], [], [], []
    failed = stalled = 0
    for number, (phase, window) in enumerate(zip(phases, windows), start=1):
        if phase.toggles():
            text, short, problems = judge_toggling(phase, pwm_edges, window, deviations)
            gaps = stalls(phase, pwm_edges, window)
            stalled += len(gaps)
            problems += [f"QEMU stood still for {gap / 1000:.0f} ms, then the driver caught up"
                         for gap in gaps]
        else:
            text, short, problems = judge_steady(phase, pwm_edges, window)
        failed += bool(problems)
        lines.append(f"{'ok  ' if not problems else 'FAIL'} phase {number}, {phase.name}: "
                     f"set {phase.settings()}; expected {phase.expectation()}; measured {text}")
        lines.extend(f"       {problem}" for problem in problems)
        titles.append(f"{number}. {phase.name}: expected {phase.expectation()}\n"
                      f"measured {short}")
        blocks.append(plot_points(phase, pwm_edges, window))
    lines.append(jitter_line(deviations))

    folder.mkdir(parents=True, exist_ok=True)
    (folder / "measurements.txt").write_text("\n".join(lines) + "\n")
    write_plot_data(folder, phases, titles, blocks)
    print("\n".join(lines))
    if stalled:
        return STALLED
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
