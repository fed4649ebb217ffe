"""Checks of arguments at the library's edge, so that a wrong one is the documented ValueError or
TypeError in one line that names it, never an exception of the binding library or of a lower
layer (its multi-line "incompatible function arguments", "Unable to cast", OverflowError,
AttributeError)."""

from __future__ import annotations

import operator

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any


def context(value: Any, what: str = "context") -> Any:
    """An engine context (a NativeZiweiContext, as zwds.context() makes it)."""
    import _ziwei_native

    if not isinstance(value, _ziwei_native.NativeZiweiContext):
        raise TypeError(f"{what} must be a context made by zwds.context() or "
                        f"zwds.default_context(), not {type(value).__name__}")
    return value


def text(value: Any, what: str) -> str:
    """A str that is well-formed Unicode (no lone surrogates, which no UTF-8 text holds)."""
    if not isinstance(value, str):
        raise TypeError(f"{what} must be text, not {type(value).__name__}")
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        raise ValueError(f"{what} {value!r} is not valid Unicode text (it holds a lone "
                         "surrogate)") from None
    return value


def number(value: Any, what: str) -> float:
    """A real number as a float (a bool is not a number here)."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be a number, not bool")
    try:
        return float(value)
    except OverflowError:
        raise ValueError(f"{what} {value} is too large") from None
    except (TypeError, ValueError):
        raise TypeError(f"{what} must be a number, not {type(value).__name__}") from None


def whole(value: Any, what: str, low: int, high: int) -> int:
    """A whole number (an int or anything with __index__, never a bool) within low..high."""
    if isinstance(value, bool):
        raise TypeError(f"{what} must be a whole number, not bool")
    try:
        found = operator.index(value)
    except TypeError:
        raise TypeError(f"{what} must be a whole number, not {type(value).__name__}") from None
    if not low <= found <= high:
        raise ValueError(f"{what} must be a whole number from {low} through {high}, not {found}")
    return found
