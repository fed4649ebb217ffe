"""Casting charts (起卦 charts): the methods that draw them and the data tuple of one."""

from __future__ import annotations

import struct

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

METHODS = {"input": 0, "number": 1, "text": 2, "random": 3}
# Casting numbers run 0 .. 259199: 60 year pillars x 12 months x 30 days x 12 hours.
LAST_NUMBER = 60 * 12 * 30 * 12 - 1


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
