"""Benchmarks of zwds.batch and zwds.dask: charts per second, thread scaling, cluster overhead,
peak memory.

Run from the repository root after installing the project with the batch and dask extras:
    .venv/bin/python bench/batch_bench.py [throughput] [dask] [memory]
"""

from __future__ import annotations

import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

import numpy as np

import zwds
import zwds.batch


def births(rows: int, seed: int = 1) -> tuple[np.ndarray, np.ndarray]:
    """Random UTC instants 1900-2100 and genders."""
    rng = np.random.default_rng(seed)
    start = np.datetime64("1900-01-01", "s").astype(np.int64)
    end = np.datetime64("2100-01-01", "s").astype(np.int64)
    times = rng.integers(start, end, size=rows).view("datetime64[s]")
    return times, rng.integers(0, 2, size=rows, dtype=np.uint8)


def warm(times: np.ndarray, genders: np.ndarray) -> None:
    """Computes every calendar year the births touch and the default context, once."""
    zwds.batch.charts(times, genders, tz=480, columns=[])


def timed(call, repeat: int) -> tuple[float, float]:
    """Median wall seconds and median process CPU seconds (all threads) of a call."""
    walls, cpus = [], []
    for _ in range(repeat):
        wall, cpu = time.perf_counter(), time.process_time()
        call()
        walls.append(time.perf_counter() - wall)
        cpus.append(time.process_time() - cpu)
    return statistics.median(walls), statistics.median(cpus)


def throughput(rows: int, repeat: int) -> None:
    times, genders = births(rows)
    warm(times, genders)
    print(f"natal charts, all {len(zwds.batch.column_names())} columns, {rows:,} births, "
          f"median of {repeat}; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print("  (charts per CPU second: the batch's CPU time over all its threads)")
    wall_rate = {}
    for threads in (1, 2):
        wall, cpu = timed(lambda: zwds.batch.charts(times, genders, tz=480, threads=threads),
                          repeat)
        wall_rate[threads] = rows / wall
        print(f"  threads={threads}: wall {wall * 1e3:8.1f} ms  {rows / wall:10,.0f} charts/s   "
              f"CPU {cpu * 1e3:8.1f} ms  {rows / cpu:10,.0f} charts per CPU second")
    print(f"  two threads / one thread (wall): {wall_rate[2] / wall_rate[1]:.2f}x")
    wall, cpu = timed(lambda: zwds.batch.charts(
        times, genders, tz=480, threads=1, columns=["ziwei"]), repeat)
    print(f"  threads=1, one star column: {rows / wall:10,.0f} charts/s, "
          f"{rows / cpu:10,.0f} per CPU second")
    words = ["male" if code == 0 else "female" for code in genders]
    wall, cpu = timed(lambda: zwds.batch.charts(times, words, tz=480, threads=1), repeat)
    print(f"  threads=1, genders as a list of words: {rows / cpu:10,.0f} per CPU second")


def dask_run(rows: int) -> None:
    import dask.dataframe as dd
    import pandas as pd
    from dask.distributed import Client, LocalCluster

    import zwds.dask

    times, genders = births(rows)
    frame = pd.DataFrame({"born": times, "gender": genders})
    warm(times, genders)
    start = time.perf_counter()
    zwds.batch.charts(times, genders, threads=2).to_pandas(types_mapper=pd.ArrowDtype)
    in_process = time.perf_counter() - start
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True) as cluster, \
            Client(cluster) as client:
        ddf = dd.from_pandas(frame, npartitions=8)
        # First run: workers import zwds, compose their context and compute calendar years.
        start = time.perf_counter()
        first = zwds.dask.charts(ddf, "born", "gender", threads=1).compute()
        cold = time.perf_counter() - start
        start = time.perf_counter()
        zwds.dask.charts(ddf, "born", "gender", threads=1).compute()
        warm_run = time.perf_counter() - start
        workers = len(client.scheduler_info()["workers"])
    print(f"dask LocalCluster, {workers} worker processes x 1 thread, {rows:,} births, "
          f"8 partitions, all columns, result gathered as pandas ({len(first):,} rows)")
    print(f"  in-process batch (2 threads, to pandas): {in_process:6.2f} s")
    print(f"  cluster, first run:  {cold:6.2f} s   overhead {cold - in_process:+.2f} s")
    print(f"  cluster, second run: {warm_run:6.2f} s   overhead {warm_run - in_process:+.2f} s")


MEMORY_CHILD = """
import resource, sys, numpy as np
sys.path.insert(0, {bench!r})
import zwds.batch
from batch_bench import births, warm

def rss():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024

rows = {rows}
times, genders = births(rows)
warm(times[:200000], genders[:200000])
# The resident size before the run (interpreter, context, calendar years, the input births)
# and the process's peak, which must come from the run: the peak before it stays below.
base = rss()
before_peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
table = zwds.batch.charts(times, genders, tz={tz})
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(base, before_peak, peak, table.nbytes, table.num_columns)
"""


def memory(rows: int) -> None:
    import pathlib

    bench = str(pathlib.Path(__file__).resolve().parent)
    for tz, what in ((None, "UTC instants read in UTC"),
                     (480, "wall-clock readings at UTC+08:00")):
        code = MEMORY_CHILD.format(bench=bench, rows=rows, tz=tz)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             check=True)
        memory_report(rows, what, *(int(v) for v in out.stdout.split()))


def memory_report(rows: int, what: str, base: int, before_peak: int, peak: int, output: int,
                  columns: int) -> None:
    mb = 1024 * 1024
    print(f"peak memory, {rows:,} births ({what}), all {columns} columns (a fresh process)")
    print(f"  resident before the run: {base / mb:8.0f} MB (peak so far {before_peak / mb:.0f} MB)"
          f"  peak: {peak / mb:8.0f} MB  output table: {output / mb:8.0f} MB")
    print(f"  peak - before - output: {(peak - base - output) / mb:8.1f} MB")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("names", nargs="*", default=["throughput", "dask", "memory"])
    parser.add_argument("--rows", type=int, default=1_000_000, help="births for throughput")
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--dask-rows", type=int, default=1_000_000)
    parser.add_argument("--memory-rows", type=int, default=10_000_000)
    args = parser.parse_args()
    if "throughput" in args.names:
        throughput(args.rows, args.repeat)
    if "dask" in args.names:
        dask_run(args.dask_rows)
    if "memory" in args.names:
        memory(args.memory_rows)


if __name__ == "__main__":
    main()
