"""The saved charts' database layout: its version (SQLite's user_version) and the forward
migrations from every older version, each run in the transaction that opens the store."""

from __future__ import annotations

import sqlite3

# Version 1 kept the tags of a chart as one comma-separated text; version 2 keeps them in a
# table of their own (searchable by tag), the birth place, the zone and longitude it gave, the
# rule options, a revision count and a folded name for search and ordering; version 3 adds the
# school that draws the chart and its chart settings.
VERSION = 3

_VERSION_1 = """
CREATE TABLE charts (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    birth TEXT NOT NULL,
    tz TEXT,
    gender TEXT NOT NULL,
    longitude REAL,
    solar_time TEXT NOT NULL DEFAULT 'zone',
    notes TEXT NOT NULL DEFAULT '',
    tags TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL,
    updated TEXT NOT NULL
);
"""

_VERSION_2 = """
CREATE TABLE record (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    name_key TEXT NOT NULL,
    birth TEXT NOT NULL,
    tz TEXT,
    place TEXT,
    place_id INTEGER,
    zone TEXT NOT NULL,
    longitude REAL,
    solar_time TEXT NOT NULL CHECK (solar_time IN ('zone', 'mean', 'apparent')),
    gender TEXT NOT NULL CHECK (gender IN ('male', 'female')),
    options TEXT NOT NULL DEFAULT '{}',
    notes TEXT NOT NULL DEFAULT '',
    created TEXT NOT NULL,
    updated TEXT NOT NULL,
    revision INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX record_by_name ON record (name_key, id);
CREATE TABLE record_tag (
    record INTEGER NOT NULL REFERENCES record (id) ON DELETE CASCADE,
    tag TEXT NOT NULL,
    PRIMARY KEY (record, tag)
);
CREATE INDEX record_tag_by_tag ON record_tag (tag, record);
"""


# What version 3 adds to version 2's record table: rows saved before get the default school and
# no settings.
_VERSION_3 = """
ALTER TABLE record ADD COLUMN school TEXT NOT NULL DEFAULT 'default'
    CHECK (school IN ('default', 'zhongzhou'));
ALTER TABLE record ADD COLUMN settings TEXT NOT NULL DEFAULT '{}'
"""


def _create_version_1(db: sqlite3.Connection) -> None:
    _script(db, _VERSION_1)


def _script(db: sqlite3.Connection, script: str) -> None:
    """Runs the statements of a script inside the open transaction (executescript would
    commit it first)."""
    for statement in script.split(";"):
        if statement.strip():
            db.execute(statement)


def _version_1_to_2(db: sqlite3.Connection) -> None:
    """Moves the charts of version 1 into version 2's tables: the zone as given becomes the
    record's zone, the comma-separated tags rows of their own."""
    from .records import fold

    _script(db, _VERSION_2)
    rows = db.execute("SELECT id, name, birth, tz, gender, longitude, solar_time, notes, tags, "
                      "created, updated FROM charts ORDER BY id").fetchall()
    for (id_, name, birth, tz, gender, longitude, solar_time, notes, tags, created,
         updated) in rows:
        db.execute(
            "INSERT INTO record (id, name, name_key, birth, tz, zone, longitude, solar_time, "
            "gender, notes, created, updated) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            (id_, name, fold(name), birth, tz, _zone_of(birth, tz), longitude, solar_time,
             gender, notes, created, updated))
        for tag in dict.fromkeys(t.strip() for t in tags.split(",")):
            if tag:
                db.execute("INSERT INTO record_tag VALUES (?, ?)", (id_, tag))
    db.execute("DROP TABLE charts")


def _version_2_to_3(db: sqlite3.Connection) -> None:
    """Adds the school and the settings of a record."""
    _script(db, _VERSION_3)


def _zone_of(birth: str, tz: str | None) -> str:
    """The zone a version 1 birth was read in: its zone, else its own UTC offset."""
    if tz:
        return tz
    import datetime as dt

    offset = dt.datetime.fromisoformat(birth).utcoffset()
    if offset is None:
        raise ValueError(f"a saved birth {birth!r} has neither a zone nor a UTC offset")
    minutes = int(offset.total_seconds() // 60)
    return f"{'-' if minutes < 0 else '+'}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


# MIGRATIONS[n] brings a database of version n to version n + 1; index 0 makes version 1.
MIGRATIONS = (_create_version_1, _version_1_to_2, _version_2_to_3)


def migrate(db: sqlite3.Connection, target: int = VERSION) -> int:
    """Brings the database to `target` inside one transaction and returns the version it had.
    A database of a later version than this code knows is refused (ValueError)."""
    db.execute("BEGIN IMMEDIATE")
    try:
        found = db.execute("PRAGMA user_version").fetchone()[0]
        if found > VERSION:
            raise ValueError(f"the store was written by a later version of zwds (schema "
                             f"{found}; this one knows up to {VERSION})")
        if found == 0 and db.execute("SELECT count(*) FROM sqlite_master").fetchone()[0]:
            raise ValueError("the file is an SQLite database, but not a store of saved charts")
        start = found
        if found == 0 and target >= 2:
            _script(db, _VERSION_2)  # a new store starts at version 2's layout, not version 1's
            start = 2
        for step in MIGRATIONS[start:target]:
            step(db)
        db.execute(f"PRAGMA user_version = {int(target)}")
        db.execute("COMMIT")
    except BaseException:
        db.execute("ROLLBACK")
        raise
    return found
