"""The arguments of a plain `zwds chart` command line, read without argparse (see
`quick_arguments`)."""

from __future__ import annotations

import types

from .common import (
    COLOURS, FORMATS, GENDERS, LANG_ALIASES, LANGS, LAYOUTS, SCHOOLS, SOLAR_TIMES,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Sequence


# The chart command's options as its parser declares them: option -> (destination, what it
# takes: a tuple of choices, str for any text, float, list for a repeatable text, None for a
# flag), and the arguments of a chart command line before its words are read.
_CHART_OPTIONS = {
    "--gender": ("gender", GENDERS), "--tz": ("tz", str), "--longitude": ("longitude", float),
    "--place": ("place", str),
    "--solar-time": ("solar_time", SOLAR_TIMES), "--option": ("option", list),
    "--setting": ("setting", list),
    "--school": ("school", SCHOOLS),
    "--at": ("at", str), "--json": ("json", None), "--lang": ("lang", LANGS),
    "--format": ("format", FORMATS), "--output": ("output", str), "-o": ("output", str),
    "--layout": ("layout", LAYOUTS), "--color": ("color", COLOURS),
}
_CHART_DEFAULTS = {
    "version": None, "command": "chart", "birth": None, "gender": None, "tz": None,
    "longitude": None, "place": None, "solar_time": "zone", "option": [], "setting": [],
    "school": "default", "at": None, "json": False, "lang": "zh-Hans", "format": "grid",
    "output": None, "layout": "auto", "color": "auto",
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
    found = dict(_CHART_DEFAULTS, option=[], setting=[])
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
