"""Benchmarks of zwds.search over 1900-2100: median time per search and searches per second.

Run from the repository root after installing the project:
    .venv/bin/python bench/search_bench.py

The calendar facts of 1900-2100 (lunar months and jie) are gathered once per process and clock;
the first line measures that step on its own, the others search with the facts in hand.
"""

from __future__ import annotations

import importlib
import itertools
import statistics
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


def main() -> None:
    # The calendar facts: gathered cold once (the calendar's own year cache filled too), then
    # again with the calendar's years cached.
    start = time.perf_counter()
    zwds.search("life=zi").count()
    report("first search of a process (calendar facts, 1900-2100)", time.perf_counter() - start)

    def facts_again() -> None:
        search_module._search_calendars.clear()
        zwds.search("life=zi").count()

    report("calendar facts 1900-2100, calendar years cached", measure(facts_again, 5))
    zwds.search("life=zi").count()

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
