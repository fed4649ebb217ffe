"""The zwds command: charts, horoscopes, the calendar, the reverse lookup and casting charts.

    zwds chart 1990-05-17T14:30+08:00 --gender female
    zwds flow 1990-05-17T14:30+08:00 --gender female --at 2026-03
    zwds calendar 2026-03-10
    zwds search ziwei@wu lucun@shen --from 2000 --to 2001 --gender male
    zwds cast --number 1234 --gender male

Every error is one line on standard error with exit code 2, naming what to fix.
"""

from __future__ import annotations

import argparse
import datetime as dt
import os
import sys
from collections.abc import Sequence
from typing import Any, TextIO

LANGS = ("zh-Hans", "zh-Hant", "en")
FORMATS = ("grid", "json", "text", "svg", "png")
PROGRAM = "zwds"


class UsageFailure(Exception):
    """A command line that cannot be run; the message is shown on one line."""


def terminal_columns() -> int:
    """The terminal's width as shutil.get_terminal_size() gives it (COLUMNS, else the terminal
    of standard output, else 80), without importing shutil and the archive modules it loads."""
    try:
        columns = int(os.environ["COLUMNS"])
    except (KeyError, ValueError):
        columns = 0
    if columns <= 0:
        try:
            columns = os.get_terminal_size(sys.__stdout__.fileno()).columns
        except (AttributeError, ValueError, OSError):
            columns = 0
    return columns or 80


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
    """A drawing language; "zh" stays accepted for Simplified Chinese."""
    if text == "zh":
        return "zh-Hans"
    if text not in LANGS:
        raise argparse.ArgumentTypeError(
            f"invalid choice: '{text}' (choose from {', '.join(LANGS)})")
    return text


def _add_birth(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("birth", metavar="BIRTH",
                        help="local date-time of the birth, with its UTC offset "
                             "(1990-05-17T14:30+08:00) or with --tz")
    parser.add_argument("--gender", required=True, choices=("male", "female"))
    _add_chart_options(parser)


def _add_chart_options(parser: argparse.ArgumentParser) -> None:
    parser.add_argument("--tz", metavar="ZONE",
                        help="time zone of a birth given without offset: an IANA name "
                             "(Asia/Shanghai) or an offset (+08:00)")
    parser.add_argument("--longitude", type=float, metavar="DEG",
                        help="longitude of the birth place in degrees east, for --solar-time")
    parser.add_argument("--solar-time", choices=("zone", "mean", "apparent"), default="zone",
                        help="read the chart in the zone's time (default), or in local mean "
                             "or apparent (true) solar time at --longitude")
    parser.add_argument("--option", action="append", default=[],
                        metavar="COMPONENT[.STAR]=OPTION",
                        help="choose a rule option of the default profile for a component "
                             "or one star, e.g. placement.tiankui=option2 (repeatable)")


def _add_output(parser: argparse.ArgumentParser, formats: Sequence[str]) -> None:
    parser.add_argument("--lang", type=_lang, default="zh-Hans", metavar="LANG",
                        help="names in zh-Hans (default), zh-Hant or en")
    parser.add_argument("--format", choices=formats, default="grid",
                        help="grid (default): the chart as a terminal grid; " + ", ".join(
                            formats[1:]))
    parser.add_argument("--output", "-o", metavar="FILE",
                        help="write to FILE instead of standard output")
    parser.add_argument("--layout", choices=("auto", "compact", "full"), default="auto",
                        help="grid layout: compact fits 80 columns, full needs 117; auto "
                             "chooses from the terminal's width")
    parser.add_argument("--color", choices=("auto", "always", "never"), default="auto",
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
                          help="names in zh-Hans (default), zh-Hant or en")


def _search_arguments(search: argparse.ArgumentParser) -> None:
    search.add_argument("criteria", nargs="+", metavar="CRITERION")
    search.add_argument("--from", dest="start", metavar="WHEN",
                        help="start of the span: a year, date or date-time (default 1900)")
    search.add_argument("--to", dest="end", metavar="WHEN",
                        help="end of the span: a year (included) or a date or date-time "
                             "(excluded); default 2100")
    search.add_argument("--gender", choices=("male", "female", "both"), default="both")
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
                        help="names in zh-Hans (default), zh-Hant or en")


def _cast_arguments(cast: argparse.ArgumentParser) -> None:
    cast.add_argument("text", nargs="?", metavar="TEXT", help="a text of digits to cast from")
    cast.add_argument("--number", type=int, metavar="N", help="a casting number 0..259199")
    cast.add_argument("--random", action="store_true", help="cast at random")
    cast.add_argument("--gender", required=True, choices=("male", "female"))
    _add_output(cast, FORMATS)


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


