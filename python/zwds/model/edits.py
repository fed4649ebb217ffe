"""Edited charts: inputs overridden, the life palace shifted, or back to the unedited chart."""

from __future__ import annotations

from .. import _core
from .casting import casting_data
from .values import Branch, Stem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from .chart import Chart

_KEYS = ("year_stem", "year_branch", "month", "day", "hour_branch", "update_bureau")
_RANGES = {"month": (1, 12), "day": (1, 30)}


def _override(key: str, value: Any) -> int | None:
    if value is None:
        return None
    if key == "update_bureau":
        if not isinstance(value, bool):
            raise ValueError(f"update_bureau must be True or False, not {value!r}")
        return int(value)
    if key == "year_stem":
        return int(Stem.parse(value))
    if key in ("year_branch", "hour_branch"):
        return int(Branch.parse(value))
    low, high = _RANGES[key]
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise ValueError(f"{key} must be a whole number from {low} through {high}, "
                         f"not {value!r}")
    return value


def edit_steps(chart: "Chart") -> tuple[tuple[str, Any], ...]:
    """The edits `chart` was made by from its unedited chart, in order: ("modify", request)
    and ("shift", n) steps (none for an unedited chart), so that it can be drawn again."""
    return chart._edits


def replayed(chart: "Chart", steps: tuple[tuple[str, Any], ...]) -> "Chart":
    """`chart` edited by `steps` as `edit_steps` gives them."""
    for kind, value in steps:
        native = chart.native.modify(value) if kind == "modify" else \
            chart.native.shift_life_palace(value)
        chart = _again(chart, native, (kind, value))
    return chart


def _again(chart: "Chart", native: Any, step: tuple[str, Any] | None) -> "Chart":
    """A chart of the same kind and birth as `chart` around the edited engine chart `native`,
    made by the edit `step` (None: back to the unedited chart)."""
    if chart._input is None:
        data = casting_data(native, chart._context)
    else:
        data = _core.chart_data(native)
    again = type(chart)(native, chart._context, data, chart._input, chart._settings)
    again._drawn = chart._drawn
    if step is not None:
        again._edits = (*chart._edits, step)
    return again


def modified(chart: "Chart", overrides: dict[str, Any]) -> "Chart":
    """`chart` drawn again with some of its inputs overridden."""
    unknown = sorted(set(overrides) - set(_KEYS))
    if unknown:
        raise ValueError(f"unknown override {unknown[0]!r} (expected {', '.join(_KEYS)})")
    request = {key: _override(key, value) for key, value in overrides.items()}
    return _again(chart, chart.native.modify(request), ("modify", request))


def shifted(chart: "Chart", n: int) -> "Chart":
    """`chart` with its life palace moved by `n` positions."""
    if isinstance(n, bool) or not isinstance(n, int):
        raise ValueError(f"shift must be a whole number, not {n!r}")
    return _again(chart, chart.native.shift_life_palace(n % 12), ("shift", n % 12))


def reset(chart: "Chart") -> "Chart":
    """The unedited chart `chart` was edited from."""
    return _again(chart, chart.native.reset(), None)
