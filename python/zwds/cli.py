"""The zwds command: charts, horoscopes, the calendar, the reverse lookup and casting charts.

    zwds chart 1990-05-17T14:30+08:00 --gender female
    zwds flow 1990-05-17T14:30+08:00 --gender female --at 2026-03
    zwds calendar 2026-03-10
    zwds search ziwei@wu lucun@shen --from 2000 --to 2001 --gender male
    zwds cast --number 1234 --gender male

Every error is one line on standard error with exit code 2, naming what to fix.
"""

from __future__ import annotations

import datetime as dt
import os
import sys
import types

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse
    from collections.abc import Sequence
    from typing import Any, TextIO

LANGS = ("zh-Hans", "zh-Hant", "en")
LANG_ALIASES = {"zh": "zh-Hans"}  # "zh" stays accepted for Simplified Chinese
FORMATS = ("grid", "json", "text", "svg", "png")
GENDERS = ("male", "female")
SOLAR_TIMES = ("zone", "mean", "apparent")
LAYOUTS = ("auto", "compact", "full")
COLOURS = ("auto", "always", "never")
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


def build_parser(command: str | None = None) -> argparse.ArgumentParser:
    """The command line's parser. With `command`, only that command's arguments are added (the
    others are listed, without theirs): a run parses one command, and adding the arguments of
    all of them would cost more than the run's own parsing."""
    from .commandline import build_parser

    return build_parser(command)


# The chart command's options as its parser declares them: option -> (destination, what it
# takes: a tuple of choices, str for any text, float, list for a repeatable text, None for a
# flag), and the arguments of a chart command line before its words are read.
_CHART_OPTIONS = {
    "--gender": ("gender", GENDERS), "--tz": ("tz", str), "--longitude": ("longitude", float),
    "--solar-time": ("solar_time", SOLAR_TIMES), "--option": ("option", list),
    "--at": ("at", str), "--json": ("json", None), "--lang": ("lang", LANGS),
    "--format": ("format", FORMATS), "--output": ("output", str), "-o": ("output", str),
    "--layout": ("layout", LAYOUTS), "--color": ("color", COLOURS),
}
_CHART_DEFAULTS = {
    "version": None, "command": "chart", "birth": None, "gender": None, "tz": None,
    "longitude": None, "solar_time": "zone", "option": [], "at": None, "json": False,
    "lang": "zh-Hans", "format": "grid", "output": None, "layout": "auto", "color": "auto",
}


def quick_arguments(words: Sequence[str]) -> types.SimpleNamespace | None:
    """The arguments of a plain `zwds chart` command line, read without argparse: BIRTH and
    options named in full, each followed by its valid value as a word of its own. None for any
    other command line (help, abbreviations, --name=value, values that begin with "-" or are
    empty, errors): the parser reads those. Where this reads a line, the parser gives the same
    arguments; importing argparse, its message catalogue lookups and building the parser cost
    more than drawing the chart."""
    if not words or words[0] != "chart":
        return None
    found = dict(_CHART_DEFAULTS, option=[])
    rest = iter(words[1:])
    for word in rest:
        if not word.startswith("-"):
            if not word or found["birth"] is not None:
                return None
            found["birth"] = word
            continue
        dest, takes = _CHART_OPTIONS.get(word, (None, None))
        if dest is None:
            return None
        if takes is None:
            found[dest] = True
            continue
        value = next(rest, "")
        if not value or value.startswith("-"):
            return None
        if takes is float:
            try:
                value = float(value)
            except ValueError:
                return None
        elif takes is list:
            value = [*found[dest], value]
        elif takes is not str:
            value = LANG_ALIASES.get(value, value) if takes is LANGS else value
            if value not in takes:
                return None
        found[dest] = value
    if found["birth"] is None or found["gender"] is None:
        return None
    return types.SimpleNamespace(**found)


def _command_of(argv: Sequence[str]) -> str | None:
    """The command a command line names: its first word that is not an option (the top level
    has no option that takes a value); None when it names none of them."""
    for word in argv:
        if not word.startswith("-"):
            return word if word in RUNNERS else None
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
        args = quick_arguments(words) or build_parser(_command_of(words)).parse_args(words)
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


def program() -> int:
    """The installed command and `python -m zwds`: `main()` in a process that ends with it.

    The cyclic garbage collector is off for the run, and what the run leaves is frozen before
    the interpreter exits: a run makes little garbage and its objects (modules, classes, the
    chart) live to the end, so the collections during the imports and the full ones of the
    interpreter's exit would walk every object for nothing (about a twelfth of a chart run)."""
    import gc

    gc.disable()
    try:
        return main()
    finally:
        gc.freeze()
        gc.enable()
