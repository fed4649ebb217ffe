"""`zwds flow`: the horoscope of a moment for a birth, layer by layer."""

from __future__ import annotations

import sys

from .common import chart_of, coloured, drawing, horoscope_of

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse


def run(args: argparse.Namespace) -> str | bytes:
    chart = chart_of(args)
    horoscope, depth = horoscope_of(chart, args.at, args.tz)
    if args.format == "grid":
        from ..draw.flowgrid import flow_grids

        return flow_grids(chart, horoscope, depth, args.lang, coloured(args, sys.stdout))
    if args.format == "text":
        return horoscope.to_text(args.lang)
    if args.format == "json":
        return horoscope.to_json(args.lang)
    return drawing(chart, horoscope, depth, args)  # a picture: the chart with the overlay
