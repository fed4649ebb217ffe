"""`zwds chart`: the natal chart of a birth, with a horoscope overlaid when asked."""

from __future__ import annotations

from .common import chart_of, drawing, horoscope_of

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse


def run(args: argparse.Namespace) -> str | bytes:
    chart = chart_of(args)
    horoscope, depth = horoscope_of(chart, args.at, args.tz) if args.at else (None, 0)
    return drawing(chart, horoscope, depth, args)
