"""Saved charts in an SQLite database: the births of clients or of anyone, with names, notes
and tags; each chart drawn anew whenever its record is read.

    import zwds.store
    with zwds.store.open() as store:            # the user's data folder, or open("charts.db")
        record = store.create(name="Lin", birth="1990-05-17T14:30", place="成都",
                              gender="female", tags=["client"])
        record.chart().life_palace.branch       # drawn now, never stored
        store.update(record.id, notes="first reading in May")
        page = store.list(tag="client")         # page.records, page.next for the next page
        text = store.export_json()              # or export_csv(): columns zwds.batch reads

The database is one file in WAL mode (readers never wait for a writer), written one
transaction per action: a change is whole or absent, also after a crash. Its layout carries a
version and is migrated forward when a store is opened. The command's server (`zwds serve`)
and scripts share one store by opening the same file.
"""

from __future__ import annotations

import contextlib
import dataclasses
import json
import os
import pathlib
import sqlite3
import threading
import time

from . import schema
from .records import (
    Record, RecordError, RecordNotFound, RevisionConflict, checked, fold, now,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Iterable, Iterator, Mapping
    from typing import Any

__all__ = ["ImportFailure", "OutOfTime", "Page", "Record", "RecordError", "RecordNotFound",
           "RevisionConflict", "Store", "data_folder", "default_path", "open"]

FILE_NAME = "charts.sqlite"
MAX_PAGE = 500
# How long a write waits for another process's transaction to end before it gives up.
BUSY_SECONDS = 30.0
_COLUMNS = ("id, name, birth, gender, tz, place, place_id, zone, longitude, solar_time, "
            "school, options, settings, notes, created, updated, revision")


class OutOfTime(TimeoutError):
    """A change that could not be committed within its time budget: nothing was written."""


class ImportFailure(ValueError):
    """An import that wrote nothing: `line` is the line (CSV) or the record's position (JSON)
    that could not be read, `field` the field at fault when one is."""

    def __init__(self, where: str, line: int, message: str, field: str | None = None) -> None:
        super().__init__(f"{where} {line}: {message}")
        self.line = line
        self.field = field


@dataclasses.dataclass(frozen=True)
class Page:
    """One page of a listing: its records and the cursor of the next page (None at the end)."""

    records: list[Record]
    next: tuple[str, int] | None


def data_folder() -> pathlib.Path:
    """The user's data folder: $XDG_DATA_HOME/vorlix-ziwei, else ~/.local/share/vorlix-ziwei."""
    base = os.environ.get("XDG_DATA_HOME", "")
    if not os.path.isabs(base):
        base = os.path.join(os.path.expanduser("~"), ".local", "share")
    return pathlib.Path(base) / "vorlix-ziwei"


def default_path() -> pathlib.Path:
    """The store the command and the server use unless told otherwise."""
    return data_folder() / FILE_NAME


def open(path: str | os.PathLike[str] | None = None) -> Store:  # noqa: A001 - the module's verb
    """The store in a database file (created with its folder when missing; the user's data
    folder by default), migrated to the current layout."""
    return Store(default_path() if path is None else path)


class Store:
    """Saved charts in one SQLite file. Safe to share between threads (each uses a connection
    of its own) and between processes (SQLite's locking; a writer waits up to BUSY_SECONDS for
    another)."""

    def __init__(self, path: str | os.PathLike[str]) -> None:
        self.path = pathlib.Path(path)
        new = not self.path.exists()
        if new:
            # Personal data: the folder and the file are the user's alone.
            self.path.parent.mkdir(mode=0o700, parents=True, exist_ok=True)
            fd = os.open(self.path, os.O_CREAT | os.O_WRONLY, 0o600)
            os.close(fd)
        self._local = threading.local()
        self._connections: list[sqlite3.Connection] = []
        self._lock = threading.Lock()
        try:
            self.migrated_from = schema.migrate(self._db())
        except sqlite3.DatabaseError as error:
            self.close()
            raise ValueError(f"{self.path} is not a store of saved charts: {error}") from None
        except BaseException:
            self.close()
            raise

    # --- connections and transactions -----------------------------------------------------
    def _db(self) -> sqlite3.Connection:
        db = getattr(self._local, "db", None)
        if db is None:
            db = sqlite3.connect(self.path, timeout=BUSY_SECONDS, isolation_level=None,
                                 check_same_thread=False)
            with self._lock:
                self._connections.append(db)  # closed by close(), also when a pragma fails
            db.execute("PRAGMA journal_mode = WAL")
            db.execute("PRAGMA synchronous = FULL")
            db.execute("PRAGMA foreign_keys = ON")
            self._local.db = db
        return db

    @contextlib.contextmanager
    def within(self, seconds: float) -> Iterator[None]:
        """Changes made by this thread inside the block must commit within `seconds`: one that
        would commit later (or an import still reading rows) is rolled back and raises
        OutOfTime, so that a caller that has stopped waiting never finds it written after
        all."""
        before = getattr(self._local, "deadline", None)
        self._local.deadline = time.monotonic() + seconds
        try:
            yield
        finally:
            self._local.deadline = before

    def _check_time(self) -> None:
        deadline = getattr(self._local, "deadline", None)
        if deadline is not None and time.monotonic() > deadline:
            raise OutOfTime("the change took longer than its time budget and was not "
                            "written: try again, or import a smaller part")

    @contextlib.contextmanager
    def _write(self) -> Iterator[sqlite3.Connection]:
        """One transaction that holds the write lock from its start (so that what it reads
        is what it changes): committed whole, or rolled back on any error."""
        db = self._db()
        db.execute("BEGIN IMMEDIATE")
        try:
            yield db
            self._check_time()
        except BaseException:
            db.execute("ROLLBACK")
            raise
        db.execute("COMMIT")

    def close(self) -> None:
        """Closes every connection of the store."""
        with self._lock:
            connections, self._connections = self._connections, []
        for db in connections:
            db.close()
        self._local = threading.local()

    def __enter__(self) -> Store:
        return self

    def __exit__(self, *_: object) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<zwds.store.Store {str(self.path)!r}>"

    # --- reading ---------------------------------------------------------------------------
    def _records(self, db: sqlite3.Connection, where: str, parameters: tuple) -> list[Record]:
        rows = db.execute(f"SELECT {_COLUMNS} FROM record WHERE {where}", parameters).fetchall()
        if not rows:
            return []
        ids = [row[0] for row in rows]
        tags: dict[int, list[str]] = {i: [] for i in ids}
        marks = ", ".join("?" * len(ids))
        for record, tag in db.execute(f"SELECT record, tag FROM record_tag WHERE record IN "
                                      f"({marks}) ORDER BY rowid", ids):
            tags[record].append(tag)
        return [Record(*row[:11], json.loads(row[11]), json.loads(row[12]), row[13],
                       tuple(tags[row[0]]), *row[14:]) for row in rows]

    def get(self, record_id: int) -> Record:
        """The record with an id (RecordNotFound when there is none)."""
        found = self._records(self._db(), "id = ?", (_id(record_id),))
        if not found:
            raise RecordNotFound(f"no saved chart has the id {record_id}")
        return found[0]

    def list(self, query: str | None = None, tag: str | None = None, *, limit: int = 50,
             after: tuple[str, int] | None = None) -> Page:
        """Records ordered by name, `limit` at a time: those whose name holds `query` (any
        case) and that carry `tag`; `after` is the `next` of the page before."""
        if isinstance(limit, bool) or not isinstance(limit, int) or not 1 <= limit <= MAX_PAGE:
            raise ValueError(f"limit must be a whole number from 1 through {MAX_PAGE}")
        where, parameters = ["1"], []
        if query:
            escaped = fold(query).replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_")
            where.append("name_key LIKE ? ESCAPE '\\'")
            parameters.append(f"%{escaped}%")
        if tag:
            where.append("EXISTS (SELECT 1 FROM record_tag t WHERE t.record = record.id "
                         "AND t.tag = ?)")
            parameters.append(tag.strip())
        if after is not None:
            where.append("(name_key, id) > (?, ?)")
            parameters += [str(after[0]), int(after[1])]
        records = self._records(
            self._db(), " AND ".join(where) + " ORDER BY name_key, id LIMIT ?",
            (*parameters, limit + 1))
        more = len(records) > limit
        records = records[:limit]
        return Page(records, (fold(records[-1].name), records[-1].id) if more else None)

    def tags(self) -> dict[str, int]:
        """Every tag in use with the number of records that carry it."""
        return dict(self._db().execute(
            "SELECT tag, count(*) FROM record_tag GROUP BY tag ORDER BY tag").fetchall())

    def __len__(self) -> int:
        return self._db().execute("SELECT count(*) FROM record").fetchone()[0]

    def __iter__(self) -> Iterator[Record]:
        """Every record in id order."""
        last = 0
        while True:
            batch = self._records(self._db(), "id > ? ORDER BY id LIMIT 500", (last,))
            yield from batch
            if len(batch) < 500:
                return
            last = batch[-1].id

    # --- writing ---------------------------------------------------------------------------
    def _insert(self, db: sqlite3.Connection, columns: dict[str, Any], *,
                record_id: int | None = None, created: str | None = None,
                updated: str | None = None, revision: int = 1) -> int:
        stamp = now()
        cursor = db.execute(
            "INSERT INTO record (id, name, name_key, birth, gender, tz, place, place_id, zone, "
            "longitude, solar_time, school, options, settings, notes, created, updated, "
            "revision) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (record_id, columns["name"], fold(columns["name"]), columns["birth"],
             columns["gender"], columns["tz"], columns["place"], columns["place_id"],
             columns["zone"], columns["longitude"], columns["solar_time"], columns["school"],
             _json(columns["options"]), _json(columns["settings"]), columns["notes"],
             created or stamp, updated or created or stamp, revision))
        new_id = cursor.lastrowid
        db.executemany("INSERT INTO record_tag VALUES (?, ?)",
                       [(new_id, tag) for tag in columns["tags"]])
        return new_id

    def create(self, fields: Mapping[str, Any] | None = None, /, **more: Any) -> Record:
        """A new record from the fields of records.GIVEN (name, birth and gender required),
        given as a mapping or as keywords."""
        columns = checked({**(fields or {}), **more})
        with self._write() as db:
            new_id = self._insert(db, columns)
        return self.get(new_id)

    def update(self, record_id: int, changes: Mapping[str, Any] | None = None, /, *,
               revision: int | None = None, **more: Any) -> Record:
        """The record with some fields changed (the others kept; as a mapping or as
        keywords), checked as a whole; with `revision`, only if the record is still at that
        revision (else RevisionConflict)."""
        record_id = _id(record_id)
        changes = {**(changes or {}), **more}
        with self._write() as db:
            current = self._records(db, "id = ?", (record_id,))
            if not current:
                raise RecordNotFound(f"no saved chart has the id {record_id}")
            record = current[0]
            if revision is not None and revision != record.revision:
                raise RevisionConflict(record_id, revision, record.revision)
            given = record.given()
            if "place" in changes and "longitude" not in changes:
                given["longitude"] = None  # the old place's longitude goes with it
            if "longitude" in changes and changes["longitude"] is not None \
                    and "place" not in changes:
                given["place"] = None  # a longitude given now replaces the place's
            columns = checked({**given, **changes})
            db.execute(
                "UPDATE record SET name = ?, name_key = ?, birth = ?, gender = ?, tz = ?, "
                "place = ?, place_id = ?, zone = ?, longitude = ?, solar_time = ?, "
                "school = ?, options = ?, settings = ?, notes = ?, updated = ?, "
                "revision = revision + 1 WHERE id = ?",
                (columns["name"], fold(columns["name"]), columns["birth"], columns["gender"],
                 columns["tz"], columns["place"], columns["place_id"], columns["zone"],
                 columns["longitude"], columns["solar_time"], columns["school"],
                 _json(columns["options"]), _json(columns["settings"]), columns["notes"],
                 now(), record_id))
            if list(columns["tags"]) != list(record.tags):
                db.execute("DELETE FROM record_tag WHERE record = ?", (record_id,))
                db.executemany("INSERT INTO record_tag VALUES (?, ?)",
                               [(record_id, tag) for tag in columns["tags"]])
        return self.get(record_id)

    def add_tags(self, record_id: int, *tags: str) -> Record:
        """Adds tags to a record in one transaction (a read, change and write that another
        writer cannot come between)."""
        record_id = _id(record_id)
        with self._write() as db:
            found = self._records(db, "id = ?", (record_id,))
            if not found:
                raise RecordNotFound(f"no saved chart has the id {record_id}")
            from .records import _tags

            wanted = _tags([*found[0].tags, *tags])
            db.executemany("INSERT OR IGNORE INTO record_tag VALUES (?, ?)",
                           [(record_id, tag) for tag in wanted])
            db.execute("UPDATE record SET updated = ?, revision = revision + 1 WHERE id = ?",
                       (now(), record_id))
        return self.get(record_id)

    def delete(self, record_id: int, *, revision: int | None = None) -> None:
        """Removes a record (RecordNotFound when there is none)."""
        record_id = _id(record_id)
        with self._write() as db:
            row = db.execute("SELECT revision FROM record WHERE id = ?", (record_id,)).fetchone()
            if row is None:
                raise RecordNotFound(f"no saved chart has the id {record_id}")
            if revision is not None and revision != row[0]:
                raise RevisionConflict(record_id, revision, row[0])
            db.execute("DELETE FROM record WHERE id = ?", (record_id,))

    # --- export and import -----------------------------------------------------------------
    def export_json(self) -> str:
        """Every record as JSON text: {"schema": "zwds.records/1", "records": [...]}, one
        record a line."""
        from .exchange import records_json

        return records_json(self)

    def export_csv(self) -> str:
        """Every record as CSV text with a header; its "birth" column (with UTC offsets),
        "gender", "longitude" and "solar_time" are what `zwds.batch.charts` reads."""
        from .exchange import records_csv

        return records_csv(self)

    def import_json(self, text: str) -> list[Record]:
        """Adds the records of an export_json text in one transaction: all of them, or none
        when one cannot be read (ImportFailure names it)."""
        from .exchange import read_json

        return self._import(read_json(text))

    def import_csv(self, text: str) -> list[Record]:
        """Adds the rows of a CSV text (export_csv's columns; name, birth and gender at least)
        in one transaction: all of them, or none (ImportFailure names the bad line)."""
        from .exchange import read_csv

        return self._import(read_csv(text))

    def _import(self, rows: Iterable[tuple[str, int, dict[str, Any], dict[str, Any]]]
                ) -> list[Record]:
        ids = []
        with self._write() as db:
            for where, line, fields, kept in rows:
                self._check_time()
                try:
                    columns = checked(fields, place_id=kept.get("place_id"))
                except RecordError as error:
                    raise ImportFailure(where, line, str(error), error.field) from None
                record_id = kept.get("id")
                if record_id is not None and db.execute(
                        "SELECT 1 FROM record WHERE id = ?", (record_id,)).fetchone():
                    raise ImportFailure(where, line, f"a saved chart with the id {record_id} "
                                                     "exists already", "id")
                ids.append(self._insert(db, columns, record_id=record_id,
                                        created=kept.get("created"),
                                        updated=kept.get("updated"),
                                        revision=kept.get("revision") or 1))
        return [self.get(i) for i in ids]


def _json(value: Any) -> str:
    return json.dumps(value, ensure_ascii=False, sort_keys=True)


def _id(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 1 <= value < 2**63:
        raise RecordNotFound(f"no saved chart has the id {value!r}")
    return value

