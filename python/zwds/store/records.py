"""A saved chart: the birth as it was given, with a name, notes and tags; its fields checked
one by one (an error names the field), and its chart drawn anew whenever it is asked for."""

from __future__ import annotations

import copy
import dataclasses
import datetime as dt
import unicodedata

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Mapping
    from typing import Any

# The fields a person gives; the others are kept by the store.
GIVEN = ("name", "birth", "gender", "tz", "place", "longitude", "solar_time", "school",
         "options", "settings", "notes", "tags")
KEPT = ("id", "place_id", "zone", "created", "updated", "revision")
MAX_NAME = 200
MAX_NOTES = 20000
MAX_TAG = 60
MAX_TAGS = 30
MAX_TEXT = 64  # a birth, a zone or a place name


class RecordError(ValueError):
    """A field of a record that cannot be saved as given; `field` names it, `reason` says
    why."""

    def __init__(self, field: str, reason: str) -> None:
        super().__init__(f"{field}: {reason}")
        self.field = field
        self.reason = reason


class RecordNotFound(LookupError):
    """No saved chart has the id."""


class RevisionConflict(Exception):
    """A change made against a revision of a record that is no longer its latest."""

    def __init__(self, record_id: int, expected: int, found: int) -> None:
        super().__init__(f"record {record_id} is at revision {found}, not {expected}: read it "
                         "again and redo the change")
        self.found = found


def fold(text: str) -> str:
    """A name as search and ordering compare it: NFKC, case folded."""
    return unicodedata.normalize("NFKC", text).casefold()


def now() -> str:
    """The current instant as the store writes it (UTC, ISO 8601, milliseconds)."""
    return dt.datetime.now(dt.timezone.utc).isoformat(timespec="milliseconds")


@dataclasses.dataclass(frozen=True)
class Record:
    """A saved chart. `birth`, `tz`, `place`, `longitude`, `solar_time`, `gender`, `school`,
    `options` and `settings` (a mapping as `zwds.chart` takes it) are as given; `place_id`,
    `zone` and (with a place) `longitude` are what the place resolved to when the record was
    saved, so that reading it never depends on the gazetteer. `revision` counts the record's saved versions."""

    id: int
    name: str
    birth: str
    gender: str
    tz: str | None
    place: str | None
    place_id: int | None
    zone: str
    longitude: float | None
    solar_time: str
    school: str
    options: dict
    settings: dict
    notes: str
    tags: tuple[str, ...]
    created: str
    updated: str
    revision: int

    def chart(self) -> Any:
        """The record's natal chart (a `zwds.Chart`), drawn now."""
        from ..model.entry import chart

        return chart(self.birth, self.gender, tz=self.zone, longitude=self.longitude,
                     solar_time=self.solar_time, options=self.options or None,
                     school=self.school, settings=self.settings or None)

    def given(self) -> dict[str, Any]:
        """The fields as a person gave them (with a place, the longitude is the place's)."""
        values = {name: getattr(self, name) for name in GIVEN}
        values["tags"] = list(self.tags)
        if self.place is not None:
            values["longitude"] = None
        return values

    def to_dict(self) -> dict[str, Any]:
        """The record as plain data (JSON): every field, tags as a list."""
        values = dataclasses.asdict(self)
        values["tags"] = list(self.tags)
        return values


def _text(values: Mapping[str, Any], field: str, limit: int, *, required: bool = False,
          empty: str | None = None) -> str | None:
    value = values.get(field)
    if value is None or (isinstance(value, str) and not value.strip() and not required):
        if required:
            raise RecordError(field, "is required")
        return empty
    if not isinstance(value, str):
        raise RecordError(field, f"must be text, not {type(value).__name__}")
    value = value.strip()
    if required and not value:
        raise RecordError(field, "must not be empty")
    if len(value) > limit:
        raise RecordError(field, f"is longer than {limit} characters")
    if any(unicodedata.category(ch) == "Cc" and ch not in "\n\t" for ch in value):
        raise RecordError(field, "must not hold control characters")
    return value


