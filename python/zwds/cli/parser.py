"""The zwds command line's parser (argparse): every command with its arguments, help and
examples. A run whose command line the command reads directly (cli.quick_arguments) does not
import it.
"""

from __future__ import annotations

import argparse
from collections.abc import Sequence
from typing import Any

from .common import (
    COLOURS, FORMATS, GENDERS, LANG_ALIASES, LANGS, LAYOUTS, PROGRAM, SCHOOLS, SOLAR_TIMES,
    UsageFailure, terminal_columns,
)


class _Formatter(argparse.RawDescriptionHelpFormatter):
    """Help text with the examples of an epilog kept as written, as wide as the terminal."""

    def __init__(self, prog: str, indent_increment: int = 2, max_help_position: int = 24,
                 width: int | None = None) -> None:
        super().__init__(prog, indent_increment, max_help_position,
                         terminal_columns() - 2 if width is None else width)


class _Parser(argparse.ArgumentParser):
    """An argument parser that reports errors as exceptions rather than usage and exit, and
    keeps the examples of its epilog as written."""

    def __init__(self, *args: Any, **kwargs: Any) -> None:
        kwargs.setdefault("formatter_class", _Formatter)
        super().__init__(*args, **kwargs)

    def error(self, message: str) -> None:  # type: ignore[override]
        raise UsageFailure(message)


def version() -> str:
    """The installed version of the package that carries the command."""
    from importlib import metadata

    try:
        return metadata.version("vorlix-ziwei")
    except metadata.PackageNotFoundError:
        return "unknown"


class _Version(argparse.Action):
    """--version, looking the version up only when asked (the package metadata is slow to
    read, and every run would pay for it)."""

    def __call__(self, parser: argparse.ArgumentParser, *_: Any) -> None:
        print(f"{PROGRAM} {version()}")
        raise SystemExit(0)


def _examples(*lines: str) -> str:
    return "example:\n" + "\n".join(f"  {line}" for line in lines)


def _lang(text: str) -> str:
    """A language of the names table; "zh" stays accepted for Simplified Chinese."""
    text = LANG_ALIASES.get(text, text)
    if text not in LANGS:
        raise argparse.ArgumentTypeError(
            f"invalid choice: '{text}' (choose from {', '.join(LANGS)})")
    return text


# The --lang help of every subcommand.
LANG_HELP = f"names in {LANGS[0]} (default), {', '.join(LANGS[1:-1])} or {LANGS[-1]}"


def _add_birth(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("birth", metavar="BIRTH",
                        help="local date-time of the birth, with its UTC offset "
                             "(1990-05-17T14:30+08:00) or with --tz")
    parser.add_argument("--gender", required=True, choices=GENDERS)
    _add_chart_options(parser)


def _add_chart_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--tz", metavar="ZONE",
                        help="time zone of a birth given without offset: an IANA name "
                             "(Asia/Shanghai) or an offset (+08:00)")
    parser.add_argument("--longitude", type=float, metavar="DEG",
                        help="longitude of the birth place in degrees east, for --solar-time")
    parser.add_argument("--place", metavar="CITY",
                        help="birth place: a city in English, pinyin or Chinese (Chengdu, "
                             "成都, 'Springfield, US') or its GeoNames id; gives the zone and "
                             "the longitude")
    parser.add_argument("--solar-time", choices=SOLAR_TIMES, default="zone",
                        help="read the chart in the zone's time (default), or in local mean "
                             "or apparent (true) solar time at --longitude")
    _add_school(parser)
    parser.add_argument("--option", action="append", default=[],
                        metavar="COMPONENT[.STAR]=OPTION",
                        help="choose a rule option of the school's profile for a component "
                             "or one star, e.g. placement.tiankui=option2 (repeatable)")
    parser.add_argument("--setting", action="append", default=[], metavar="NAME=VALUE",
                        help="a chart setting (see the guide's Schools and settings), e.g. "
                             "astro_type=earth, day_divide=current, age_divide=birthday; "
                             "tables as mutagens=庚:taiyang,wuqu,tiantong,taiyin or "
                             "brightness=ziwei:陷,陷,平,旺,庙,庙,庙,得,得,利,不,平 (levels from "
                             "寅; repeatable)")


def _add_school(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--school", choices=SCHOOLS, default="default",
                        help="the school whose rules draw the chart: default (the "
                             "traditional school) or zhongzhou (中州派)")