def _command_of(argv: Sequence[str]) -> str | None:
    """The command a command line names: its first word that is not an option (the top level
    has no option that takes a value); None when it names none of them."""
    for word in argv:
        if not word.startswith("-"):
            return word if word in COMMANDS else None
        if word == "--":
            return None
    return None


# --- moments -----------------------------------------------------------------------------

def parse_partial(text: str) -> tuple[dt.datetime, int]:
    """A moment named to the year, month, day or minute ("2026", "2026-03", "2026-03-10",
    "2026-03-10T14:00"), with how many horoscope layers it names (2 to 5). A year stands for
    its middle (1 July), a month for its 15th, a day for its noon."""
    parts = text.strip()
    try:
        if len(parts) == 4 and parts.isdigit():
            return dt.datetime(int(parts), 7, 1, 12), 2
        if len(parts) == 7 and parts[4] == "-":
            return dt.datetime(int(parts[:4]), int(parts[5:]), 15, 12), 3
        if len(parts) == 10:
            return dt.datetime.combine(dt.date.fromisoformat(parts), dt.time(12)), 4
        return dt.datetime.fromisoformat(parts), 5
    except ValueError:
        raise UsageFailure(
            f"invalid moment '{text}': give 2026, 2026-03, 2026-03-10 or 2026-03-10T14:00"
        ) from None


def _options(pairs: list[str]) -> dict[str, Any] | None:
    """An option selection from COMPONENT=OPTION (the whole component) and
    COMPONENT.STAR=OPTION (one star or stem) pairs."""
    selection: dict[str, Any] = {}
    for pair in pairs:
        name, sep, value = pair.partition("=")
        component, dot, key = name.strip().partition(".")
        if not sep or not component or not value.strip() or (dot and not key):
            raise UsageFailure(f"invalid --option '{pair}': give COMPONENT=OPTION or "
                               "COMPONENT.STAR=OPTION, e.g. placement.tiankui=option2")
        if not dot:
            selection[component] = value.strip()
            continue
        chosen = selection.setdefault(component, {})
        if not isinstance(chosen, dict):
            raise UsageFailure(f"--option '{pair}' conflicts with --option "
                               f"{component}={chosen}")
        chosen[key] = value.strip()
    return selection or None


def _chart(args: argparse.Namespace) -> Any:
    import zwds

    if args.longitude is not None and args.solar_time == "zone":
        raise UsageFailure("--longitude needs --solar-time mean or apparent")
    return zwds.chart(args.birth, args.gender, tz=args.tz, longitude=args.longitude,
                      solar_time=args.solar_time, options=_options(args.option))


def _horoscope(chart: Any, at: str, tz: str | None) -> tuple[Any, int]:
    """The horoscope of a moment named to the year, month, day or minute, read in `tz`, else
    in the birth's zone; and how many layers the moment names."""
    moment, depth = parse_partial(at)
    if moment.tzinfo is None and tz is None:
        moment = moment.replace(tzinfo=dt.timezone(chart.birth.utc_offset))
    return chart.horoscope(moment, tz=tz), depth


# --- output ------------------------------------------------------------------------------

def _colour(args: argparse.Namespace, stream: TextIO) -> bool:
    if args.color != "auto":
        return args.color == "always"
    return not os.environ.get("NO_COLOR") and args.output is None and stream.isatty()


def _layout(args: argparse.Namespace) -> str:
    if args.layout != "auto":
        return args.layout
    from .grid import layout_for

    return layout_for(terminal_columns())


def _pattern_footer(chart: Any, lang: str, width: int) -> str:
    """The line(s) under the grid that name the chart's patterns, broken ones marked."""
    if chart.birth is None:
        return ""
    from . import names
    from .grid import footer_lines

    broken = names.label("terms", "broken", lang)
    mitigated = names.label("terms", "mitigated", lang)
    items = []
    for hit in chart.patterns(lang):
        mark = f"({broken})" if hit.broken else f"({mitigated})" if hit.mitigated else ""
        items.append(hit.name + (" " + mark if mark and lang == "en" else mark))
    if not items:
        items.append(names.label("terms", "none", lang))
    label = names.label("terms", "patterns", lang) + (":" if lang == "en" else "：")
    return "\n" + "\n".join(footer_lines(label, items, width, ", " if lang == "en" else "  "))


