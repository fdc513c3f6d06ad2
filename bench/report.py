#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmarks of a built bench tree side by side and prints the
figures; with --write also writes them as the results of bench/README.md.

Usage: report.py [--write] BUILD_FOLDER STATIC_TINTPAGE
"""
import argparse
import datetime
import json
import os
import pathlib
import platform
import re
import subprocess
import sys
import tempfile

import servers

HERE = pathlib.Path(__file__).resolve().parent
README = HERE / "README.md"
RESULTS_START = "<!-- results: written by scripts/bench -->"
RESULTS_END = "<!-- end of results -->"

SYSCALL_UPDATES = 20000
SPAWN_RUNS = 500
MEMORY_RUNS = 5
# The small body is the form's own post; the large one fills the program's
# buffer with markup, so that a third of its bytes must be escaped.
BODIES = {
    "small": b"color=teal",
    "1024 B": (b"color=teal&note=" + b"<b>&quot;x</b> " * 70)[:1024],
}
# Every target is a ratio to a floor linked the same way, which only the
# program's own work can move. The Python peer's ratio is a figure: it is
# bounded by the interpreter's start, not by anything of ours.
TARGETS = {"duty": 0.3, "python duty": 0.5, "floor": 1.2, "server floor": 0.9}


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, **options)


def machine():
    cpu = "unknown CPU"
    for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    debian = pathlib.Path("/etc/debian_version").read_text().strip()
    return f"{cpu} ({os.cpu_count()} cores), Linux {platform.release()}, Debian {debian}"


def cores_used():
    """The cores this run may use (taskset narrows them), as ranges."""
    cores = sorted(os.sched_getaffinity(0))
    ranges, start = [], cores[0]
    for previous, core in zip(cores, cores[1:] + [None]):
        if core != previous + 1:
            ranges.append(f"{start}" if start == previous else f"{start}-{previous}")
            start = core
    return f"{len(cores)} cores ({','.join(ranges)})"


def load_average():
    return " / ".join(f"{figure:.1f}" for figure in os.getloadavg())


def duty_update_times(bench):
    """Median ns per update of each way, from ten repetitions taken in a random order."""
    out = run([bench / "duty_update_bench", "--benchmark_format=json",
               "--benchmark_repetitions=10", "--benchmark_min_time=0.2",
               "--benchmark_enable_random_interleaving=true",
               "--benchmark_report_aggregates_only=true"]).stdout
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            scale = {"ns": 1, "us": 1e3, "ms": 1e6}[entry["time_unit"]]
            medians[entry["run_name"]] = entry["real_time"] * scale
    return medians["BM_SetDutyCycle"], medians["BM_OpenWriteClose"]


def syscall_counts(bench, way, updates, scratch):
    """System calls by name of one run of duty_syscalls, counted by strace."""
    log = scratch / f"strace-{way}-{updates}"
    run(["strace", "-f", "-c", "-o", log, bench / "duty_syscalls", way, str(updates)])
    counts = {}
    for line in log.read_text().splitlines():
        fields = line.split()
        if len(fields) >= 5 and re.fullmatch(r"[\d.]+", fields[0]) and fields[-1] != "total":
            counts[fields[-1]] = int(fields[3])
    return counts


def syscalls_per_update(bench, way, scratch):
    """Calls per update by name, without the setup: a run of N updates less a run of none."""
    many = syscall_counts(bench, way, SYSCALL_UPDATES, scratch)
    none = syscall_counts(bench, way, 0, scratch)
    per_update = {name: (count - none.get(name, 0)) / SYSCALL_UPDATES for name, count in many.items()}
    return {name: calls for name, calls in per_update.items() if calls >= 0.01}


def check_same_pages(programs, body_file):
    pages = {name: run([path], stdin=body_file.open("rb"), env=cgi_environment()).stdout
             for name, path in programs.items() if "floor" not in name}
    if len(set(pages.values())) != 1:
        sys.exit(f"the programs do not write the same page for {body_file.name}")


def cgi_environment():
    return {name: value for name, value in os.environ.items() if name != "CONTENT_LENGTH"}


def spawn_times(bench, programs, body_file):
    """The median and the fastest run of each program, in µs: the fastest
    is the figure that other work on the machine disturbs least."""
    out = run([bench / "spawn_cost", str(SPAWN_RUNS), body_file, *programs.values()],
              env=cgi_environment()).stdout.decode()
    medians = [float(line.split("\t")[1]) for line in out.splitlines()]
    fastest = [float(line.split("\t")[2]) for line in out.splitlines()]
    return dict(zip(programs, medians)), dict(zip(programs, fastest))


def peak_memory_kb(path, body_file, scratch):
    """Median of GNU time's %M, the peak resident set in KiB."""
    peaks = []
    for _ in range(MEMORY_RUNS):
        report = scratch / "time"
        run(["/usr/bin/time", "-f", "%M", "-o", report, path], stdin=body_file.open("rb"),
            env=cgi_environment())
        peaks.append(int(report.read_text().split()[-1]))
    return sorted(peaks)[len(peaks) // 2]


def verdict(reached):
    return "reached" if reached else "NOT reached"


def floor_of(name):
    return "floor dynamic" if name.endswith("dynamic") else "floor"


def per_update_text(calls):
    return ", ".join(f"{name} {count:g}" for name, count in sorted(calls.items()))


def server_table(bench, programs):
    """Requests per second through each web server, with the no-op CGI
    program as the floor."""
    # Column title and the name in the server's cgi-bin/, per program.
    columns = {
        "no-op static (floor)": ("noop", bench / "noop_cgi"),
        "no-op dynamic (floor)": ("noop-dynamic", bench / "noop_cgi_dynamic"),
        "tintpage static": ("tintpage-static", programs["tintpage static"]),
        "tintpage dynamic": ("tintpage-dynamic", programs["tintpage dynamic"]),
        "Python peer": ("peer", programs["Python peer"]),
    }
    rates = servers.server_rates(dict(columns.values()))
    lines = [
        f"Requests per second through each web server ({servers.CONCURRENCY} at a time, one "
        f"connection each, body `{servers.BODY.decode()}`, median of {servers.ROUNDS} runs of "
        f"{servers.SECONDS_PER_RUN} s). Each ratio is the program's requests per second over "
        "the floor's, so below 1× is slower; static / peer is static tintpage's over the peer's:",
        "",
        "| server | " + " | ".join(columns)
        + " | static / static floor | dynamic / dynamic floor | dynamic / static floor | static / peer |",
        "|---|" + "---|" * (len(columns) + 4),
    ]
    for server, rate in rates.items():
        figures = " | ".join(f"{rate[name]:.0f}" for name, _ in columns.values())
        lines.append(
            f"| {server} | {figures} | {rate['tintpage-static'] / rate['noop']:.2f}× | "
            f"{rate['tintpage-dynamic'] / rate['noop-dynamic']:.2f}× | "
            f"{rate['tintpage-dynamic'] / rate['noop']:.2f}× | "
            f"{rate['tintpage-static'] / rate['peer']:.1f}× |")
    lines.append("")
    target = TARGETS["server floor"]
    for kind, floor in (("static", "noop"), ("dynamic", "noop-dynamic")):
        ratio = rates["lighttpd"][f"tintpage-{kind}"] / rates["lighttpd"][floor]
        lines.append(f"- through lighttpd, {kind} tintpage answers {ratio:.2f}× the requests per "
                     f"second of the no-op program linked {kind}ally "
                     f"(target ≥ {target}×: {verdict(ratio >= target)}).")
    loader = rates["lighttpd"]["noop-dynamic"] / rates["lighttpd"]["noop"]
    lines.append(f"- through lighttpd, the dynamic no-op program answers {loader:.2f}× the "
                 "requests per second of the static one: the dynamic loader's share, the same "
                 "for every program linked that way.")
    return lines


def request_table(bench, programs, scratch):
    """The whole-process cost of each program for each body, with the lines
    on the targets."""
    lines = [
        "| request | " + " | ".join(f"median, {name}" for name in BODIES)
        + f" | peak memory ({list(BODIES)[-1]} body) | vs its floor | vs static tintpage |",
        "|---|" + "---|" * (len(BODIES) + 3),
    ]
    medians, fastest = {}, {}
    for body_name, body in BODIES.items():
        body_file = scratch / f"body-{len(body)}"
        body_file.write_bytes(body)
        check_same_pages(programs, body_file)
        medians[body_name], fastest[body_name] = spawn_times(bench, programs, body_file)
    # The largest body is the worst case for memory.
    peaks = {name: peak_memory_kb(path, body_file, scratch) for name, path in programs.items()}
    for name in programs:
        times = " | ".join(f"{medians[body][name]:.0f} µs" for body in BODIES)
        floor = "Python floor" if name == "Python peer" else floor_of(name)
        vs_floor = " / ".join(f"{medians[body][name] / medians[body][floor]:.2f}×" for body in BODIES)
        vs_static = " / ".join(f"{medians[body][name] / medians[body]['tintpage static']:.1f}×"
                               for body in BODIES)
        lines.append(f"| {name} | {times} | {peaks[name]} KiB | {vs_floor} | {vs_static} |")
    lines.append("")
    target = TARGETS["floor"]
    for body in BODIES:
        figures = medians[body]
        to_floor = {kind: figures[f"tintpage {kind}"] / figures[floor_of(kind)]
                    for kind in ("static", "dynamic")}
        fastest_to_floor = {kind: fastest[body][f"tintpage {kind}"] / fastest[body][floor_of(kind)]
                            for kind in ("static", "dynamic")}
        lines.append(
            f"- {body} body: static tintpage takes {to_floor['static']:.2f}× the static floor "
            f"(target ≤ {target}×: {verdict(to_floor['static'] <= target)}), dynamic tintpage "
            f"{to_floor['dynamic']:.2f}× the dynamic floor (target ≤ {target}×: "
            f"{verdict(to_floor['dynamic'] <= target)}); of the fastest runs, "
            f"{fastest_to_floor['static']:.2f}× and {fastest_to_floor['dynamic']:.2f}×; the Python peer takes "
            f"{figures['Python peer'] / figures['tintpage static']:.1f}× the time of static "
            f"tintpage, its interpreter's start alone {figures['Python floor'] / figures['floor']:.1f}× "
            "the static floor.")
    return lines


def python_duty_times(build):
    """python_duty.py's medians, in a mount namespace with a tmpfs of its
    own on /sys/class (for an ordinary user, in a user namespace too)."""
    namespace = ["unshare", "--mount", "--propagation", "private"]
    if os.geteuid() != 0:
        namespace[1:1] = ["--user", "--map-root-user"]
    environment = dict(os.environ, PYTHONPATH=str(build / "python"), PYTHONDONTWRITEBYTECODE="1")
    out = subprocess.run(
        [*namespace, "sh", "-c", 'mount -t tmpfs pwm-bench /sys/class && exec "$@"', "sh",
         "/usr/bin/python3", HERE / "python_duty.py", "20000", "10"],
        check=True, capture_output=True, text=True, env=environment).stdout
    return json.loads(out)


def python_duty_table(build, object_ns):
    times = python_duty_times(build)
    ratio = times["dutyport"] / times["periphery"]
    return [
        "| duty-cycle update from Python (tmpfs) | time per update |",
        "|---|---|",
        f"| `dutyport.Channel.duty_cycle_ns = v` | {times['dutyport']:.0f} ns |",
        f"| python-periphery `PWM.duty_cycle_ns = v` | {times['periphery']:.0f} ns |",
        f"| C++ `set_duty_cycle` (above) | {object_ns:.0f} ns |",
        f"| ratio, dutyport over python-periphery | **{ratio:.2f}×** "
        f"(target ≤ {TARGETS['python duty']}×: {verdict(ratio <= TARGETS['python duty'])}) |",
        f"| dutyport's cost above the C++ call | {times['dutyport'] - object_ns:.0f} ns |",
    ]


def duty_table(bench, scratch, object_ns, reopen_ns):
    object_calls = syscalls_per_update(bench, "set_duty_cycle", scratch)
    reopen_calls = syscalls_per_update(bench, "open_write_close", scratch)
    ratio = object_ns / reopen_ns
    return [
        "| duty-cycle update (tmpfs) | time per update | system calls per update |",
        "|---|---|---|",
        f"| `set_duty_cycle` | {object_ns:.0f} ns | {sum(object_calls.values()):g} "
        f"({per_update_text(object_calls)}) |",
        f"| open, write, close | {reopen_ns:.0f} ns | {sum(reopen_calls.values()):g} "
        f"({per_update_text(reopen_calls)}) |",
        f"| ratio, `set_duty_cycle` over open, write, close | **{ratio:.2f}×** "
        f"(target ≤ {TARGETS['duty']}×: {verdict(ratio <= TARGETS['duty'])}) | |",
    ]


def write_readme(results):
    text = README.read_text()
    start, end = text.index(RESULTS_START), text.index(RESULTS_END)
    README.write_text(text[: start + len(RESULTS_START)] + "\n\n" + results + "\n\n" + text[end:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--write", action="store_true",
                        help="also write the figures as the results of bench/README.md")
    parser.add_argument("build")
    parser.add_argument("static_tintpage")
    arguments = parser.parse_args()
    build = pathlib.Path(arguments.build).resolve()
    bench = build / "bench"
    lines = [f"Machine: {machine()}; this run on {cores_used()}; "
             f"{datetime.date.today().isoformat()}; load average at the start "
             f"{load_average()} (1 / 5 / 15 min).", ""]

    with tempfile.TemporaryDirectory() as folder:
        scratch = pathlib.Path(folder)
        python_floor = scratch / "python_floor.py"
        # The peer's interpreter, started the same way, with nothing to run.
        peer = HERE / "peer" / "tintpage.py"
        python_floor.write_bytes(peer.read_bytes().split(b"\n", 1)[0] + b"\n")
        python_floor.chmod(0o755)
        programs = {
            "floor": bench / "exec_floor",
            "floor dynamic": bench / "exec_floor_dynamic",
            "tintpage static": pathlib.Path(arguments.static_tintpage).resolve(),
            "tintpage dynamic": build / "cgi" / "tintpage",
            "Python floor": python_floor,
            "Python peer": peer,
        }
        object_ns, reopen_ns = duty_update_times(bench)
        lines += duty_table(bench, scratch, object_ns, reopen_ns)
        lines += ["", *python_duty_table(build, object_ns)]
        lines += ["", *request_table(bench, programs, scratch), ""]
        lines += server_table(bench, programs)
    lines += ["", f"Load average at the end: {load_average()}."]

    results = "\n".join(lines)
    print(results)
    if arguments.write:
        write_readme(results)


if __name__ == "__main__":
    main()
