"""The search: runs of births whose charts meet criteria, paged with an opaque cursor or
streamed as NDJSON, each request within a span and a time budget."""

from __future__ import annotations

import base64
import datetime as dt
import hashlib
import json
import time

from ..api import JSON, NDJSON, Param, endpoint, json_response, off_loop, query, wanted_format
from ..problems import Problem
from .charts import SCHOOL

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Iterator
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

SEARCH = (
    Param("criterion", "a criterion as zwds.search takes it: ziwei@yin, ziwei@career, life=zi, "
          "bureau=wood3, lu=taiyang, taiyang:wang, year=jia-zi, lunar_month=4 ... "
          "(repeatable, all must hold)", required=True, many=True, max_length=100,
          example="ziwei@yin"),
    Param("from", "start of the span: a year, date or date-time", max_length=40,
          default="1900", example="1990"),
    Param("to", "end of the span: a year (included), or a date or date-time (excluded)",
          max_length=40, default="2100", example="1991"),
    Param("gender", "the births' gender", enum=("male", "female", "both"), default="both",
          example="male"),
    Param("tz", "the zone of the span and of the local times: an offset", max_length=64,
          default="+08:00", example="+08:00"),
    Param("solar_time", "the chart clock", enum=("zone", "mean", "apparent"), default="zone",
          example="zone"),
    Param("longitude", "longitude in degrees east, for solar time", type="number",
          minimum=-180, maximum=180),
    Param("limit", "runs per page", type="integer", minimum=1, maximum=1000, default=100,
          example=50),
    Param("cursor", "the `next` of the previous page", max_length=200, example=None),
    SCHOOL,
    Param("format", "json: one page; ndjson: the runs streamed a line each, then a line "
          'with "next"', enum=("json", "ndjson"), example="json"),
)


class _OutOfTime(Exception):
    """Raised by the search's progress callback once the request's budget is spent."""


def _fingerprint(values: dict[str, Any]) -> str:
    """What a cursor belongs to: the search's parameters but the page's."""
    kept = {k: v for k, v in values.items() if k not in ("cursor", "limit", "format")}
    return hashlib.blake2b(json.dumps(kept, sort_keys=True).encode(), digest_size=6).hexdigest()


def _cursor(instant: dt.datetime, values: dict[str, Any]) -> str:
    data = json.dumps({"at": instant.isoformat(), "of": _fingerprint(values)})
    return base64.urlsafe_b64encode(data.encode()).decode().rstrip("=")


def _resume(values: dict[str, Any]) -> dt.datetime | None:
    text = values["cursor"]
    if text is None:
        return None
    try:
        data = json.loads(base64.urlsafe_b64decode(text + "=" * (-len(text) % 4)))
        at = dt.datetime.fromisoformat(data["at"])
        of = data["of"]
    except (ValueError, KeyError, TypeError):
        raise Problem("invalid-parameter", "cursor is not one this search gave",
                      field="cursor") from None
    if of != _fingerprint(values) or at.tzinfo is None:
        raise Problem("invalid-parameter", "cursor belongs to another search: give the same "
                      "criteria and span as for the first page", field="cursor")
    return at


def _clock(values: dict[str, Any]) -> Any:
    from ...cli.search import _clock as clock_of
    from ...model.given import FieldError

    try:
        return clock_of(values["tz"], values["solar_time"], values["longitude"], None)
    except ValueError as error:
        field = "tz" if "zone" in str(error) else "longitude"
        raise FieldError(field, str(error).replace("--", "")) from None


def _search(values: dict[str, Any], years: int, deadline: float) -> Any:
    """The library's search for the request (its span checked against `years`)."""
    from ...search import SearchError, search

    clock = _clock(values)

    def progress(_share: float) -> None:
        if time.monotonic() > deadline:
            raise _OutOfTime

    resume = _resume(values)
    try:
        found = search(*values["criterion"], start=values["from"], end=values["to"],
                       gender=None if values["gender"] == "both" else values["gender"],
                       school=values["school"],
                       clock=clock, progress=progress)
    except SearchError as error:
        text = str(error)
        field = "from" if "time" in text or "year" in text or "span" in text or \
            "search covers" in text or "end must" in text else "criterion"
        raise Problem("invalid-field", text, field=field) from None
    if found.end - found.start > dt.timedelta(days=366 * years):
        raise Problem("invalid-field", f"a search request covers at most {years} years: "
                      "narrow from and to", field="to")
    if resume is not None:
        if not found.start <= resume <= found.end:
            raise Problem("invalid-parameter", "cursor lies outside the span", field="cursor")
        found.start = resume
    return found


def _runs(found: Any, resumed: bool) -> Iterator[Any]:
    """The search's runs; on a page after the first, a sliver of the run before the cursor
    (shorter than the microsecond a cursor is written to) is left out."""
    first = True
    for run in found:
        if first and resumed and run.start == run.end:
            first = False
            continue
        first = False
        yield run


def page(values: dict[str, Any], years: int, budget: float) -> dict[str, Any]:
    """One page: up to `limit` runs, and the cursor of the next page (None at the end)."""
    deadline = time.monotonic() + budget
    found = _search(values, years, deadline)
    runs: list[dict[str, Any]] = []
    next_at = None
    try:
        for run in _runs(found, values["cursor"] is not None):
            if len(runs) == values["limit"]:
                next_at = run.start
                break
            runs.append(run.as_dict())
            next_at = run.end
        else:
            next_at = None
    except _OutOfTime:
        if next_at is None:
            next_at = found.start
    return {"runs": runs, "next": None if next_at is None else _cursor(next_at, values),
            "complete": next_at is None}


def lines(values: dict[str, Any], years: int, budget: float) -> Iterator[bytes]:
    """The runs as NDJSON lines, then {"next": cursor or null, "runs": count}."""
    deadline = time.monotonic() + budget
    found = _search(values, years, deadline)

    def stream() -> Iterator[bytes]:
        count, next_at = 0, None
        try:
            for run in _runs(found, values["cursor"] is not None):
                if count == values["limit"]:
                    next_at = run.start
                    break
                yield json.dumps(run.as_dict(), ensure_ascii=False).encode() + b"\n"
                count += 1
                next_at = run.end
            else:
                next_at = None
        except _OutOfTime:
            next_at = next_at or found.start
        cursor = None if next_at is None else _cursor(next_at, values)
        yield json.dumps({"next": cursor, "runs": count}).encode() + b"\n"

    return stream()


@endpoint("GET", "/api/search", "Births whose charts meet criteria", tag="search",
          params=SEARCH, responses={200: (
              '{"runs": [...], "next": cursor or null, "complete": bool}; as NDJSON a run a '
              'line, then {"next", "runs"}', {JSON: None, NDJSON: None})})
async def search(request: Request) -> Response:
    """Runs of births in a span whose charts meet every criterion, in time order: a run is a
    stretch of time over which a birth gets one and the same chart. A page holds `limit` runs;
    `next` is the cursor of the page after it (null at the end). A request searches within its
    time budget: a page cut short by it has fewer runs and a `next` to go on from."""
    settings = request.app.state.settings
    values = query(request, SEARCH)
    fmt = wanted_format(request, values["format"], ("json", "ndjson"))
    if fmt == "ndjson":
        from starlette.responses import StreamingResponse

        stream = await off_loop(lambda: lines(values, settings.search_years,
                                              settings.search_budget))
        return StreamingResponse(stream, media_type=NDJSON)
    return await off_loop(lambda: json_response(
        page(values, settings.search_years, settings.search_budget)))
