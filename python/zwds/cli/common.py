"""What the zwds command's subcommands share: their choices, the usage failure, the terminal's
width, and a chart with its horoscope drawn in the format asked for."""

from __future__ import annotations

import datetime as dt
import os
import sys

from ..model.names import LANGUAGES as LANGS  # every subcommand speaks the names table's

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse
    from typing import Any, TextIO

# Languages that put spaces between words (and so a ", " between the items of a list).
SPACED = ("en", "ko", "vi")
LANG_ALIASES = {"zh": "zh-Hans"}  # "zh" stays accepted for Simplified Chinese
FORMATS = ("grid", "json", "text", "svg", "png")
GENDERS = ("male", "female", "男", "女")  # as the library takes them
SOLAR_TIMES = ("zone", "mean", "apparent")
LAYOUTS = ("auto", "compact", "full")
COLOURS = ("auto", "always", "never")
# The schools as zwds.schools() lists them (written out here so that parsing a command line
# loads no engine; a test keeps the two alike).
SCHOOLS = ("default", "zhongzhou")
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


def parse_partial(text: str) -> tuple[dt.datetime, int]:
    """A moment named to the year, month, day or minute, with how many horoscope layers it
    names (see zwds.model.moments.partial_moment)."""
    from ..model.moments import MOMENT_FORMS, partial_moment

    try:
        return partial_moment(text)
    except ValueError:
        raise UsageFailure(f"invalid moment '{text}': give {MOMENT_FORMS}") from None


def option_selection(pairs: list[str]) -> dict[str, Any] | None:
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


def chart_of(args: argparse.Namespace) -> Any:
    import zwds

    place = getattr(args, "place", None)
    if place is not None and args.longitude is not None:
        raise UsageFailure("give either --place or --longitude, not both")
    if args.longitude is not None and args.solar_time == "zone":
        raise UsageFailure("--longitude needs --solar-time mean or apparent")
    if args.longitude is not None and not -180.0 <= args.longitude <= 180.0:
        raise UsageFailure(f"--longitude {args.longitude:g} is outside -180..180 (degrees east)")
    if args.solar_time != "zone" and args.longitude is None and place is None:
        raise UsageFailure(f"--solar-time {args.solar_time} needs the birth place's longitude: "
                           "--longitude 116.4 (degrees east) or --place CITY")
    if args.tz is None and place is None:
        try:
            given = dt.datetime.fromisoformat(args.birth.strip())
        except ValueError:
            given = None  # the library names what is wrong with the text
        if given is not None and given.utcoffset() is None and len(args.birth.strip()) > 10:
            raise UsageFailure(f"birth time {given.isoformat()} has no UTC offset: add one "
                               f"({given:%Y-%m-%dT%H:%M}+08:00) or give --tz Asia/Shanghai "
                               "or --place CITY")
    settings = None
    if getattr(args, "setting", None):
        from ..model.settings import parse_compact

        settings = parse_compact(args.setting)
    return zwds.chart(args.birth, args.gender, tz=args.tz, longitude=args.longitude,
                      solar_time=args.solar_time, place=place,
                      options=option_selection(args.option), settings=settings,
                      school=args.school)


def horoscope_of(chart: Any, at: str, tz: str | None) -> tuple[Any, int]:
    """The horoscope of a moment named to the year, month, day or minute, read in `tz`, else
    in the birth's zone; and how many layers the moment names."""
    _moment, depth = parse_partial(at)
    return chart.horoscope(at, tz=tz), depth


def coloured(args: argparse.Namespace, stream: TextIO) -> bool:
    if args.color != "auto":
        return args.color == "always"
    return not os.environ.get("NO_COLOR") and args.output is None and stream.isatty()


def layout_of(args: argparse.Namespace) -> str:
    if args.layout != "auto":
        return args.layout
    from ..draw.grid import layout_for

    return layout_for(terminal_columns())


def _pattern_footer(chart: Any, lang: str, width: int) -> str:
    """The line(s) under the grid that name the chart's patterns, broken ones marked."""
    if chart.birth is None:
        return ""
    from ..model import names
    from ..draw.grid import footer_lines

    broken = names.label("terms", "broken", lang)
    mitigated = names.label("terms", "mitigated", lang)
    items = []
    for hit in chart.patterns(lang):
        mark = f"({broken})" if hit.broken else f"({mitigated})" if hit.mitigated else ""
        items.append(hit.name + (" " + mark if mark and lang in SPACED else mark))
    if not items:
        items.append(names.label("terms", "none", lang))
    label = names.label("terms", "patterns", lang) + (":" if lang in SPACED else "：")
    return "\n" + "\n".join(footer_lines(label, items, width, ", " if lang in SPACED else "  "))


def drawing(chart: Any, horoscope: Any, depth: int, args: argparse.Namespace) -> str | bytes:
    """The chart (with a horoscope overlaid) in the format asked for."""
    fmt = "json" if getattr(args, "json", False) else args.format
    if fmt in ("grid", "svg", "png"):
        from ..draw.view import chart_view

        view = chart_view(chart, horoscope, args.lang, depth)
        if fmt == "grid":
            from ..draw.grid import render_view

            grid = render_view(view, layout_of(args), coloured(args, sys.stdout))
            return grid + _pattern_footer(chart, args.lang, grid.index("\n"))
        from ..draw.picture import svg_to_png, view_svg

        svg = view_svg(view)
        return svg if fmt == "svg" else svg_to_png(svg)
    if fmt == "json":
        if horoscope is None:
            return chart.to_json(args.lang)
        from ..draw.plain import json_text

        return json_text({"chart": chart.to_dict(args.lang),
                          "horoscope": horoscope.to_dict(args.lang)}, 2)
    if horoscope is None:
        return chart.to_text(args.lang)
    return chart.to_text(args.lang) + "\n" + horoscope.to_text(args.lang)
