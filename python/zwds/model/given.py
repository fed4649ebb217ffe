"""A birth as a form gives it (text fields: birth, gender, zone or place, clock, longitude,
options), checked field by field so that an error names the field to fix; what the server
and the store of saved charts take in before they draw a chart."""

from __future__ import annotations

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

SOLAR_TIMES = ("zone", "mean", "apparent")


class FieldError(ValueError):
    """A field that cannot be used as given; `field` names it, `reason` says why, and
    `candidates` lists the places an ambiguous or unknown place could mean."""

    def __init__(self, field: str, reason: str, candidates: list | None = None) -> None:
        super().__init__(f"{field}: {reason}")
        self.field = field
        self.reason = reason
        self.candidates = candidates or []


def birth_arguments(birth: Any, gender: Any, *, tz: Any = None, place: Any = None,
                    longitude: Any = None, solar_time: Any = "zone", options: Any = None,
                    place_id: int | None = None, school: Any = "default") -> dict[str, Any]:
    """The keyword arguments of `zwds.chart` for a birth given field by field, with the place
    resolved: {"birth", "gender", "tz" (the zone the birth is read in), "longitude",
    "solar_time", "options", "school", "place" (the resolved `Place` or None)}; the options
    are checked against the school's profile. FieldError names the
    first field that cannot be used; the chart itself is not drawn. `place_id` resolves the
    place by the id it resolved to before (a record read back)."""
    from .entry import gender_code
    from .moments import solar_clock, to_moment, zone
    from .names import GENDER_KEYS
    from .options import context_for
    from .profile import check_school

    try:
        gender_key = GENDER_KEYS[gender_code(gender)]
    except (ValueError, TypeError):
        raise FieldError("gender", "must be 'male' or 'female'") from None
    if solar_time is None:
        solar_time = "zone"
    if solar_time not in SOLAR_TIMES:
        raise FieldError("solar_time", f"must be one of {', '.join(SOLAR_TIMES)}")
    if longitude is not None and (isinstance(longitude, bool)
                                  or not isinstance(longitude, (int, float))):
        raise FieldError("longitude", "must be a number of degrees east")
    if tz is not None:
        if not isinstance(tz, str):
            raise FieldError("tz", "must be a zone name or an offset such as +08:00")
        try:
            zone(tz)
        except ValueError as error:
            raise FieldError("tz", str(error)) from None
    found = None
    if place is not None:
        from ..places import PlaceError, resolve

        if longitude is not None:
            raise FieldError("longitude", "give either a place or a longitude, not both")
        try:
            found = resolve(place if place_id is None else place_id)
        except PlaceError as error:
            raise FieldError("place", str(error), error.candidates) from None
        except (ValueError, TypeError) as error:
            raise FieldError("place", str(error)) from None
        longitude = found.longitude
        tz = tz or found.zone  # a zone given with the place wins over the place's
    try:
        solar_clock(solar_time, longitude)
    except ValueError as error:
        raise FieldError("longitude", str(error)) from None
    try:
        to_moment(birth, tz, "birth")
    except (ValueError, TypeError) as error:
        raise FieldError("birth", str(error)) from None
    if options is not None and not isinstance(options, dict):
        raise FieldError("options", "must be an object of rule options (see zwds.options())")
    try:
        check_school(school)
    except ValueError as error:
        raise FieldError("school", str(error)) from None
    try:
        context_for(options or None, school)
    except (ValueError, TypeError, LookupError) as error:
        raise FieldError("options", str(error)) from None
    return {"birth": birth, "gender": gender_key, "tz": tz,
            "longitude": None if longitude is None else float(longitude),
            "solar_time": solar_time, "options": options or None, "school": school,
            "place": found}