def _add_output(parser: argparse.ArgumentParser, formats: Sequence[str]) -> None:
    parser.add_argument("--lang", type=_lang, default="zh-Hans", metavar="LANG", help=LANG_HELP)
    parser.add_argument("--format", choices=formats, default="grid",
                        help="grid (default): the chart as a terminal grid; " + ", ".join(
                            formats[1:]))
    parser.add_argument("--output", "-o", metavar="FILE",
                        help="write to FILE instead of standard output")
    parser.add_argument("--layout", choices=LAYOUTS, default="auto",
                        help="grid layout: compact fits 80 columns, full needs 117; auto "
                             "chooses from the terminal's width")
    parser.add_argument("--color", choices=COLOURS, default="auto",
                        help="colour the grid: auto (on a terminal, unless NO_COLOR is set)")


def _chart_arguments(chart: argparse.ArgumentParser) -> None:
    _add_birth(chart)
    chart.add_argument("--at", metavar="MOMENT",
                       help="overlay the horoscope of a moment: 2026, 2026-03, 2026-03-10 or "
                            "2026-03-10T14:00 (in the birth's zone unless it has an offset)")
    chart.add_argument("--json", action="store_true", help=argparse.SUPPRESS)
    _add_output(chart, FORMATS)


def _flow_arguments(flow: argparse.ArgumentParser) -> None:
    _add_birth(flow)
    flow.add_argument("--at", required=True, metavar="MOMENT",
                      help="2026, 2026-03, 2026-03-10 or 2026-03-10T14:00")
    _add_output(flow, ("grid", "text", "json", "svg", "png"))


def _calendar_arguments(calendar: argparse.ArgumentParser) -> None:
    calendar.add_argument("date", metavar="DATE",
                          help="a date (2026-03-10) or date-time (2026-03-10T14:00[+08:00])")
    calendar.add_argument("--tz", metavar="ZONE", help="zone of the date and of the solar "
                          "term instants (default: the date's offset, else +08:00)")
    calendar.add_argument("--lang", type=_lang, default="zh-Hans", metavar="LANG",
                          help=LANG_HELP)


def _search_arguments(search: argparse.ArgumentParser) -> None:
    search.add_argument("criteria", nargs="+", metavar="CRITERION")
    search.add_argument("--from", dest="start", metavar="WHEN",
                        help="start of the span: a year, date or date-time (default 1900)")
    search.add_argument("--to", dest="end", metavar="WHEN",
                        help="end of the span: a year (included) or a date or date-time "
                             "(excluded); default 2100")
    search.add_argument("--gender", choices=(*GENDERS, "both"), default="both")
    search.add_argument("--tz", metavar="ZONE", default="+08:00",
                        help="zone of the span and of the times shown (default +08:00)")
    search.add_argument("--longitude", type=float, metavar="DEG",
                        help="longitude of the birth place in degrees east, for --solar-time")
    search.add_argument("--solar-time", choices=("zone", "mean", "apparent"), default="zone")
    search.add_argument("--limit", type=int, default=50, metavar="N",
                        help="print at most N runs (default 50)")
    search.add_argument("--count", action="store_true", help="print only how many runs")
    search.add_argument("--json", action="store_true", help="one JSON object per run")
    search.add_argument("--lang", type=_lang, default="zh-Hans", metavar="LANG",
                        help=LANG_HELP)
    _add_school(search)


def _cast_arguments(cast: argparse.ArgumentParser) -> None:
    cast.add_argument("text", nargs="?", metavar="TEXT", help="a text of digits to cast from")
    cast.add_argument("--number", type=int, metavar="N", help="a casting number 0..259199")
    cast.add_argument("--random", action="store_true", help="cast at random")
    cast.add_argument("--gender", required=True, choices=GENDERS)
    _add_school(cast)
    _add_output(cast, FORMATS)


def _serve_arguments(serve: argparse.ArgumentParser) -> None:
    serve.add_argument("--host", default="127.0.0.1",
                       help="address to bind (default 127.0.0.1; any other needs --token)")
    serve.add_argument("--port", type=int, default=8000, help="port (default 8000; 0: any "
                       "free port, printed at start)")
    serve.add_argument("--workers", type=int, default=1, metavar="N",
                       help="worker processes (default 1)")
    serve.add_argument("--data", metavar="DIR",
                       help="folder of the saved charts' database (default "
                            "$XDG_DATA_HOME/vorlix-ziwei)")
    serve.add_argument("--token", metavar="T",
                       help="bearer token every /api call must carry (or ZWDS_TOKEN); "
                            "required to bind beyond the loopback; write --token=T when T "
                            "may begin with '-', as a random token may")
    serve.add_argument("--log-level", choices=("critical", "error", "warning", "info"),
                       default="info", help="how much the server logs (default info)")