def _tags(value: Any) -> tuple[str, ...]:
    if value is None:
        return ()
    if isinstance(value, str) or not isinstance(value, (list, tuple)):
        raise RecordError("tags", "must be a list of texts")
    tags: dict[str, None] = {}
    for tag in value:
        if not isinstance(tag, str) or not tag.strip():
            raise RecordError("tags", "every tag must be a non-empty text")
        tag = tag.strip()
        if len(tag) > MAX_TAG or ";" in tag or any(unicodedata.category(ch) == "Cc"
                                                  for ch in tag):
            raise RecordError("tags", f"tag {tag[:MAX_TAG]!r} must be at most {MAX_TAG} "
                                      "characters, without ';' or control characters")
        tags[tag] = None
    if len(tags) > MAX_TAGS:
        raise RecordError("tags", f"at most {MAX_TAGS} tags")
    return tuple(tags)


def _settings(value: Any) -> dict[str, Any]:
    """The settings of a record from a mapping as `zwds.chart` takes it, or from the compact
    texts "NAME=VALUE" that the chart endpoints and the command take; checked like theirs and
    kept as a chart reports them (defaults left out, tables by key), so that a record saved
    with only default settings has none."""
    from ..model.settings import checked as checked_settings, parse_compact

    if value is None:
        return {}
    try:
        if isinstance(value, list) and all(isinstance(text, str) for text in value):
            value = parse_compact(value)
        elif not isinstance(value, dict):
            raise ValueError("must be an object of chart settings such as "
                             '{"astro_type": "earth"} (see zwds.settings())')
        return copy.deepcopy(checked_settings(value).changed)
    except (ValueError, TypeError) as error:
        raise RecordError("settings", str(error)) from None


def checked(values: Mapping[str, Any], place_id: int | None = None) -> dict[str, Any]:
    """The columns of a record from the fields a person gave, each checked (RecordError names
    the first that cannot be saved), the place resolved (by `place_id` when an import gives
    the one it resolved to before) and the chart drawn once to be sure it can be."""
    from ..model.entry import chart
    from ..model.given import FieldError, birth_arguments

    unknown = [key for key in values if key not in GIVEN]
    if unknown:
        raise RecordError(unknown[0], f"is not a field of a saved chart (fields: "
                                      f"{', '.join(GIVEN)})")
    name = _text(values, "name", MAX_NAME, required=True)
    birth = _text(values, "birth", MAX_TEXT, required=True)
    tz = _text(values, "tz", MAX_TEXT)
    place_value = values.get("place")
    if isinstance(place_value, bool) or not isinstance(place_value, (str, int, type(None))):
        raise RecordError("place", "must be a city name or a GeoNames id")
    place = None if place_value is None else str(place_value).strip() or None
    if place is not None and len(place) > MAX_TEXT:
        raise RecordError("place", f"is longer than {MAX_TEXT} characters")
    notes = _text(values, "notes", MAX_NOTES, empty="")
    tags = _tags(values.get("tags"))
    settings = _settings(values.get("settings"))
    try:
        arguments = birth_arguments(birth, values.get("gender"), tz=tz, place=place,
                                    longitude=values.get("longitude"),
                                    solar_time=values.get("solar_time") or "zone",
                                    options=values.get("options"), place_id=place_id,
                                    school=values.get("school") or "default")
    except FieldError as error:
        raise RecordError(error.field, error.reason) from None
    found = arguments.pop("place")
    zone = arguments["tz"]
    if zone is None:  # a birth with its own offset: that offset is its zone
        offset = int(dt.datetime.fromisoformat(birth).utcoffset().total_seconds() // 60)
        zone = arguments["tz"] = \
            f"{'-' if offset < 0 else '+'}{abs(offset) // 60:02d}:{abs(offset) % 60:02d}"
    try:
        chart(**arguments, settings=settings or None)
    except (ValueError, TypeError) as error:
        raise RecordError("birth", str(error)) from None
    return {"name": name, "birth": birth, "gender": arguments["gender"], "tz": tz,
            "place": place, "place_id": None if found is None else found.id, "zone": zone,
            "longitude": arguments["longitude"], "solar_time": arguments["solar_time"],
            "school": arguments["school"], "options": arguments["options"] or {},
            "settings": settings, "notes": notes, "tags": tags}
