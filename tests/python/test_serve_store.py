"""zwds.store: saved charts in a real SQLite file: create, read, change, delete, search by name
and tag, paging, export and import, a failing import, concurrent writers from two processes, a
crash mid-write, and the migration of a version 1 store."""

from __future__ import annotations

import contextlib
import json
import multiprocessing
import pathlib
import shutil
import sqlite3

import pytest

import zwds
import zwds.store
from zwds.store import ImportFailure, RecordError, RecordNotFound, RevisionConflict

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "store"
LIN = {"name": "Lin Mei", "birth": "1990-05-17T14:30", "place": "成都", "gender": "female",
       "notes": "first reading", "tags": ["client", "family"]}
ANNA = {"name": "Anna", "birth": "1985-01-02T03:04+01:00", "gender": "male",
        "solar_time": "mean", "longitude": 13.4, "tags": ["client"]}
# A chart of the other school with settings, a table among them.
ZHONG = {"name": "Zhong", "birth": "1972-08-15T23:30+08:00", "gender": "female",
         "school": "zhongzhou", "settings": {"astro_type": "earth", "day_divide": "current",
                                             "mutagens": {"庚": ["taiyang", "wuqu", "tiantong",
                                                                 "taiyin"]}}}
# ZHONG's settings as a record keeps them: as a chart reports them, its tables by key.
ZHONG_KEPT = {"astro_type": "earth", "day_divide": "current",
              "mutagens": {"geng": ["taiyang", "wuqu", "tiantong", "taiyin"]}}


@pytest.fixture()
def store(tmp_path):
    with zwds.store.open(tmp_path / "charts.sqlite") as opened:
        yield opened


def test_a_record_keeps_the_birth_as_given_and_draws_its_chart_anew(store):
    record = store.create(LIN)
    assert (record.birth, record.place, record.tz, record.zone, record.longitude) == \
        ("1990-05-17T14:30", "成都", None, "Asia/Shanghai", 104.06667)
    assert record.chart() == zwds.chart("1990-05-17T14:30", "female", place="Chengdu")
    assert store.get(record.id) == record
    assert (record.revision, record.tags) == (1, ("client", "family"))


def test_update_changes_what_is_given_and_keeps_the_rest(store):
    record = store.create(LIN)
    changed = store.update(record.id, {"notes": "second", "place": "台北"})
    assert (changed.notes, changed.name, changed.zone, changed.revision) == \
        ("second", "Lin Mei", "Asia/Taipei", 2)
    assert changed.chart().birth.longitude == pytest.approx(121.53, abs=0.01)
    with pytest.raises(RevisionConflict):
        store.update(record.id, {"notes": "stale"}, revision=1)
    assert store.get(record.id).notes == "second"


def test_delete_removes_the_record_and_its_tags(store):
    record = store.create(LIN)
    store.delete(record.id)
    with pytest.raises(RecordNotFound):
        store.get(record.id)
    assert store.tags() == {}


@pytest.mark.parametrize("change, field", [
    ({"name": " "}, "name"),
    ({"birth": "1990-05-17"}, "birth"),
    ({"birth": "1990-05-17T14:30", "place": None}, "birth"),
    ({"gender": "other"}, "gender"),
    ({"tz": "Mars/Olympus"}, "tz"),
    ({"place": "Springfield"}, "place"),
    ({"place": "Nowhereville"}, "place"),
    ({"longitude": 200.0, "place": None, "solar_time": "mean"}, "longitude"),
    ({"longitude": 100.0}, "longitude"),
    ({"solar_time": "sidereal"}, "solar_time"),
    ({"options": {"sihua": "option99"}}, "options"),
    ({"tags": ["a;b"]}, "tags"),
    ({"colour": "red"}, "colour"),
    ({"school": "zhongzou"}, "school"),
    ({"school": ["zhongzhou"]}, "school"),
    ({"settings": {"astro_type": "sky"}}, "settings"),
    ({"settings": {"colour": "red"}}, "settings"),
    ({"settings": ["astro_type"]}, "settings"),
    ({"settings": "astro_type=earth"}, "settings"),
    ({"settings": {"mutagens": {"庚": ["taiyang"]}}}, "settings"),
], ids=["empty-name", "date-only", "no-zone", "gender", "zone", "ambiguous-place",
        "unknown-place", "longitude-range", "place-and-longitude", "clock", "option", "tag",
        "unknown-field", "school", "school-not-text", "setting-value", "setting-name",
        "setting-not-name-value", "settings-as-one-text", "short-mutagen-row"])
def test_a_bad_field_is_named_and_nothing_is_written(store, change, field):
    with pytest.raises(RecordError) as caught:
        store.create({**LIN, **change})
    assert caught.value.field == field
    assert len(store) == 0


