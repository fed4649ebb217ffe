"""The zwds command: `zwds chart BIRTH --gender GENDER [--lang zh|en] [--json]`."""

from __future__ import annotations

import argparse
import datetime as dt
import json
import os
import sys
from collections.abc import Sequence
from typing import Any

from . import names
from .birth import BirthError, chart_from_moment, lunar_date, parse_birth
from .grid import render_grid
from .summary import chart_summary


class UsageFailure(Exception):
    """A command line that cannot be run; the message is shown on one line."""


class _Parser(argparse.ArgumentParser):
    """An argument parser that reports errors as exceptions rather than usage and exit."""

    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageFailure(message)


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(prog="zwds", description="Zi Wei Dou Shu charts of the traditional school.")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    chart = commands.add_parser("chart", help="draw the natal chart of a birth")
    chart.add_argument("birth",
                       help="local date-time with its UTC offset, e.g. 1990-05-17T14:30+08:00")
    chart.add_argument("--gender", required=True, choices=names.GENDER_KEYS)
    chart.add_argument("--lang", default="zh", choices=("zh", "en"),
                       help="zh: Chinese names (default); en: pinyin keys")
    chart.add_argument("--json", action="store_true", help="print the chart as JSON")
    return parser


def birth_data(moment: dt.datetime, lunar: dict[str, Any] | None) -> dict[str, Any]:
    """The birth as shown in the chart's centre and in its JSON; `lunar` is the lunar date
    ("year", "month", "day", "is_leap") or None where it is not known."""
    return {
        "local_time": moment.isoformat(timespec="minutes" if not moment.second else "seconds"),
        "utc_offset_minutes": moment.utcoffset() // dt.timedelta(minutes=1),
        "lunar_date": lunar,
    }


def chart_document(moment: dt.datetime, gender: str, context: Any = None) -> dict[str, Any]:
    """Birth data and chart summary of a birth moment: what `zwds chart` prints."""
    chart = chart_from_moment(moment, names.GENDER_KEYS.index(gender), context)
    return {
        "birth": birth_data(moment, lunar_date(moment)),
        "chart": chart_summary(chart, context),
    }


def run_chart(args: argparse.Namespace) -> str:
    document = chart_document(parse_birth(args.birth), args.gender)
    if args.json:
        return json.dumps(document, ensure_ascii=False, indent=2)
    return render_grid(document, args.lang)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; errors of the user's making print one line and return 2."""
    try:
        args = build_parser().parse_args(argv)
        output = run_chart(args)
    except (UsageFailure, BirthError) as error:
        print(f"zwds: error: {error}", file=sys.stderr)
        return 2
    try:
        print(output, flush=True)
    except BrokenPipeError:
        # The reader (e.g. `| head`) has gone: say nothing more, and keep Python's exit-time
        # flush of stdout from failing again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    return 0
