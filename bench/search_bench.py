"""Benchmarks of zwds.search over 1900-2100: median time per search and searches per second.

Run from the repository root after installing the project:
    .venv/bin/python bench/search_bench.py

The calendar facts of 1900-2100 (lunar months and jie) are gathered once per process and clock,
or read from the cache folder when an earlier process stored them. The first lines measure
that step in new processes (with and without a stored entry, and the whole `zwds search`
command) and within this one; the others search with the facts in hand. Every process uses a
temporary cache folder, never the user's.
"""

from __future__ import annotations

import importlib
import itertools
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import zwds

search_module = importlib.import_module("zwds.search")


def measure(call, repeat: int) -> float:
    """Median seconds per call over `repeat` calls."""
    samples = []
    for _ in range(repeat):
        start = time.perf_counter_ns()
        call()
        samples.append((time.perf_counter_ns() - start) / 1e9)
    return statistics.median(samples)


def report(name: str, seconds: float, note: str = "") -> None:
    print(f"{name:58s} {seconds * 1e3:9.3f} ms {1 / seconds:10,.1f} /s  {note}")


FIRST_SEARCH = ("import time, zwds; start = time.perf_counter(); zwds.search('life=zi').count(); "
                "print(time.perf_counter() - start)")
COMMAND = [str(pathlib.Path(sys.executable).with_name("zwds")), "search", "ziwei@wu",
           "wenchang@life", "--json"]


def forget_facts(cache: pathlib.Path) -> None:
    """Removes the stored calendar facts from a cache folder."""
    for entry in (cache / "vorlix-ziwei").glob("searchcal-*.bin"):
        entry.unlink()


def first_searches(cache: pathlib.Path) -> None:
    """The first search of new processes, and the whole command, with and without the calendar
    facts stored in the cache folder (the compiled profile stored in both cases)."""
    env = dict(os.environ, XDG_CACHE_HOME=str(cache))

    def first_search() -> float:
        done = subprocess.run([sys.executable, "-c", FIRST_SEARCH], env=env, check=True,
                              capture_output=True, text=True)
        return float(done.stdout)

    def command() -> float:
        start = time.perf_counter()
        subprocess.run(COMMAND, env=env, check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    first_search()
    samples = []
    for _ in range(3):
        forget_facts(cache)
        samples.append(first_search())
    report("first search of a process, no stored calendar facts", statistics.median(samples))
    report("first search of a process, calendar facts read from the cache",
           statistics.median(first_search() for _ in range(5)))
    samples = []
    for _ in range(3):
        forget_facts(cache)
        samples.append(command())
    report("`zwds search ziwei@wu wenchang@life --json`, no stored facts",
           statistics.median(samples), "whole process")
    report("`zwds search ziwei@wu wenchang@life --json`, facts cached",
           statistics.median(command() for _ in range(5)), "whole process")


def main() -> None:
    with tempfile.TemporaryDirectory() as folder:
        cache = pathlib.Path(folder)
        first_searches(cache)
        os.environ["XDG_CACHE_HOME"] = folder

        # The calendar facts in this process: gathered cold once (the calendar's own year cache
        # filled too) and stored, then again with the calendar's years cached, then read from
        # the cache folder; each time with the packed days and a count of life=zi.
        forget_facts(cache)
        start = time.perf_counter()
        zwds.search("life=zi").count()
        report("first search in this process: calendar facts built and stored",
               time.perf_counter() - start)

        def facts_again() -> None:
            search_module._search_calendars.clear()
            zwds.search("life=zi").count()

        os.environ["ZWDS_NO_CACHE"] = "1"
        report("calendar facts 1898-2102 built again, the calendar's years cached",
               measure(facts_again, 5))
        del os.environ["ZWDS_NO_CACHE"]
        report("calendar facts 1898-2102 read from the cache folder", measure(facts_again, 5))
        zwds.search("life=zi").count()
        search_cases()


def search_cases() -> None:
    cases = [
        ("two features: ziwei@yin, tianfu@yin, bureau=wood3, lu=taiyang",
         ("ziwei@yin", "tianfu@yin", "bureau=wood3", "lu=taiyang")),
        ("two features: ziwei@wu, wenchang@life", ("ziwei@wu", "wenchang@life")),
        ("two features: life=zi, ji=wenqu", ("life=zi", "ji=wenqu")),
        ("pillars: geng-wu,xin-si,ren-wu,ding-wei", ("pillars=geng-wu,xin-si,ren-wu,ding-wei",)),
    ]
    for name, criteria in cases:
        found = zwds.search(*criteria)
        runs = len(list(found))
        report(name + " (all runs)", measure(lambda: list(zwds.search(*criteria)), 9),
               f"{runs} runs")

    loose = ("ziwei@zi",)
    report("one loose feature ziwei@zi: first 1,000 runs",
           measure(lambda: list(itertools.islice(zwds.search(*loose), 1000)), 9))
    total = zwds.search(*loose).count()
    report("one loose feature ziwei@zi: count", measure(lambda: zwds.search(*loose).count(), 9),
           f"{total} runs")
    report("one loose feature ziwei@zi, both genders: count",
           measure(lambda: zwds.search(*loose, gender=None).count(), 9))
    report("one loose feature ziwei@zi: all runs as Run objects",
           measure(lambda: list(zwds.search(*loose)), 3))


if __name__ == "__main__":
    main()
