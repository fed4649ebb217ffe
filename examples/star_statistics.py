"""Where do the fourteen major stars fall? Every double hour from 1900 to 2100, charted at once.

For each day of 1900-2100 and each of its twelve double hours (China Standard Time, at the
middle of the double hour) this draws the natal chart of a man and of a woman born then, about
876,000 charts per gender, and counts in which of the twelve palaces each major star stands.
The counts go to a table on standard output and a heat map (PNG).

    .venv/bin/python examples/star_statistics.py [--out docs/star_statistics.png] [--years 1900 2100]

Needs the batch extra and matplotlib.
"""

from __future__ import annotations

import argparse
import pathlib
import time

import numpy as np

import zwds
import zwds.batch
from zwds.model import names

MAJOR_STARS = ("ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin",
               "tanlang", "jumen", "tianxiang", "tianliang", "qisha", "pojun")


def double_hours(first_year: int, last_year: int) -> np.ndarray:
    """Local times (China Standard Time) at the middle of every double hour of the years."""
    days = np.arange(np.datetime64(f"{first_year}-01-01"), np.datetime64(f"{last_year + 1}-01-01"))
    # zi is 23:00-01:00, so its middle is midnight; chou's is 02:00, and so on every two hours.
    hours = np.arange(0, 24, 2).astype("timedelta64[h]")
    return (days.astype("datetime64[h]")[:, None] + hours[None, :]).ravel()


def palace_counts(table, stars: tuple[str, ...]) -> np.ndarray:
    """counts[star, palace]: how many charts have the star in palace k (0 = life palace).

    Palace k stands k branches back from the life palace (siblings one branch before life)."""
    life = table.column("life_palace").to_numpy().astype(np.int16)
    counts = np.zeros((len(stars), 12), dtype=np.int64)
    for row, star in enumerate(stars):
        palace = (life - table.column(star).to_numpy().astype(np.int16)) % 12
        counts[row] = np.bincount(palace, minlength=12)
    return counts


def plot(counts: dict[str, np.ndarray], stars: tuple[str, ...], out: pathlib.Path,
         title: str) -> None:
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, axes = plt.subplots(1, len(counts), figsize=(7 * len(counts), 6.2),
                                constrained_layout=True)
    # Every palace holds close to 1/12 of the charts; the map shows the departure from that
    # share in per mille of the charts, on one symmetric scale for both genders.
    deviation = {gender: (table / table.sum(axis=1, keepdims=True) - 1 / 12) * 1000
                 for gender, table in counts.items()}
    limit = max(float(np.abs(d).max()) for d in deviation.values())
    for ax, (gender, share) in zip(np.atleast_1d(axes), deviation.items()):
        image = ax.imshow(share, cmap="RdBu_r", vmin=-limit, vmax=limit, aspect="auto")
        ax.set_xticks(range(12), names.PALACE_KEYS, rotation=60, ha="right")
        ax.set_yticks(range(len(stars)), stars)
        ax.set_title(f"{gender}: share of charts minus 1/12, per mille")
        for (i, j), value in np.ndenumerate(share):
            ax.text(j, i, f"{value:+.2f}", ha="center", va="center", fontsize=6)
        figure.colorbar(image, ax=ax, shrink=0.8)
    figure.suptitle(title)
    figure.savefig(out, dpi=110)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("star_statistics.png"))
    parser.add_argument("--years", type=int, nargs=2, default=(1900, 2100),
                        metavar=("FIRST", "LAST"))
    args = parser.parse_args()

    births = double_hours(*args.years)
    context = zwds.default_context()
    counts = {}
    started = time.perf_counter()
    for gender in names.GENDER_KEYS:
        table = zwds.batch.charts(births, gender, tz=480, context=context,
                                  columns=["life_palace", *MAJOR_STARS])
        failed = table.column("error").null_count != len(births)
        if failed:
            raise SystemExit(f"some births could not be charted: {table.column('error').unique()}")
        counts[gender] = palace_counts(table, MAJOR_STARS)
    elapsed = time.perf_counter() - started
    print(f"{len(births):,} double hours {args.years[0]}-{args.years[1]}, "
          f"{2 * len(births):,} charts in {elapsed:.1f} s")
    header = "".join(f"{key[:7]:>8}" for key in names.PALACE_KEYS)
    for gender, table in counts.items():
        print(f"\n{gender}: charts per palace\n{'star':<10}{header}")
        for star, row in zip(MAJOR_STARS, table):
            print(f"{star:<10}" + "".join(f"{value:>8}" for value in row))
    plot(counts, MAJOR_STARS, args.out,
         f"Major stars by palace, every double hour {args.years[0]}-{args.years[1]} "
         f"({len(births):,} births per gender, China Standard Time)")
    print(f"\nplot: {args.out}")


if __name__ == "__main__":
    main()
