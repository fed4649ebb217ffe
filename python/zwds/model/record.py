"""Immutable slotted records that the `dataclasses` functions accept.

The library's records are written out (`__slots__` and an `__init__` per class) instead of made
by ``@dataclass``: making a dataclass compiles its methods when the module is imported, and
importing `dataclasses` pulls in `inspect`, `ast` and `dis`; together that was a third of a
short command's time. A record behaves as a frozen slotted dataclass does: equality and hash
by its fields in order, the dataclass ``repr``, `dataclasses.FrozenInstanceError` on
assignment, `__match_args__`, pickling and copying; and `dataclasses.fields`, `asdict`,
`astuple`, `replace` and `copy.replace` work on it, its dataclass fields being made on first
use.

    class Point(Record):
        __slots__ = ("x", "y")   # the fields, in order
        x: int
        y: int = 0

        def __init__(self, x: int, y: int = 0) -> None:
            _set(self, "x", x)
            _set(self, "y", y)
"""

from __future__ import annotations

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

_set = object.__setattr__  # how a record's __init__ writes its fields


class _DataclassView:
    """The class attributes `__dataclass_fields__` and `__dataclass_params__` of a record
    class, made on first use from its fields, annotations and `__init__` defaults (by the
    `dataclasses` module itself, so that they are exactly what it expects)."""

    def __set_name__(self, owner: type, name: str) -> None:
        self.name = name

    def __get__(self, instance: Any, owner: type) -> Any:
        if owner is Record:
            raise AttributeError(self.name)  # the base itself is not a dataclass
        import dataclasses

        init = owner.__init__
        defaults = init.__defaults__ or ()
        names = owner.__slots__
        with_default = dict(zip(names[len(names) - len(defaults):], defaults))
        annotations = owner.__dict__.get("__annotations__", {})
        spec = [(name, annotations.get(name, "Any"), dataclasses.field(default=with_default[name]))
                if name in with_default else (name, annotations.get(name, "Any"))
                for name in names]
        shadow = dataclasses.make_dataclass(owner.__name__, spec, frozen=True,
                                            module=owner.__module__)
        type.__setattr__(owner, "__dataclass_fields__", shadow.__dataclass_fields__)
        type.__setattr__(owner, "__dataclass_params__", shadow.__dataclass_params__)
        return getattr(owner, self.name)


def _frozen(message: str) -> Exception:
    from dataclasses import FrozenInstanceError

    return FrozenInstanceError(message)


class Record:
    """Base of an immutable record whose `__slots__` name its fields in order."""

    __slots__ = ()
    __dataclass_fields__ = _DataclassView()
    __dataclass_params__ = _DataclassView()

    def __init_subclass__(cls, **kwargs: Any) -> None:
        super().__init_subclass__(**kwargs)
        cls.__match_args__ = tuple(cls.__slots__)

    def _values(self) -> tuple:
        return tuple([getattr(self, name) for name in self.__slots__])

    def __eq__(self, other: object) -> bool:
        if other.__class__ is self.__class__:
            return self._values() == other._values()  # type: ignore[attr-defined]
        return NotImplemented

    def __hash__(self) -> int:
        return hash(self._values())

    def __repr__(self) -> str:
        fields = ", ".join(f"{name}={getattr(self, name)!r}" for name in self.__slots__)
        return f"{type(self).__qualname__}({fields})"

    def __setattr__(self, name: str, value: Any) -> None:
        raise _frozen(f"cannot assign to field {name!r}")

    def __delattr__(self, name: str) -> None:
        raise _frozen(f"cannot delete field {name!r}")

    def __getstate__(self) -> list:
        return list(self._values())

    def __setstate__(self, state: list) -> None:
        for name, value in zip(self.__slots__, state):
            _set(self, name, value)

    def __replace__(self, /, **changes: Any) -> Any:
        """A copy with some fields changed (`copy.replace`)."""
        values = {name: getattr(self, name) for name in self.__slots__}
        values.update(changes)
        return self.__class__(**values)