# Each command: its one-line help, description, examples and the function adding its arguments.
COMMANDS: dict[str, tuple[str, str, tuple[str, ...], Any]] = {
    "chart": (
        "the natal chart of a birth (with --at, a horoscope overlaid)",
        "The natal chart of a birth; with --at, the horoscope of that moment overlaid: decade, "
        "year and, when the moment names them, month, day and hour.",
        ("zwds chart 1990-05-17T14:30+08:00 --gender female",
         "zwds chart 1990-05-17T14:30 --tz Asia/Shanghai --gender female --lang en",
         "zwds chart 1990-05-17T14:30+08:00 --gender female --longitude 116.4 "
         "--solar-time apparent",
         "zwds chart 1990-05-17T14:30 --place 成都 --gender female --solar-time mean",
         "zwds chart 1990-06-09T08:00+08:00 --gender male --setting astro_type=earth",
         "zwds chart 1990-05-17T14:30+08:00 --gender female --at 2026 --format svg "
         "-o chart.svg"),
        _chart_arguments),
    "flow": (
        "the horoscope of a moment for a birth, layer by layer",
        "The horoscope of a moment for a birth: the decade, the year and, as far as the moment "
        "names them, the month, day and hour, layer by layer.",
        ("zwds flow 1990-05-17T14:30+08:00 --gender female --at 2026",
         "zwds flow 1990-05-17T14:30+08:00 --gender female --at 2026-03-10T14:00 "
         "--format text"),
        _flow_arguments),
    "calendar": (
        "the lunar date, both sets of pillars and the year's solar terms",
        "The lunar date of a date (and time), its pillars by the solar terms (八字) and by the "
        "lunar calendar, and the solar terms of its year with their instants in the chosen "
        "zone.",
        ("zwds calendar 2026-03-10",
         "zwds calendar 2026-03-10T14:00 --tz Europe/Berlin --lang en"),
        _calendar_arguments),
    "search": (
        "births in a time span whose charts have given features",
        "Runs of births in a time span whose charts meet every criterion, one line each: "
        "STAR@BRANCH (ziwei@yin), STAR@PALACE (ziwei@career), life=zi, body=wu, "
        "bureau=wood3, lu=taiyang (a birth-year transform), taiyang:wang (brightness), "
        "year=jia-zi (a solar pillar), lunar_month=4 ...",
        ("zwds search ziwei@wu lucun@shen --from 2000-01-01 --to 2001-01-01 --gender male",
         "zwds search ziwei@yin bureau=wood3 --from 1950 --to 2000 --count"),
        _search_arguments),
    "cast": (
        "a casting chart from a text, a casting number or at random",
        "A casting chart: from a text of digits, from a casting number (0..259199) or at "
        "random.",
        ("zwds cast 20261225 --gender male",
         "zwds cast --number 1234 --gender female --lang en",
         "zwds cast --random --gender male"),
        _cast_arguments),
    "serve": (
        "the JSON API over HTTP, with birth places and saved charts",
        "Serves the library as a JSON API (charts, horoscopes, calendar, casting, patterns, "
        "search, places, saved charts) on 127.0.0.1, and the workspace page that uses it at /; "
        "the endpoints are listed at /docs and in /api/openapi.json. Binding any other "
        "address needs --token.",
        ("zwds serve",
         "zwds serve --port 8080 --data ~/charts",
         "zwds serve --host 0.0.0.0 --token=\"$(python -c 'import secrets; "
         "print(secrets.token_urlsafe())')\" --workers 2"),
        _serve_arguments),
}


def build_parser(command: str | None = None) -> argparse.ArgumentParser:
    """The command line's parser. With `command`, only that command's arguments are added (the
    others are listed, without theirs): a run parses one command, and adding the arguments of
    all of them would cost more than the run's own parsing."""
    parser = _Parser(prog=PROGRAM, description="Zi Wei Dou Shu charts of the traditional school.",
                     epilog=_examples("zwds chart 1990-05-17T14:30+08:00 --gender female"))
    parser.add_argument("--version", action=_Version, nargs=0,
                        help="show the version and exit")
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND",
                                     parser_class=_Parser)
    for name, (summary, description, examples, add_arguments) in COMMANDS.items():
        sub = commands.add_parser(name, help=summary, description=description,
                                  epilog=_examples(*examples))
        if command is None or command == name:
            add_arguments(sub)
    return parser