def test_school_and_settings_are_kept_and_draw_the_reopened_chart(tmp_path):
    path = tmp_path / "charts.sqlite"
    expected = zwds.chart(ZHONG["birth"], "female", school="zhongzhou",
                          settings=ZHONG["settings"])
    assert expected != zwds.chart(ZHONG["birth"], "female")
    with zwds.store.open(path) as store:
        record = store.create(ZHONG)
        compact = store.create({**ZHONG, "name": "Compact", "settings": [
            "astro_type=earth", "day_divide=current",
            "mutagens=庚:taiyang,wuqu,tiantong,taiyin"]})
    with zwds.store.open(path) as store:  # the file read anew
        again = store.get(record.id)
        assert (again.school, again.settings) == ("zhongzhou", ZHONG_KEPT)
        assert again.chart() == expected
        assert store.get(compact.id).settings == ZHONG_KEPT
        kept = store.update(record.id, {"notes": "second"})
        assert (kept.school, kept.settings, kept.chart()) == ("zhongzhou", ZHONG_KEPT, expected)
        # Settings given at their defaults are no settings.
        assert store.update(compact.id, {"settings": {"astro_type": "heaven"}}).settings == {}
        reset = store.update(record.id, {"school": "default", "settings": None})
        assert (reset.school, reset.settings) == ("default", {})
        assert reset.chart() == zwds.chart(ZHONG["birth"], "female")


def test_list_searches_by_name_and_tag_and_pages_by_name(store):
    for n in range(7):
        store.create({**ANNA, "name": f"Client {n}", "tags": ["client"] if n % 2 else []})
    store.create(LIN)
    assert [r.name for r in store.list("LIN").records] == ["Lin Mei"]
    assert [r.name for r in store.list("100%").records] == []  # wildcards are literal
    assert [r.name for r in store.list(tag="client").records] == \
        ["Client 1", "Client 3", "Client 5", "Lin Mei"]
    names, after = [], None
    while True:
        page = store.list(limit=3, after=after)
        names += [r.name for r in page.records]
        if page.next is None:
            break
        after = page.next
    assert names == sorted(names, key=str.casefold) and len(names) == 8


def test_json_export_then_import_equals_the_original(store, tmp_path):
    for fields in (LIN, ANNA, {**ANNA, "name": "=SUM(A1)", "notes": "line\nbreak"}, ZHONG):
        store.create(fields)
    text = store.export_json()
    exported = json.loads(text)["records"]
    # The school and the settings travel only when they are not the defaults.
    assert [("school" in r, "settings" in r) for r in exported] == \
        [(False, False)] * 3 + [(True, True)]
    assert (exported[3]["school"], exported[3]["settings"]) == ("zhongzhou", ZHONG_KEPT)
    with zwds.store.open(tmp_path / "copy.sqlite") as copy:
        copy.import_json(text)
        assert copy.export_json() == text
        assert [r.chart() for r in copy] == [r.chart() for r in store]


def test_a_document_without_school_or_settings_imports_as_the_default(store):
    document = {"schema": "zwds.records/1", "records": [
        {"id": 7, "name": "Old", "birth": "1990-05-17T14:30", "tz": "Asia/Shanghai",
         "place": None, "place_id": None, "zone": "Asia/Shanghai", "longitude": None,
         "solar_time": "zone", "gender": "female", "options": {}, "notes": "", "tags": [],
         "created": "2024-01-05T09:00:00.000+00:00",
         "updated": "2024-01-05T09:00:00.000+00:00", "revision": 2}]}
    [record] = store.import_json(json.dumps(document))
    assert (record.id, record.school, record.settings) == (7, "default", {})
    assert record.chart() == zwds.chart("1990-05-17T14:30", "female", tz="Asia/Shanghai")


def test_csv_export_then_import_equals_the_original_and_batch_reads_it(store, tmp_path):
    import csv
    import io

    import zwds.batch

    for fields in (LIN, ANNA, {**ANNA, "name": "=SUM(A1)", "notes": "two\nlines"}, ZHONG):
        store.create(fields)
    text = store.export_csv()
    assert "'=SUM(A1)" in text  # a spreadsheet shows it as text, never runs it
    with zwds.store.open(tmp_path / "copy.sqlite") as copy:
        copy.import_csv(text)
        assert copy.export_csv() == text
        assert [r.chart() for r in copy] == [r.chart() for r in store]
    rows = list(csv.DictReader(io.StringIO(text)))
    zone_rows = [row for row in rows if row["solar_time"] == "zone"]
    table = zwds.batch.charts([row["birth"] for row in zone_rows],
                              [row["gender"] for row in zone_rows])
    expected = [store.get(int(row["id"])).chart().life_palace.branch for row in zone_rows]
    assert table.column("life_palace").to_pylist() == [int(b) for b in expected]


