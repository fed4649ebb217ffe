"""Saved charts: create, read (with the chart drawn now), change, delete, list with search by
name and tag, export and import."""

from __future__ import annotations

import base64
import json

from ..api import JSON, LANGS, PNG, SVG, Param, endpoint, json_body, json_response, off_loop, \
    query, wanted_format
from ..problems import Problem
from .charts import FORMAT, picture

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

ID = Param("id", "the record's id", type="integer", required=True, minimum=1, maximum=2**53,
           example=1, where="path")
LANG = Param("lang", "the language of the chart's names", enum=LANGS, default="zh-Hans",
             example="en")
RECORD_EXAMPLE = {"name": "Lin", "birth": "1990-05-17T14:30", "place": "成都",
                  "gender": "female", "solar_time": "zone", "notes": "first reading",
                  "tags": ["client"]}
LIST = (
    Param("q", "only records whose name holds this (any case)", max_length=100, example="lin"),
    Param("tag", "only records with this tag", max_length=60, example="client"),
    Param("limit", "records per page", type="integer", minimum=1, maximum=500, default=50,
          example=20),
    Param("cursor", "the `next` of the previous page", max_length=400),
)


def _store(request: Request) -> Any:
    return request.app.state.store


async def _change(request: Request, work: Any) -> Response:
    """Runs a change of the store in the thread pool, waiting for its outcome: it must commit
    a second before the request's time budget ends, else it is rolled back (503), so that an
    answer of "out of time" always means nothing was written."""
    import anyio

    store = _store(request)
    seconds = max(request.app.state.settings.time_budget - 1.0, 0.5)

    def within() -> Response:
        with store.within(seconds):
            return work()

    return await anyio.to_thread.run_sync(within)


def _cursor(after: tuple[str, int] | None) -> str | None:
    if after is None:
        return None
    return base64.urlsafe_b64encode(json.dumps(after, ensure_ascii=False).encode()).decode()


def _after(text: str | None) -> tuple[str, int] | None:
    if text is None:
        return None
    try:
        name, record_id = json.loads(base64.urlsafe_b64decode(text.encode()))
        if not isinstance(name, str) or isinstance(record_id, bool) or \
                not isinstance(record_id, int):
            raise ValueError
    except (ValueError, TypeError):
        raise Problem("invalid-parameter", "cursor is not one this listing gave",
                      field="cursor") from None
    return name, record_id


def _revision(request: Request) -> int | None:
    """The revision an If-Match header names ("3" or 3), None without one."""
    header = request.headers.get("if-match")
    if header is None or header.strip() == "*":
        return None
    text = header.strip().removeprefix("W/").strip('"')
    if not text.isdigit() or len(text) > 18:
        raise Problem("invalid-parameter", 'If-Match must be an ETag this API gave ("3")',
                      field="If-Match")
    return int(text)


def _answer(record: Any, lang: str, status: int = 200) -> Response:
    return json_response({"record": record.to_dict(), "chart": record.chart().to_dict(lang)},
                         status, headers={"ETag": f'"{record.revision}"',
                                          "Location": f"/api/records/{record.id}"})


@endpoint("GET", "/api/records", "Saved charts, a page at a time", tag="records", params=LIST,
          responses={200: ('{"records": [...], "next": cursor or null}, ordered by name',
                           {JSON: None})})
async def list_records(request: Request) -> Response:
    """Saved charts ordered by name, `limit` at a time, those whose name holds `q` and that
    carry `tag`; `next` is the cursor of the next page (null at the end)."""
    values = query(request, LIST)
    after = _after(values["cursor"])

    def work() -> Response:
        found = _store(request).list(values["q"], values["tag"], limit=values["limit"],
                                     after=after)
        return json_response({"records": [r.to_dict() for r in found.records],
                              "next": _cursor(found.next)})

    return await off_loop(work)


@endpoint("POST", "/api/records", "Save a chart", tag="records", params=(LANG,),
          body={JSON: RECORD_EXAMPLE},
          responses={201: ('{"record": ..., "chart": Chart.to_dict(lang)}', {JSON: None})})
async def create_record(request: Request) -> Response:
    """Saves a birth: name, birth and gender, with tz or place (or an offset in the birth),
    longitude and solar_time, school, options, settings (an object as `zwds.chart` takes it,
    or the "NAME=VALUE" texts of the chart endpoints' `setting`), notes and tags. Every field is checked (a 422 names
    the one at fault) and the chart drawn once before anything is written."""
    values = query(request, (LANG,))
    document = await json_body(request)
    if not isinstance(document, dict):
        raise Problem("invalid-body", "the body must be a JSON object of a record's fields")

    def work() -> Response:
        return _answer(_store(request).create(document), values["lang"], 201)

    return await _change(request, work)


@endpoint("GET", "/api/records/{id}", "A saved chart, drawn now", tag="records",
          params=(ID, LANG, FORMAT),
          responses={200: ('{"record": ..., "chart": Chart.to_dict(lang)}, or the picture',
                           {JSON: None, SVG: None, PNG: None})})