def _drawing(chart: Any, horoscope: Any, depth: int, args: argparse.Namespace) -> str | bytes:
    """The chart (with a horoscope overlaid) in the format asked for."""
    fmt = "json" if getattr(args, "json", False) else args.format
    if fmt in ("grid", "svg", "png"):
        from .chartview import chart_view

        view = chart_view(chart, horoscope, args.lang, depth)
        if fmt == "grid":
            from .grid import render_view

            grid = render_view(view, _layout(args), _colour(args, sys.stdout))
            return grid + _pattern_footer(chart, args.lang, grid.index("\n"))
        from .svg import svg_to_png, view_svg

        svg = view_svg(view)
        return svg if fmt == "svg" else svg_to_png(svg)
    if fmt == "json":
        if horoscope is None:
            return chart.to_json(args.lang)
        import json

        return json.dumps({"chart": chart.to_dict(args.lang),
                           "horoscope": horoscope.to_dict(args.lang)},
                          ensure_ascii=False, indent=2)
    if horoscope is None:
        return chart.to_text(args.lang)
    return chart.to_text(args.lang) + "\n" + horoscope.to_text(args.lang)


def run_chart(args: argparse.Namespace) -> str | bytes:
    chart = _chart(args)
    horoscope, depth = _horoscope(chart, args.at, args.tz) if args.at else (None, 0)
    return _drawing(chart, horoscope, depth, args)


def run_flow(args: argparse.Namespace) -> str | bytes:
    chart = _chart(args)
    horoscope, depth = _horoscope(chart, args.at, args.tz)
    if args.format == "grid":
        from .flowtext import flow_grids

        return flow_grids(chart, horoscope, depth, args.lang, _colour(args, sys.stdout))
    if args.format == "text":
        return horoscope.to_text(args.lang)
    if args.format == "json":
        return horoscope.to_json(args.lang)
    return _drawing(chart, horoscope, depth, args)  # a picture: the chart with the overlay


def run_cast(args: argparse.Namespace) -> str | bytes:
    import zwds

    given = [args.text is not None, args.number is not None, args.random]
    if sum(given) != 1:
        raise UsageFailure("give exactly one of TEXT, --number N or --random")
    if args.number is not None and not 0 <= args.number <= 259199:
        raise UsageFailure(f"--number {args.number} is outside 0..259199")
    if args.text is not None and not (args.text.isascii() and args.text.isdigit()):
        raise UsageFailure(f"casting text '{args.text}' must be digits 0-9 only")
    chart = zwds.cast(number=args.number, text=args.text, gender=args.gender)
    return _drawing(chart, None, 0, args)


def run_calendar(args: argparse.Namespace) -> str:
    from .almanac import calendar_page

    return calendar_page(args.date, args.tz, args.lang)


def run_search(args: argparse.Namespace) -> str:
    from .searchtext import search_text

    if args.limit < 1:
        raise UsageFailure("--limit must be at least 1")
    return search_text(args.criteria, args.start, args.end, args.gender, args.tz, args.limit,
                       count_only=args.count, as_json=args.json, lang=args.lang,
                       solar_time=args.solar_time, longitude=args.longitude)


RUNNERS = {"chart": run_chart, "flow": run_flow, "calendar": run_calendar,
           "search": run_search, "cast": run_cast}


def _write(output: str | bytes, path: str | None) -> None:
    if path is not None:
        data = output.encode("utf-8") + b"\n" if isinstance(output, str) else output
        try:
            with open(path, "wb") as file:
                file.write(data)
        except OSError as error:
            raise UsageFailure(f"cannot write '{path}': {error.strerror or error}") from None
        return
    if isinstance(output, bytes):
        if sys.stdout.isatty():
            raise UsageFailure("PNG is binary: give --output FILE or redirect standard output")
        sys.stdout.buffer.write(output)
        sys.stdout.flush()
        return
    sys.stdout.write(output + "\n")
    sys.stdout.flush()


def _message(error: BaseException) -> str:
    text = " ".join(str(error).split()) or type(error).__name__
    return text


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; every error prints one line and returns 2."""
    try:
        words = sys.argv[1:] if argv is None else list(argv)
        args = build_parser(_command_of(words)).parse_args(words)
        output = RUNNERS[args.command](args)
        _write(output, getattr(args, "output", None))
    except UsageFailure as error:
        print(f"{PROGRAM}: error: {_message(error)}", file=sys.stderr)
        return 2
    except BrokenPipeError:
        # The reader (e.g. `| head`) has gone: say nothing more, and keep Python's exit-time
        # flush of stdout from failing again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except SystemExit as done:  # --help and --version
        return done.code if isinstance(done.code, int) else 0
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130
    except (ValueError, TypeError, LookupError, OSError, ArithmeticError) as error:
        print(f"{PROGRAM}: error: {_message(error)}", file=sys.stderr)
        return 2
    except Exception as error:  # noqa: BLE001 - no traceback for any input
        print(f"{PROGRAM}: error: {type(error).__name__}: {_message(error)}", file=sys.stderr)
        return 2
    return 0
