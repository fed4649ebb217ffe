"""From a click on a horoscope stepper to the redrawn chart, measured in the browser: the page
marks the click (performance.now() in the click's handler) and measures to the first frame
after the new picture is in place (a `zwds-step` entry of the Performance API). A real
`zwds serve` on loopback and headless Chromium through Selenium, as in the page's tests.

    python bench/web_bench.py                 # 60 steps of each kind below
    python bench/web_bench.py --steps 200

Two kinds of steps: one level stepped on and on (15 years, then 15 months, days, hours: what
an astrologer does, and what the page asks for ahead of the click), and the levels in turn
(year, month, day, hour, year ...: each click a step the page did not ask for ahead). Each
step waits for the one before to be drawn. The browser, the server and this script share the
machine's cores (and other people's work): compare figures only within one run, and give the
load (printed) beside them.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "python"))

from browser import open_page, redrawn, start_browser  # noqa: E402
from serving import running_server  # noqa: E402

LEVELS = ("year", "month", "day", "hour")
SAMPLE = "birth=1990-05-17T14:30%2B08:00&gender=female&at=2026"


def _click(driver, selector: str) -> float:
    """Clicks and waits for the drawing; the page's measure of that click, in ms."""
    before = int(driver.execute_script("return document.getElementById('chart').dataset.drawn"))
    driver.find_element("css selector", selector).click()
    redrawn(driver, before)
    return driver.execute_script("""return new Promise((done) => requestAnimationFrame(() =>
        setTimeout(() => done(performance.getEntriesByName('zwds-step').at(-1).duration), 0)))""")


def steps(driver, count: int, in_turn: bool) -> list[float]:
    """Clicks `count` forward steppers, the levels in turn or each on and on; the page's
    measures of them, in ms."""
    run = max(1, count // len(LEVELS))
    times = []
    for n in range(count):
        level = LEVELS[n % len(LEVELS)] if in_turn else LEVELS[(n // run) % len(LEVELS)]
        if not in_turn and n % run == 0:
            _click(driver, f".level[data-level={level}] .level-name")
        times.append(_click(driver, f".level[data-level={level}] .step.forward"))
    return times


def _summary(times: list[float]) -> str:
    times = sorted(times)
    p90 = times[int(0.9 * (len(times) - 1))]
    return (f"median {statistics.median(times):.1f} ms, p90 {p90:.1f} ms, max {times[-1]:.1f} ms "
            f"({len(times)} steps)")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--steps", type=int, default=60)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as folder:
        data = pathlib.Path(folder) / "data"
        with running_server(data) as url:
            driver = start_browser(pathlib.Path(folder))
            try:
                open_page(driver, f"{url}/?{SAMPLE}")
                steps(driver, 8, True)  # warm: modules, the names, the server's caches
                on = steps(driver, args.steps, False)
                in_turn = steps(driver, args.steps, True)
            finally:
                driver.quit()
    load = " ".join(f"{v:.2f}" for v in os.getloadavg())
    print("click to redrawn chart (the frame after the new picture, painted):")
    print(f"  one level on and on:  {_summary(on)}")
    print(f"  the levels in turn:   {_summary(in_turn)}")
    print(f"load average {load} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
