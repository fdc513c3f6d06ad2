# SPDX-License-Identifier: MIT
"""Requests per second of CGI programs through each web server that
scripts/serve runs, all programs of one server side by side in one run.

Each server is started with scripts/serve on a free loopback port; the
programs are copied into its cgi-bin/ and take turns, in a fresh random
order each round, under ab (a fixed time of posts at a fixed concurrency,
one connection per request). Every answer must be a 2xx of the same length,
and the pages are checked once against each other beforehand.
"""
import pathlib
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parent.parent
SERVERS = ("busybox", "lighttpd", "apache", "nginx")
ROUNDS = 5
SECONDS_PER_RUN = 2
CONCURRENCY = 8
BODY = b"color=teal"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Served:
    """scripts/serve running one server, stopped on leaving."""

    def __init__(self, server, folder):
        self.port = free_port()
        self.folder = folder
        self.process = subprocess.Popen(
            [ROOT / "scripts" / "serve", "--server", server, "--port", str(self.port),
             "--dir", folder], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, text=True)
        self.log = []
        for line in self.process.stdout:
            self.log.append(line)
            if line.startswith("serving http://"):
                return
        self.process.wait()
        raise SystemExit(f"scripts/serve did not start {server}:\n" + "".join(self.log))

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/cgi-bin/{name}"

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.process.send_signal(signal.SIGTERM)
        self.process.communicate(timeout=60)


def post(url):
    request = urllib.request.Request(url, data=BODY, method="POST")
    with urllib.request.urlopen(request, timeout=30) as answer:
        return answer.read()


def check_pages(served, names):
    pages = {name: post(served.url(name)) for name in names}
    if any(page != b"" for name, page in pages.items() if name.startswith("noop")):
        raise SystemExit("a no-op program answered a page")
    if len({page for name, page in pages.items() if not name.startswith("noop")}) != 1:
        raise SystemExit("the programs do not answer the same page through the server")


def requests_per_second(url, body_file):
    out = subprocess.run(
        ["ab", "-q", "-t", str(SECONDS_PER_RUN), "-n", "10000000", "-c", str(CONCURRENCY),
         "-p", body_file, "-T", "application/x-www-form-urlencoded", url],
        check=True, capture_output=True, text=True).stdout
    failed = int(re.search(r"^Failed requests:\s+(\d+)", out, re.M).group(1))
    if failed or re.search(r"^Non-2xx responses:", out, re.M):
        raise SystemExit(f"failed answers from {url}:\n{out}")
    return float(re.search(r"^Requests per second:\s+([\d.]+)", out, re.M).group(1))


def server_rates(programs):
    """programs: name to executable, noop first. Gives server to name to
    the median requests per second of ROUNDS runs."""
    shuffler = random.Random(1)
    rates = {}
    with tempfile.TemporaryDirectory() as scratch:
        # As root, Apache and nginx run the programs as www-data, which must reach them.
        pathlib.Path(scratch).chmod(0o755)
        body_file = pathlib.Path(scratch) / "body"
        body_file.write_bytes(BODY)
        for server in SERVERS:
            folder = pathlib.Path(scratch) / server
            with Served(server, folder) as served:
                for name, path in programs.items():
                    shutil.copy(path, folder / "www" / "cgi-bin" / name)
                check_pages(served, programs)
                runs = {name: [] for name in programs}
                for _ in range(ROUNDS):
                    order = list(programs)
                    shuffler.shuffle(order)
                    for name in order:
                        runs[name].append(requests_per_second(served.url(name), body_file))
            rates[server] = {name: sorted(r)[len(r) // 2] for name, r in runs.items()}
    return rates
