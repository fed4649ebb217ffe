"""Chart requests per second and latency of `zwds serve` on loopback, with one and with two
worker processes: a bounded load (a fixed number of requests over a fixed number of
connections, each a thread with its own keep-alive httpx client), then the server is stopped.

    python bench/serve_bench.py                      # 4000 requests, 8 connections, 1 and 2 workers
    python bench/serve_bench.py --requests 2000 --connections 4 --workers 2

Every request asks /api/chart for a different birth (a fixed pseudo-random list: the same in
every run), so no cache of the server's helps. The load generator runs on the same machine
and takes CPU time from the server: compare figures only within one run.
"""

from __future__ import annotations

import argparse
import os
import random
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import httpx



def _free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def _births(count: int) -> list[dict[str, str]]:
    draw = random.Random(20260317)
    births = []
    for _ in range(count):
        year, month, day = draw.randint(1930, 2020), draw.randint(1, 12), draw.randint(1, 28)
        hour, minute = draw.randint(0, 23), draw.randint(0, 59)
        births.append({"birth": f"{year:04d}-{month:02d}-{day:02d}T{hour:02d}:{minute:02d}"
                                "+08:00", "gender": draw.choice(("male", "female"))})
    return births


def _start(workers: int, data: str) -> tuple[subprocess.Popen, str]:
    port = _free_port()
    env = dict(os.environ)  # the installed package, as the benchmark's own interpreter has it
    process = subprocess.Popen(
        [sys.executable, "-m", "zwds", "serve", "--port", str(port), "--workers",
         str(workers), "--data", data, "--log-level", "warning"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url = f"http://127.0.0.1:{port}"
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        try:
            if httpx.get(url + "/api/health", timeout=1).status_code == 200:
                return process, url
        except httpx.TransportError:
            time.sleep(0.1)
    process.kill()
    raise SystemExit("the server did not start")


def _load(url: str, births: list[dict[str, str]], connections: int) -> tuple[float, list[float]]:
    """Sends every request once, `connections` at a time; (seconds, latencies in seconds)."""
    latencies: list[float] = []
    failures: list[int] = []
    lock = threading.Lock()
    shares = [births[n::connections] for n in range(connections)]

    def worker(share: list[dict[str, str]]) -> None:
        with httpx.Client(base_url=url, timeout=30) as client:
            client.get("/api/health")
            mine = []
            for params in share:
                began = time.perf_counter()
                answer = client.get("/api/chart", params=params)
                mine.append(time.perf_counter() - began)
                if answer.status_code != 200:
                    failures.append(answer.status_code)
            with lock:
                latencies.extend(mine)

    threads = [threading.Thread(target=worker, args=(share,)) for share in shares]
    began = time.perf_counter()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    elapsed = time.perf_counter() - began
    if failures:
        raise SystemExit(f"{len(failures)} requests failed (statuses {set(failures)})")
    return elapsed, latencies


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--requests", type=int, default=4000)
    parser.add_argument("--connections", type=int, default=8)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2])
    args = parser.parse_args()
    births = _births(args.requests)
    print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} "
          f"{os.getloadavg()[2]:.2f} (1, 5, 15 min); {os.cpu_count()} cores")
    print(f"{'workers':>7} {'requests':>8} {'conns':>5} {'req/s':>8} {'p50 ms':>7} "
          f"{'p99 ms':>7}")
    with tempfile.TemporaryDirectory() as data:
        for workers in args.workers:
            process, url = _start(workers, data)
            try:
                _load(url, births[:200], args.connections)  # warm every worker
                elapsed, latencies = _load(url, births, args.connections)
            finally:
                process.send_signal(signal.SIGINT)
                process.wait(30)
            latencies.sort()
            p50 = statistics.median(latencies) * 1000
            p99 = latencies[int(len(latencies) * 0.99) - 1] * 1000
            print(f"{workers:>7} {len(latencies):>8} {args.connections:>5} "
                  f"{len(latencies) / elapsed:>8.0f} {p50:>7.2f} {p99:>7.2f}")


if __name__ == "__main__":
    main()
