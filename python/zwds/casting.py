"""Casting charts (起卦 charts): drawn from a number, a text, explicit inputs or at random."""

from __future__ import annotations

import struct
from typing import Any

from .model import Gender

_METHODS = {"input": 0, "number": 1, "text": 2, "random": 3}


def casting_data(native: Any, context: Any) -> tuple:
    """The data tuple of a casting chart, in the layout of a natal chart's (see
    zwds._core.chart_data); the birth fields are None and the lunar pillars carry the casting
    year and month only."""
    summary = native.summary()
    count = context.star_count
    branches = bytearray(count)
    levels = bytearray(count)
    masks = []
    for star in range(count):
        branch = native.star_position(star)
        branches[star] = 255 if branch < 0 else branch
        if branch >= 0:
            levels[star] = native.brightness(star) + 1
        masks.append(native.transform_mask(star))
    entry = summary["input"]
    year_stem, year_branch, month = entry["year_stem"], entry["year_branch"], entry["month"]
    month_branch = (month + 1) % 12
    month_stem = (month + 2 * (year_stem % 5) + 1) % 10
    pillars = bytes((year_stem, year_branch, month_stem, month_branch, 255, 255, 255, 255))
    transforms = summary["transforms"]
    return (
        bytes(summary["palace_branches"]), bytes(summary["palace_stems"]),
        summary["body_palace"], summary["gender"], summary["bureau"],
        summary["life_master"], summary["body_master"],
        tuple(transforms[kind] for kind in ("lu", "quan", "ke", "ji")),
        bytes(branches), bytes(levels), struct.pack(f"={count}H", *masks),
        None, pillars, None,
        (summary["method"], summary["index"], summary["number"]), None,
    )


def cast(number: int | None = None, text: str | None = None, *, gender: Gender | str,
         chart_mode: int = 0, options: Any = None, context: Any = None) -> Any:
    """A casting chart from a casting `number` (0 .. 2**32 - 1), from a `text` of digits of
    any length, or at random when neither is given (the system's random source).

        >>> chart = zwds.cast(number=1234, gender="male")
    """
    from .api import gender_code, resolve_context
    from .chart import Chart

    code = gender_code(gender)
    if number is not None and text is not None:
        raise ValueError("give a casting number or a text, not both")
    if chart_mode not in (0, 1, 2):
        raise ValueError(f"chart_mode must be 0, 1 or 2, not {chart_mode!r}")
    ctx = resolve_context(options, context)
    if number is not None:
        if isinstance(number, bool) or not isinstance(number, int) or not 0 <= number < 2**32:
            raise ValueError(f"casting number must be a whole number from 0 through "
                             f"{2**32 - 1}, not {number!r}")
        native = ctx.casting(_METHODS["number"], number, code, chart_mode, -1)
    elif text is not None:
        if not isinstance(text, str) or not text.isascii() or not text.isdigit():
            raise ValueError(f"casting text must be digits 0-9 (a long casting number), "
                             f"not {text!r}")
        native = ctx.casting(_METHODS["text"], text, code, chart_mode, -1)
    else:
        native = ctx.casting(_METHODS["random"], None, code, chart_mode, -1)
    return Chart(native, ctx, casting_data(native, ctx), None)