@pytest.mark.parametrize("text, where, line, field", [
    ("name,birth,gender\nA,1990-01-01T00:00+08:00,male\nB,1990-13-01T00:00+08:00,male\n",
     "line", 3, "birth"),
    ("name,birth,gender\nA,1990-01-01T00:00+08:00,male\n\"B\nC\",1990-01-01T00:00+08:00,x\n",
     "line", 3, "gender"),
    ("name,birth,gender,colour\nA,1990-01-01T00:00+08:00,male,red\n", "line", 1, "colour"),
    ("name,birth,gender,longitude\nA,1990-01-01T00:00+08:00,male,east\n", "line", 2,
     "longitude"),
    ('{"records": [{"name": "A", "birth": "1990-01-01T00:00+08:00", "gender": "male"}, '
     '{"name": "B", "birth": "1990-01-01T00:00+08:00", "gender": "male", "place": "Xyzzy"}]}',
     "record", 2, "place"),
    ('{"records": [{"name": "A", "birth": "1990-01-01T00:00+08:00", "gender": "male", '
     '"id": 1}]}', "record", 1, "id"),
    ('{"records": [{"name": "A", "birth": "1990-01-01T00:00+08:00", "gender": "male"}, '
     '{"name": "B", "birth": "1990-01-01T00:00+08:00", "gender": "male", "school": "x"}]}',
     "record", 2, "school"),
    ("name,birth,gender,settings\nA,1990-01-01T00:00+08:00,male,\n"
     'B,1990-01-01T00:00+08:00,male,"{""astro_type"": ""sky""}"\n', "line", 3, "settings"),
], ids=["bad-date", "bad-gender-after-a-two-line-cell", "unknown-column", "bad-number",
        "unknown-place", "id-taken", "unknown-school", "bad-setting"])
def test_a_failing_import_writes_nothing_and_names_its_line(store, text, where, line, field):
    store.create(ANNA)
    before = store.export_json()
    with pytest.raises(ImportFailure) as caught:
        (store.import_json if text.startswith("{") else store.import_csv)(text)
    assert (caught.value.line, caught.value.field) == (line, field)
    assert str(caught.value).startswith(f"{where} {line}:")
    assert store.export_json() == before


def _add_tags(path: str, worker: int, count: int) -> None:
    with zwds.store.open(path) as store:
        for n in range(count):
            store.add_tags(1, f"w{worker}-{n}")
            store.create({**ANNA, "name": f"w{worker}-{n}"})


