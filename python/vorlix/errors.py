"""Exceptions of the vorlix base package, raised from native status codes.

Native code reports a failure as a status code; ``_raise_for_status`` turns it into an
exception of the class that matches the code's category. Every exception carries the operation
label, the code, the status name, the category and the message.
"""

from __future__ import annotations

__all__ = [
    "VorlixError",
    "UsageError",
    "EphemerisError",
    "FileError",
    "TimeError",
    "EventError",
    "RuntimeServiceError",
    "OtherError",
    "InvalidArgumentError",
    "OutOfMemoryError",
]


class VorlixError(Exception):
    """A failure reported by native vorlix code."""

    def __init__(self, label: str, code: int, name: str, message: str, category: int):
        super().__init__(label, code, name, message, category)
        self.label = label
        self.code = code
        self.name = name
        self.message = message
        self.category = category

    def __str__(self) -> str:
        return f"{self.label}: {self.message} ({self.name}, {self.code})"


class UsageError(VorlixError):
    """Category 1: bad arguments, exhausted memory, internal and unsupported operations."""


class EphemerisError(VorlixError):
    """Category 10: ephemeris routes, coverage, loading and evaluation."""


class FileError(VorlixError):
    """Category 20: data files."""


class TimeError(VorlixError):
    """Category 30: time scales, earth orientation and leap seconds."""


class OtherError(VorlixError):
    """Categories 40 and 999: failures without a category of their own."""


class EventError(VorlixError):
    """Category 50: event searches."""


class RuntimeServiceError(VorlixError):
    """Category 60: runtime services, caches and registries."""


class InvalidArgumentError(UsageError, ValueError):
    """Code -1: an argument was out of range or inconsistent."""


class OutOfMemoryError(UsageError, MemoryError):
    """Code -2: an allocation failed."""


_CLASS_BY_CATEGORY = {
    1: UsageError,
    10: EphemerisError,
    20: FileError,
    30: TimeError,
    40: OtherError,
    50: EventError,
    60: RuntimeServiceError,
    999: OtherError,
}

_CLASS_BY_CODE = {
    -1: InvalidArgumentError,
    -2: OutOfMemoryError,
}


def _raise_for_status(label: str, code: int, name: str, message: str, category: int) -> None:
    """Raise the exception for a non-zero native status; never returns."""
    cls = _CLASS_BY_CODE.get(code) or _CLASS_BY_CATEGORY.get(category, OtherError)
    raise cls(label, code, name, message, category)