async def read_record(request: Request) -> Response:
    """A saved chart: the record and its chart, drawn now from the birth as it was saved (with
    its school and settings); or
    the chart's picture (`format=svg|png`)."""
    values = query(request, (LANG, FORMAT))
    fmt = wanted_format(request, values["format"], ("json", "svg", "png"))
    record_id = request.path_params["id"]

    def work() -> Response:
        record = _store(request).get(record_id)
        if fmt == "json":
            return _answer(record, values["lang"])
        return picture(record.chart(), None, 0, values["lang"], fmt)

    return await off_loop(work)


@endpoint("PATCH", "/api/records/{id}", "Change a saved chart", tag="records",
          params=(ID, LANG), body={JSON: {"notes": "second reading", "tags": ["client", "vip"]}},
          responses={200: ('{"record": ..., "chart": ...} after the change', {JSON: None})})
async def update_record(request: Request) -> Response:
    """Changes the fields given (the others are kept) in one transaction. With
    `If-Match: "N"` (the ETag of a read), only if the record is still at revision N, else 412:
    two people changing one record do not overwrite each other unknowingly."""
    values = query(request, (LANG,))
    revision = _revision(request)
    document = await json_body(request)
    if not isinstance(document, dict):
        raise Problem("invalid-body", "the body must be a JSON object of the fields to change")
    record_id = request.path_params["id"]
    if "revision" in document or "id" in document:
        raise Problem("invalid-field", "id and revision are kept by the store",
                      field="revision" if "revision" in document else "id")

    def work() -> Response:
        record = _store(request).update(record_id, document, revision=revision)
        return _answer(record, values["lang"])

    return await _change(request, work)


@endpoint("DELETE", "/api/records/{id}", "Delete a saved chart", tag="records", params=(ID,),
          responses={204: ("deleted", {})})
async def delete_record(request: Request) -> Response:
    """Deletes a saved chart (with `If-Match: "N"`, only at revision N)."""
    from starlette.responses import Response

    query(request, ())
    revision = _revision(request)
    record_id = request.path_params["id"]

    def work() -> Response:
        _store(request).delete(record_id, revision=revision)
        return Response(status_code=204)

    return await _change(request, work)


EXPORT = (Param("format", "json, or csv (columns zwds.batch reads)", enum=("json", "csv"),
                default="json", example="csv"),)


@endpoint("GET", "/api/records/export", "Every saved chart, as JSON or CSV", tag="records",
          params=EXPORT, responses={200: ("the export", {JSON: None, "text/csv": None})})
async def export_records(request: Request) -> Response:
    """Every saved chart as JSON ({"schema": "zwds.records/1", "records": [...]}) or as CSV
    whose birth (with offset), gender, longitude and solar_time columns zwds.batch reads."""
    from starlette.responses import Response

    values = query(request, EXPORT)

    def work() -> Response:
        store = _store(request)
        if values["format"] == "csv":
            return Response(store.export_csv().encode("utf-8"), media_type="text/csv",
                            headers={"Content-Disposition": 'attachment; filename="charts.csv"'})
        return Response(store.export_json().encode("utf-8"), media_type=JSON,
                        headers={"Content-Disposition":
                                 'attachment; filename="charts.json"'})

    return await off_loop(work)


@endpoint("POST", "/api/records/import", "Add saved charts from an export", tag="records",
          body={JSON: {"schema": "zwds.records/1", "records": [RECORD_EXAMPLE]},
                "text/csv": "name,birth,gender,place\nLin,1990-05-17T14:30,female,成都\n"},
          responses={201: ('{"imported": n, "ids": [...]}', {JSON: None})})
async def import_records(request: Request) -> Response:
    """Adds the records of a JSON or CSV export (Content-Type says which) in one
    transaction: all of them, or none and a 422 that names the bad line (CSV) or record
    (JSON) and its field."""
    query(request, ())
    kind = request.headers.get("content-type", "").split(";")[0].strip().lower()
    if kind not in (JSON, "text/csv"):
        raise Problem("unsupported-media-type", "send the export as application/json or "
                      "text/csv")
    raw = await request.body()
    try:
        text = raw.decode("utf-8-sig")
    except UnicodeDecodeError:
        raise Problem("invalid-body", "the body must be UTF-8 text") from None

    def work() -> Response:
        store = _store(request)
        added = store.import_csv(text) if kind == "text/csv" else store.import_json(text)
        return json_response({"imported": len(added), "ids": [r.id for r in added]}, 201)

    return await _change(request, work)


@endpoint("GET", "/api/tags", "The tags of saved charts", tag="records",
          responses={200: ('{"tags": {"client": 3, ...}}', {JSON: None})})
async def tags(request: Request) -> Response:
    """Every tag in use, with how many saved charts carry it."""
    query(request, ())
    return await off_loop(lambda: json_response({"tags": _store(request).tags()}))