def test_two_processes_writing_at_once_lose_no_update(tmp_path):
    path = str(tmp_path / "charts.sqlite")
    with zwds.store.open(path) as store:
        store.create(LIN)
    context = multiprocessing.get_context("spawn")
    workers = [context.Process(target=_add_tags, args=(path, w, 12)) for w in (1, 2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join(120)
    assert [w.exitcode for w in workers] == [0, 0]
    with zwds.store.open(path) as store:
        record = store.get(1)
        assert len(record.tags) == 2 + 24 and record.revision == 25
        assert len(store) == 25


def _crash_mid_import(path: str) -> None:
    import os

    with zwds.store.open(path) as store:
        db = store._db()
        db.execute("BEGIN IMMEDIATE")
        store._insert(db, zwds.store.records.checked(ANNA))
        os._exit(3)  # the process dies inside the transaction


def test_a_crash_mid_write_leaves_the_last_committed_state(tmp_path):
    path = str(tmp_path / "charts.sqlite")
    with zwds.store.open(path) as store:
        store.create(LIN)
        before = store.export_json()
    process = multiprocessing.get_context("spawn").Process(target=_crash_mid_import,
                                                           args=(path,))
    process.start()
    process.join(60)
    assert process.exitcode == 3
    with zwds.store.open(path) as store:
        assert store.export_json() == before
        store.create(ANNA)  # and the store takes writes again


def test_a_version_1_store_is_migrated_when_opened(tmp_path):
    path = tmp_path / "old.sqlite"
    shutil.copy(DATA / "version1.sqlite", path)
    with zwds.store.open(path) as store:
        assert store.migrated_from == 1
        records = {r.id: r for r in store}
        assert sorted(records) == [1, 2, 5]
        assert records[1].tags == ("client", "family")
        assert (records[1].zone, records[2].zone, records[5].zone) == \
            ("Asia/Shanghai", "+01:00", "+08:00")
        assert records[1].chart() == zwds.chart("1990-05-17T14:30", "female",
                                                tz="Asia/Shanghai")
        assert store.list(tag="family").records == [records[1]]
        assert records[1].created == "2024-01-05T09:00:00.000+00:00"
        store.create(LIN)
    with zwds.store.open(path) as store:
        assert store.migrated_from == zwds.store.schema.VERSION and len(store) == 4
        assert [(r.school, r.settings) for r in store] == [("default", {})] * 4


def _version_2_store(path: pathlib.Path) -> None:
    """A store of version 2, written as the code of that version wrote one."""
    from zwds.store import schema

    with contextlib.closing(sqlite3.connect(path, isolation_level=None)) as db:
        schema.migrate(db, target=2)
        db.execute(
            "INSERT INTO record (id, name, name_key, birth, tz, place, place_id, zone, "
            "longitude, solar_time, gender, options, notes, created, updated, revision) VALUES "
            "(3, 'Lin Mei', 'lin mei', '1990-05-17T14:30', NULL, '成都', NULL, "
            "'Asia/Shanghai', 104.06667, 'mean', 'female', '{\"sihua\": \"option2\"}', "
            "'notes', '2024-01-05T09:00:00.000+00:00', '2024-02-05T09:00:00.000+00:00', 4)")
        db.execute("INSERT INTO record_tag VALUES (3, 'client')")


def test_a_version_2_store_gets_the_default_school_and_no_settings(tmp_path):
    path = tmp_path / "v2.sqlite"
    _version_2_store(path)
    with zwds.store.open(path) as store:
        assert store.migrated_from == 2
        [record] = store
        assert (record.id, record.school, record.settings, record.options, record.tags,
                record.revision, record.solar_time, record.updated) == \
            (3, "default", {}, {"sihua": "option2"}, ("client",), 4, "mean",
             "2024-02-05T09:00:00.000+00:00")
        assert record.chart() == zwds.chart("1990-05-17T14:30", "female", tz="Asia/Shanghai",
                                            longitude=104.06667, solar_time="mean",
                                            options={"sihua": "option2"})
        assert store.update(3, {"school": "zhongzhou"}).chart() == \
            zwds.chart("1990-05-17T14:30", "female", tz="Asia/Shanghai", longitude=104.06667,
                       solar_time="mean", options={"sihua": "option2"}, school="zhongzhou")


def test_a_failing_migration_leaves_the_version_2_store_as_it_was(tmp_path, monkeypatch):
    from zwds.store import schema

    path = tmp_path / "v2.sqlite"
    _version_2_store(path)

    def half_then_fail(db):
        schema._version_2_to_3(db)
        raise RuntimeError("the migration stops half-way")

    monkeypatch.setattr(schema, "MIGRATIONS", (*schema.MIGRATIONS[:2], half_then_fail))
    with pytest.raises(RuntimeError, match="half-way"):
        zwds.store.open(path)
    with contextlib.closing(sqlite3.connect(path)) as db:
        assert db.execute("PRAGMA user_version").fetchone()[0] == 2
        columns = [row[1] for row in db.execute("PRAGMA table_info(record)")]
        assert "school" not in columns and "settings" not in columns
        assert db.execute("SELECT id, revision FROM record").fetchall() == [(3, 4)]
    monkeypatch.undo()
    with zwds.store.open(path) as store:
        assert [r.id for r in store] == [3]


def test_a_store_of_a_later_version_or_another_database_is_refused(tmp_path):
    later = tmp_path / "later.sqlite"
    with contextlib.closing(sqlite3.connect(later)) as db:
        db.execute("PRAGMA user_version = 99")
    with pytest.raises(ValueError, match="later version"):
        zwds.store.open(later)
    other = tmp_path / "other.sqlite"
    with contextlib.closing(sqlite3.connect(other)) as db:
        db.execute("CREATE TABLE things (x)")
    with pytest.raises(ValueError, match="not a store"):
        zwds.store.open(other)
    text = tmp_path / "text.sqlite"
    text.write_text("not a database at all " * 100)
    with pytest.raises(ValueError, match="not a store"):
        zwds.store.open(text)


def test_a_new_store_is_the_users_alone(tmp_path):
    path = tmp_path / "private" / "charts.sqlite"
    zwds.store.open(path).close()
    assert path.stat().st_mode & 0o077 == 0
    assert path.parent.stat().st_mode & 0o077 == 0
    with zwds.store.open(path) as store:
        assert json.loads(store.export_json()) == {"schema": "zwds.records/1", "records": []}


def test_a_change_past_its_time_budget_is_rolled_back(store):
    record = store.create(LIN)
    with store.within(0.0):
        with pytest.raises(zwds.store.OutOfTime):
            store.update(record.id, {"notes": "too late"})
        with pytest.raises(zwds.store.OutOfTime):
            store.import_csv("name,birth,gender\nA,1990-01-01T00:00+08:00,male\n")
    assert store.get(record.id).notes == LIN["notes"] and len(store) == 1
    assert store.update(record.id, {"notes": "in time"}).notes == "in time"
