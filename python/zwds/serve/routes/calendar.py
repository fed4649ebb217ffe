"""The calendar of a date: its lunar date, both sets of pillars and its year's solar terms."""

from __future__ import annotations

from ..api import LANGS, Param, endpoint, json_response, off_loop, query

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

CALENDAR = (
    Param("date", "a date (2026-03-10) or date-time (2026-03-10T14:00[+08:00])",
          required=True, max_length=40, example="2026-03-10"),
    Param("tz", "zone of the date and of the solar term instants (default: the date's "
          "offset, else +08:00)", max_length=64, example="Asia/Shanghai"),
    Param("lang", "the language of names", enum=LANGS, default="zh-Hans", example="en"),
)


def calendar_dict(text: str, tz: str | None, lang: str) -> dict[str, Any]:
    """The calendar page of a date as plain data (what `zwds calendar` prints)."""
    from ...cli.calendar import SOLAR_TERMS, _parse
    from ...model.entry import chart
    from ...model.given import FieldError
    from ...model.moments import calendar_for

    try:
        moment, with_time = _parse(text, tz)
        birth = chart(moment, "male").to_dict(lang)["birth"]
    except (ValueError, TypeError) as error:
        raise FieldError("tz" if tz and "zone" in str(error) else "date", str(error)) \
            from None
    pillars = 4 if with_time else 3
    offset = int(moment.utcoffset().total_seconds() // 60)
    terms = [{"index": index, "name": SOLAR_TERMS[lang][index],
              "instant": instant.to_datetime().astimezone(moment.tzinfo).isoformat()}
             for index, instant in calendar_for(offset).solar_terms(moment.year)]
    return {"date": moment.isoformat(), "with_time": with_time,
            "utc_offset_minutes": offset, "lunar_date": birth["lunar_date"],
            "solar_pillars": birth["solar_pillars"][:pillars],
            "lunar_pillars": birth["lunar_pillars"][:pillars], "solar_terms": terms}


@endpoint("GET", "/api/calendar", "The calendar of a date", tag="calendar", params=CALENDAR)
async def calendar(request: Request) -> Response:
    """The lunar date of a date (and time), its pillars by the solar terms (八字) and by the
    lunar calendar (three without a time of day, four with one), and the 24 solar terms of
    its year with their instants in the zone."""
    values = query(request, CALENDAR)
    return await off_loop(lambda: json_response(
        calendar_dict(values["date"], values["tz"], values["lang"])))
