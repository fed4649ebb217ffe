"""Saved charts as JSON and CSV text, and back: what `Store.export_*` writes and
`Store.import_*` reads, each bad line or record named."""

from __future__ import annotations

import csv
import datetime as dt
import io
import json

from .records import GIVEN, KEPT

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Iterable, Iterator
    from typing import Any

    from . import Store

RECORDS_SCHEMA = "zwds.records/1"
# Fields a record carries in the JSON export only when they differ from these defaults, so that
# a record of the default school without settings reads as it did before they existed, and a
# document without them imports as the default school with no settings.
_OMITTED_DEFAULTS = {"school": "default", "settings": {}}
# "birth" is the birth with its UTC offset and "gender", "longitude", "solar_time" follow it,
# as zwds.batch.charts reads them; "given_birth" is the birth as it was given.
CSV_COLUMNS = ("id", "name", "birth", "gender", "longitude", "solar_time", "given_birth", "tz",
               "place", "place_id", "zone", "school", "options", "settings", "notes", "tags",
               "created", "updated", "revision")
_TEXT_COLUMNS = ("name", "place", "notes", "tags")
# A cell that begins so is a formula to a spreadsheet: written with a leading apostrophe
# (which reading takes off again), so that opening an export never runs what a name holds.
_FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r", "'")


def _exported(record: Any) -> dict[str, Any]:
    values = record.to_dict()
    for name, default in _OMITTED_DEFAULTS.items():
        if values[name] == default:
            del values[name]
    return values


def records_json(store: Store) -> str:
    lines = [json.dumps(_exported(record), ensure_ascii=False) for record in store]
    body = ",\n".join(lines)
    return f'{{"schema": "{RECORDS_SCHEMA}", "records": [\n{body}\n]}}\n' if lines else \
        f'{{"schema": "{RECORDS_SCHEMA}", "records": []}}\n'


def _aware_birth(record: Any) -> str:
    from ..model.moments import to_moment

    return to_moment(record.birth, record.zone, "birth").isoformat()


def _cell(column: str, value: Any) -> str:
    if value is None:
        return ""
    if column == "tags":
        value = ";".join(value)
    elif column in ("options", "settings"):
        value = json.dumps(value, ensure_ascii=False, sort_keys=True) if value else ""
    elif isinstance(value, float):
        value = repr(value)
    value = str(value)
    if column in _TEXT_COLUMNS and value.startswith(_FORMULA_STARTS):
        value = "'" + value
    return value


def records_csv(store: Store) -> str:
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(CSV_COLUMNS)
    for record in store:
        values = record.to_dict()
        values["given_birth"] = record.birth
        values["birth"] = _aware_birth(record)
        writer.writerow([_cell(column, values[column]) for column in CSV_COLUMNS])
    return out.getvalue()


def _failure(where: str, line: int, message: str, field: str | None = None) -> Exception:
    from . import ImportFailure

    return ImportFailure(where, line, message, field)


def _kept(where: str, line: int, values: dict[str, Any]) -> dict[str, Any]:
    """The fields the store keeps, as an import may give them: id, place_id and revision whole
    numbers, created and updated ISO date-times with an offset."""
    kept: dict[str, Any] = {}
    for name in ("id", "place_id", "revision"):
        value = values.get(name)
        if value is None:
            continue
        if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value < 2**63:
            raise _failure(where, line, f"{name} must be a whole number from 1 on", name)
        kept[name] = value
    for name in ("created", "updated"):
        value = values.get(name)
        if value is None:
            continue
        try:
            ok = isinstance(value, str) and dt.datetime.fromisoformat(value).utcoffset() \
                is not None
        except ValueError:
            ok = False
        if not ok:
            raise _failure(where, line, f"{name} must be an ISO date-time with its offset",
                           name)
        kept[name] = value
    return kept


def _split(where: str, line: int, values: dict[str, Any]
           ) -> tuple[str, int, dict[str, Any], dict[str, Any]]:
    unknown = [key for key in values if key not in GIVEN and key not in KEPT]
    if unknown:
        raise _failure(where, line, f"unknown field {unknown[0]!r}", unknown[0])
    given = {key: values[key] for key in GIVEN if key in values}
    if given.get("place") is not None:
        given.pop("longitude", None)  # the place's, written along with it
    return where, line, given, _kept(where, line, values)


def read_json(text: str) -> Iterator[tuple[str, int, dict[str, Any], dict[str, Any]]]:
    """The records of an export: (where, position, given fields, kept fields) each."""
    try:
        document = json.loads(text)
    except (ValueError, RecursionError) as error:
        raise _failure("line", getattr(error, "lineno", 1), f"not JSON: {error}") from None
    records = document.get("records") if isinstance(document, dict) else document
    if isinstance(document, dict) and document.get("schema", RECORDS_SCHEMA) != RECORDS_SCHEMA:
        raise _failure("record", 0, f"schema {document.get('schema')!r} is not "
                                    f"{RECORDS_SCHEMA!r}")
    if not isinstance(records, list):
        raise _failure("record", 0, 'expected {"records": [...]} or a list of records')
    for position, values in enumerate(records, 1):
        if not isinstance(values, dict):
            raise _failure("record", position, "a record must be an object")
        yield _split("record", position, values)


def _parsed(column: str, cell: str, where: str, line: int) -> Any:
    if cell == "":
        return None
    if column in _TEXT_COLUMNS and cell.startswith("'"):
        cell = cell[1:]
    try:
        if column in ("id", "place_id", "revision"):
            return int(cell)
        if column == "longitude":
            return float(cell)
        if column in ("options", "settings"):
            return json.loads(cell)
    except ValueError:
        raise _failure(where, line, f"{column} {cell!r} cannot be read", column) from None
    if column == "tags":
        return [tag for tag in cell.split(";") if tag.strip()]
    return cell


def read_csv(text: str) -> Iterable[tuple[str, int, dict[str, Any], dict[str, Any]]]:
    """The rows of a CSV text with a header (CSV_COLUMNS, or name, birth and gender at least):
    (where, line, given fields, kept fields) each; `line` is the row's first line."""
    reader = csv.reader(io.StringIO(text, newline=""))
    try:
        header = next(reader)
    except StopIteration:
        raise _failure("line", 1, "the CSV text is empty: it needs a header") from None
    except csv.Error as error:
        raise _failure("line", 1, f"not CSV: {error}") from None
    header = [name.strip().lstrip("\ufeff") for name in header]
    unknown = [name for name in header if name not in CSV_COLUMNS]
    if unknown:
        raise _failure("line", 1, f"unknown column {unknown[0]!r} (columns: "
                                  f"{', '.join(CSV_COLUMNS)})", unknown[0])
    if len(set(header)) != len(header):
        raise _failure("line", 1, "a column is named twice")
    missing = [name for name in ("name", "gender") if name not in header]
    if missing or not {"birth", "given_birth"} & set(header):
        raise _failure("line", 1, f"missing column {(missing or ['birth'])[0]!r}")
    line = reader.line_num + 1
    while True:
        try:
            row = next(reader)
        except StopIteration:
            return
        except csv.Error as error:
            raise _failure("line", line, f"not CSV: {error}") from None
        if not row:
            line = reader.line_num + 1
            continue
        if len(row) != len(header):
            raise _failure("line", line, f"{len(row)} cells for {len(header)} columns")
        values = {name: _parsed(name, cell, "line", line) for name, cell in zip(header, row)}
        given_birth = values.pop("given_birth", None)
        if given_birth is not None:
            values["birth"] = given_birth
        values.pop("zone", None)
        yield _split("line", line, values)
        line = reader.line_num + 1
