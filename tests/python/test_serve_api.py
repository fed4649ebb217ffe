"""`zwds serve` as a client sees it: a real server on a loopback port, asked over HTTP. Every
endpoint's main path against the library's own result (and the JSON Schemas), the table of bad
inputs (each a 4xx problem naming its field, never a 500), limits, headers, the OpenAPI
document's examples, and the logs."""

from __future__ import annotations

import json
import pathlib

import httpx
import jsonschema
import pytest

import zwds

DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs"
BIRTH = {"birth": "1990-05-17T14:30+08:00", "gender": "female"}
PROBLEM = "application/problem+json"


@pytest.fixture(scope="module")
def client(server):
    with httpx.Client(base_url=server, timeout=60) as http:
        yield http


def schema(name: str) -> dict:
    return json.loads((DOCS / f"{name}.schema.json").read_text(encoding="utf-8"))


@pytest.mark.parametrize("params, arguments", [
    ({**BIRTH, "lang": "en"}, {}),
    ({"birth": "1990-05-17T14:30", "gender": "male", "place": "成都", "solar_time": "mean",
      "lang": "zh-Hant"}, {"place": "Chengdu", "solar_time": "mean"}),
    ({**BIRTH, "option": ["sihua=option2", "placement.tiankui=option2"]},
     {"options": {"sihua": "option2", "placement": {"tiankui": "option2"}}}),
    ({**BIRTH, "lang": "vi"}, {}),
    ({**BIRTH, "school": "zhongzhou", "option": "placement.jiekong=option3"},
     {"school": "zhongzhou", "options": {"placement": {"jiekong": "option3"}}}),
], ids=["offset", "place-mean-solar", "options", "vietnamese", "zhongzhou-school"])
def test_chart_is_the_librarys_chart(client, params, arguments):
    answer = client.get("/api/chart", params=params)
    assert answer.status_code == 200, answer.text
    body = answer.json()
    jsonschema.validate(body, schema("chart"))
    birth = params["birth"] if "place" not in params else params["birth"]
    expected = zwds.chart(birth, params["gender"], **arguments)
    assert body == expected.to_dict(params.get("lang", "zh-Hans"))


def test_chart_picture_is_the_librarys_picture(client):
    svg = client.get("/api/chart", params=BIRTH, headers={"Accept": "image/svg+xml"})
    assert svg.headers["content-type"].startswith("image/svg+xml")
    assert svg.text == zwds.chart(BIRTH["birth"], "female").to_svg()
    korean = client.get("/api/chart", params={**BIRTH, "lang": "ko", "format": "svg"})
    assert korean.text == zwds.chart(BIRTH["birth"], "female").to_svg("ko")
    png = client.get("/api/chart", params={**BIRTH, "format": "png", "at": "2026-03"})
    assert png.headers["content-type"] == "image/png"
    assert png.content.startswith(b"\x89PNG\r\n\x1a\n")


@pytest.mark.parametrize("at, layers", [("2026-03-20", 3), ("2026", 5), ("2026-03-10T14:00", 2)],
                         ids=["month-of-a-date", "hour-of-a-year", "year-of-a-minute"])
def test_picture_overlays_the_layers_asked_for(client, at, layers):
    from zwds.cli.common import horoscope_of
    from zwds.draw.picture import view_svg
    from zwds.draw.view import chart_view

    answer = client.get("/api/chart", params={**BIRTH, "at": at, "layers": layers,
                                              "format": "svg"})
    chart = zwds.chart(BIRTH["birth"], "female")
    horoscope, named = horoscope_of(chart, at, None)
    assert named != layers
    assert answer.text == view_svg(chart_view(chart, horoscope, "zh-Hans", layers))


@pytest.mark.parametrize("params", [
    {**BIRTH, "at": "2026-03-20", "layers": 3, "lang": "en", "chart": "true"},
    {"birth": "1990-05-17T14:30", "place": "成都", "gender": "male"},
], ids=["with-a-horoscope", "natal"])
def test_view_is_the_picture_and_the_horoscope_in_one_answer(client, params):
    view = client.get("/api/view", params=params).json()
    picture = {k: v for k, v in params.items() if k != "chart"}
    assert view["svg"] == client.get("/api/chart", params={**picture, "format": "svg"}).text
    if "at" in params:
        horoscope = {k: v for k, v in picture.items() if k != "layers"}
        assert view["horoscope"] == client.get("/api/horoscope", params=horoscope).json()
        assert view["chart"] == client.get("/api/chart", params={
            k: v for k, v in horoscope.items() if k != "at"}).json()
    else:
        assert view["horoscope"] is None and "chart" not in view


@pytest.mark.parametrize("birth, at, offset", [
    ({"birth": "1990-05-17T14:30", "place": "成都"}, "2026-03-10T14:00", "+08:00"),
    ({"birth": "1990-07-04T12:00", "tz": "America/New_York"}, "2026-01-10T14:00", "-05:00"),
    ({"birth": "1990-07-04T12:00-04:00"}, "2026-01-10T14:00", "-04:00"),
], ids=["place-born-in-summer-time", "zone-born-in-summer-time", "offset-only"])
def test_a_moment_is_read_in_the_births_zone_at_that_moment(client, birth, at, offset):
    # Births in summer time (China kept one until 1991): a later moment is read with the
    # zone's own offset then, not with the birth's.
    params = {**birth, "gender": "female", "at": at}
    horoscope = client.get("/api/horoscope", params=params).json()
    assert horoscope["at"] == f"{at}:00{offset}"
    assert client.get("/api/view", params=params).json()["horoscope"] == horoscope


@pytest.mark.parametrize("lang, spring", [
    ("zh-Hans", "立春"), ("zh-Hant", "立春"), ("en", "Start of Spring"), ("ja", "立春"),
    ("ko", "입춘"), ("vi", "Lập xuân")], ids=["zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"])
def test_names_and_calendar_are_the_librarys_in_every_language(client, lang, spring):
    from zwds.model import names
    from zwds.model.profile import default_context

    body = client.get("/api/names", params={"lang": lang}).json()
    for table in ("branches", "palaces", "brightness", "transforms", "transform_sources",
                  "bureaus", "layers", "terms"):
        assert body[table] == {key: names.label(table, key, lang)
                               for key in names.names_data()[table]}, table
    assert list(body["brightness"]) == list(names.BRIGHTNESS_KEYS)
    context = default_context()
    assert [s["key"] for s in body["stars"]] == \
        [context.star_metadata(i)["key"] for i in range(context.star_count)]
    stars = {s["key"]: s for s in body["stars"]}
    assert stars["ziwei"] == {"key": "ziwei", "name": names.star_label("ziwei", lang),
                              "category": "major", "natal": True}
    assert not stars["flow.lucun"]["natal"]
    assert (len(body["lunar_months"]), len(body["lunar_days"])) == (12, 30)
    date = names.lunar_date_label(4, 23, False, lang)  # 四月廿三, 4월 23일, ngày 23 tháng 4
    assert body["lunar_months"][3] in date and body["lunar_days"][22] in date, date

    page = client.get("/api/calendar", params={"date": "2026-03-10T14:00", "lang": lang})
    assert page.status_code == 200, page.text
    page = page.json()
    assert page["solar_terms"][2]["name"] == spring
    assert page["lunar_date"] == zwds.chart("2026-03-10T14:00+08:00", "male").to_dict(
        lang)["birth"]["lunar_date"]


def test_horoscope_is_the_librarys_horoscope(client):
    answer = client.get("/api/horoscope", params={**BIRTH, "at": "2026-03-10T14:00",
                                                  "lang": "en"})
    body = answer.json()
    jsonschema.validate(body, schema("horoscope"))
    chart = zwds.chart(BIRTH["birth"], "female")
    assert body == chart.horoscope("2026-03-10T14:00+08:00").to_dict("en")


def test_patterns_calendar_cast_and_options_are_the_librarys(client):
    chart = zwds.chart(BIRTH["birth"], "female")
    patterns = client.get("/api/patterns", params=BIRTH).json()["patterns"]
    assert patterns == chart.to_dict()["patterns"]

    page = client.get("/api/calendar", params={"date": "1990-05-17T14:30",
                                               "tz": "+08:00"}).json()
    birth = chart.to_dict()["birth"]
    assert (page["lunar_date"], page["solar_pillars"], page["lunar_pillars"]) == \
        (birth["lunar_date"], birth["solar_pillars"], birth["lunar_pillars"])
    assert len(page["solar_terms"]) == 24 and page["solar_terms"][2]["name"] == "立春"
    assert len(client.get("/api/calendar", params={"date": "2026-03-10"})
               .json()["solar_pillars"]) == 3

    cast = client.get("/api/cast", params={"number": 1234, "gender": "male"}).json()
    jsonschema.validate(cast, schema("chart"))
    assert cast == zwds.cast(number=1234, gender="male").to_dict()

    options = client.get("/api/options").json()["options"]
    assert [(o["component"], o["name"]) for o in options] == \
        [(o.component, o.name) for o in zwds.options()]


def test_places_by_name(client):
    found = client.get("/api/places", params={"q": "台北"}).json()["places"]
    assert found[0]["name"] == "Taipei" and found[0]["zone"] == "Asia/Taipei"
    one = client.get(f"/api/places/{found[0]['id']}").json()
    assert one["country_name"] == "Taiwan"
    assert client.get("/api/places", params={"q": "Xyzzyville"}).json() == {"places": []}


def _search_params(**more):
    return {"criterion": ["ziwei@yin", "bureau=wood3"], "from": "1990", "to": "1991",
            "gender": "male", **more}


def test_search_pages_join_into_the_librarys_runs(client):
    expected = [run.as_dict() for run in zwds.search("ziwei@yin", "bureau=wood3", start=1990,
                                                      end=1991, gender="male")]
    assert len(expected) > 25
    runs, cursor, pages = [], None, 0
    while True:
        params = _search_params(limit=10, **({"cursor": cursor} if cursor else {}))
        page = client.get("/api/search", params=params).json()
        runs += page["runs"]
        pages += 1
        cursor = page["next"]
        if cursor is None:
            assert page["complete"]
            break
    assert runs == expected and pages == len(expected) // 10 + 1


def test_search_streams_ndjson(client):
    with client.stream("GET", "/api/search", params=_search_params(limit=7),
                       headers={"Accept": "application/x-ndjson"}) as answer:
        assert answer.headers["content-type"].startswith("application/x-ndjson")
        lines = [json.loads(line) for line in answer.iter_lines() if line]
    expected = [run.as_dict() for run in zwds.search("ziwei@yin", "bureau=wood3", start=1990,
                                                      end=1991, gender="male", limit=7)]
    assert lines[:-1] == expected
    assert lines[-1]["runs"] == 7 and lines[-1]["next"]


def test_saved_charts_over_http(client):
    record = {"name": "Zhou Test", "birth": "1988-08-08T08:08", "place": "成都",
              "gender": "male", "tags": ["api-test"], "notes": "from the API test"}
    made = client.post("/api/records", json=record)
    assert made.status_code == 201, made.text
    body = made.json()
    location, etag = made.headers["location"], made.headers["etag"]
    assert body["chart"] == zwds.chart("1988-08-08T08:08", "male",
                                       place="Chengdu").to_dict()
    assert etag == '"1"'
    read = client.get(location, params={"lang": "en"}).json()
    assert read["record"] == body["record"] and read["chart"]["lang"] == "en"
    assert client.get(location, params={"format": "svg"}).text.startswith("<svg")

    changed = client.patch(location, json={"notes": "changed"}, headers={"If-Match": etag})
    assert changed.status_code == 200 and changed.json()["record"]["revision"] == 2
    stale = client.patch(location, json={"notes": "stale"}, headers={"If-Match": etag})
    assert stale.status_code == 412 and stale.json()["revision"] == 2

    listed = client.get("/api/records", params={"tag": "api-test"}).json()
    assert [r["name"] for r in listed["records"]] == ["Zhou Test"]
    assert client.get("/api/records", params={"q": "zhou"}).json()["records"]
    assert client.get("/api/tags").json()["tags"]["api-test"] == 1

    export = client.get("/api/records/export", params={"format": "csv"})
    assert export.headers["content-type"].startswith("text/csv")
    assert "Zhou Test" in export.text
    before = client.get("/api/records/export").json()
    bad = ("name,birth,gender\nGood,1990-01-01T00:00+08:00,male\n"
           "Bad,1990-13-01T00:00+08:00,male\n")
    failed = client.post("/api/records/import", content=bad.encode(),
                         headers={"Content-Type": "text/csv"})
    assert failed.status_code == 422
    assert (failed.json()["line"], failed.json()["field"]) == (3, "birth")
    assert client.get("/api/records/export").json() == before
    again = client.post("/api/records/import", content=export.text.encode(),
                        headers={"Content-Type": "text/csv"})
    assert (again.status_code, again.json()["field"]) == (422, "id")  # no double import

    assert client.delete(location).status_code == 204
    assert client.get(location).status_code == 404


def test_a_saved_chart_keeps_its_school_and_settings_over_http(client):
    settings = ["astro_type=earth", "mutagens=庚:taiyang,wuqu,tiantong,taiyin"]
    birth = {"birth": "1972-08-15T23:30", "tz": "Asia/Shanghai", "gender": "female"}
    expected = zwds.chart("1972-08-15T23:30", "female", tz="Asia/Shanghai", school="zhongzhou",
                          settings={"astro_type": "earth", "mutagens": {
                              "庚": ["taiyang", "wuqu", "tiantong", "taiyin"]}})
    count = len(client.get("/api/records/export").json()["records"])
    refused = client.post("/api/records", json={"name": "Zhong", **birth, "school": "zhongzou",
                                                "settings": settings})
    assert (refused.status_code, refused.json()["field"]) == (422, "school")
    assert len(client.get("/api/records/export").json()["records"]) == count  # none written
    made = client.post("/api/records", json={"name": "Zhong", **birth, "school": "zhongzhou",
                                             "settings": settings})
    assert made.status_code == 201, made.text
    location = made.headers["location"]
    record = made.json()["record"]
    assert (record["school"], record["settings"]) == \
        ("zhongzhou", {"astro_type": "earth",
                       "mutagens": {"geng": ["taiyang", "wuqu", "tiantong", "taiyin"]}})
    assert made.json()["chart"] == expected.to_dict()
    # Reopened, changed and read again: drawn with its school and settings every time.
    assert client.patch(location, json={"notes": "again"}).json()["chart"] == expected.to_dict()
    assert client.get(location).json()["chart"] == expected.to_dict()
    drawn = client.get("/api/chart", params={**birth, "school": "zhongzhou", "setting": settings,
                                             "format": "svg"})
    assert client.get(location, params={"format": "svg"}).text == drawn.text
    exported = [r for r in client.get("/api/records/export").json()["records"]
                if r["id"] == record["id"]]
    assert (exported[0]["school"], exported[0]["settings"]) == \
        (record["school"], record["settings"])
    assert client.delete(location).status_code == 204
    copy = client.post("/api/records/import", json={"schema": "zwds.records/1",
                                                    "records": exported})
    assert copy.status_code == 201, copy.text
    assert client.get(location).json()["chart"] == expected.to_dict()
    assert client.delete(location).status_code == 204


def test_listing_pages_with_a_cursor(client):
    for n in range(5):
        client.post("/api/records", json={"name": f"Pager {n}", "birth": "2000-01-01T12:00",
                                          "tz": "Europe/Berlin", "gender": "female",
                                          "tags": ["pager"]})
    names, cursor = [], None
    while True:
        page = client.get("/api/records", params={"tag": "pager", "limit": 2,
                                                  **({"cursor": cursor} if cursor else {})})
        names += [r["name"] for r in page.json()["records"]]
        cursor = page.json()["next"]
        if cursor is None:
            break
    assert names == [f"Pager {n}" for n in range(5)]


# Bad inputs: (method, path, query, body, status, field). Every one is a problem document
# with that status, naming the field; none reaches the last resort.
BAD = [
    ("GET", "/api/chart", {"gender": "male"}, None, 400, "birth"),
    ("GET", "/api/chart", {**BIRTH, "gender": "x"}, None, 400, "gender"),
    ("GET", "/api/chart", {**BIRTH, "birth": "yesterday"}, None, 422, "birth"),
    ("GET", "/api/chart", {**BIRTH, "birth": "1990-05-17"}, None, 422, "birth"),
    ("GET", "/api/chart", {**BIRTH, "birth": "3000-01-01T00:00+08:00"}, None, 422, "birth"),
    ("GET", "/api/chart", {**BIRTH, "birth": "1990-05-17T14:30"}, None, 422, "birth"),
    ("GET", "/api/chart", {**BIRTH, "birth": "x" * 500}, None, 400, "birth"),
    ("GET", "/api/chart", {**BIRTH, "birth": "1990-05-17T14:30\x00"}, None, 400, "birth"),
    ("GET", "/api/chart", {**BIRTH, "tz": "Mars/Olympus"}, None, 422, "tz"),
    ("GET", "/api/chart", {**BIRTH, "place": "Springfield"}, None, 422, "place"),
    ("GET", "/api/chart", {**BIRTH, "place": "Nowhereville"}, None, 422, "place"),
    ("GET", "/api/chart", {**BIRTH, "longitude": "east"}, None, 400, "longitude"),
    ("GET", "/api/chart", {**BIRTH, "longitude": "nan"}, None, 400, "longitude"),
    ("GET", "/api/chart", {**BIRTH, "longitude": "181"}, None, 400, "longitude"),
    ("GET", "/api/chart", {**BIRTH, "solar_time": "mean"}, None, 422, "longitude"),
    ("GET", "/api/chart", {**BIRTH, "place": "成都", "longitude": "104"}, None, 422,
     "longitude"),
    ("GET", "/api/chart", {**BIRTH, "option": "sihua"}, None, 422, "option"),
    ("GET", "/api/chart", {**BIRTH, "option": "sihua=option99"}, None, 422, "options"),
    ("GET", "/api/chart", {**BIRTH, "lang": "fr"}, None, 400, "lang"),
    ("GET", "/api/chart", {**BIRTH, "format": "gif"}, None, 400, "format"),
    ("GET", "/api/chart", {**BIRTH, "at": "2026"}, None, 400, "at"),
    ("GET", "/api/chart", {**BIRTH, "format": "svg", "at": "soon"}, None, 422, "at"),
    ("GET", "/api/chart", {**BIRTH, "format": "svg", "at": "1900"}, None, 422, "at"),
    ("GET", "/api/chart", {**BIRTH, "format": "svg", "layers": "3"}, None, 400, "layers"),
    ("GET", "/api/chart", {**BIRTH, "format": "svg", "at": "2026", "layers": "6"}, None, 400,
     "layers"),
    ("GET", "/api/names", {"lang": "fr"}, None, 400, "lang"),
    ("GET", "/api/calendar", {"date": "2026-03-10", "lang": "fr"}, None, 400, "lang"),
    ("GET", "/api/view", {**BIRTH, "layers": "3"}, None, 400, "layers"),
    ("GET", "/api/view", {**BIRTH, "chart": "maybe"}, None, 400, "chart"),
    ("GET", "/api/view", {**BIRTH, "at": "1900"}, None, 422, "at"),
    ("GET", "/api/chart", {**BIRTH, "gendre": "male"}, None, 400, "gendre"),
    ("GET", "/api/chart", [("birth", "1990-05-17T14:30+08:00"), ("birth", "x"),
                           ("gender", "male")], None, 400, "birth"),
    ("GET", "/api/horoscope", BIRTH, None, 400, "at"),
    ("GET", "/api/horoscope", {**BIRTH, "at": "2026-13"}, None, 422, "at"),
    ("GET", "/api/horoscope", {**BIRTH, "at": "2026", "at_tz": "Nowhere"}, None, 422, "at"),
    ("GET", "/api/calendar", {"date": "2026-02-30"}, None, 422, "date"),
    ("GET", "/api/calendar", {"date": "2026-03-10", "tz": "Mars/Olympus"}, None, 422, "tz"),
    ("GET", "/api/cast", {"gender": "male"}, None, 400, "number"),
    ("GET", "/api/cast", {"gender": "male", "number": "-1"}, None, 400, "number"),
    ("GET", "/api/cast", {"gender": "male", "text": "12ab"}, None, 400, "text"),
    ("GET", "/api/search", {}, None, 400, "criterion"),
    ("GET", "/api/search", {"criterion": "ziwei@moon"}, None, 422, "criterion"),
    ("GET", "/api/search", {"criterion": "ziwei@yin", "from": "1500"}, None, 422, "from"),
    ("GET", "/api/search", {"criterion": "ziwei@yin", "from": "1700", "to": "2300"}, None,
     422, "to"),
    ("GET", "/api/search", {"criterion": "ziwei@yin", "limit": "0"}, None, 400, "limit"),
    ("GET", "/api/search", {"criterion": "ziwei@yin", "cursor": "garbage"}, None, 400,
     "cursor"),
    ("GET", "/api/search", {"criterion": "ziwei@yin", "solar_time": "mean"}, None, 422,
     "longitude"),
    ("GET", "/api/places", {}, None, 400, "q"),
    ("GET", "/api/places", {"q": "Paris", "country": "Atlantis"}, None, 400, "country"),
    ("GET", "/api/places", {"q": "Paris", "limit": "500"}, None, 400, "limit"),
    ("GET", "/api/records", {"cursor": "!!"}, None, 400, "cursor"),
    ("GET", "/api/records", {"limit": "many"}, None, 400, "limit"),
    ("POST", "/api/records", {}, {"name": "A"}, 422, "birth"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "colour": "red"}, 422, "colour"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "self": 1}, 422, "self"),
    ("POST", "/api/records", {}, {"name": 5, "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male"}, 422, "name"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "tags": "x"}, 422, "tags"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "options": []}, 422, "options"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "longitude": True}, 422, "longitude"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "school": "zhongzou"}, 422, "school"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "settings": {"astro_type": "sky"}}, 422,
     "settings"),
    ("POST", "/api/records", {}, {"name": "A", "birth": "1990-05-17T14:30+08:00",
                                  "gender": "male", "settings": ["astro_type"]}, 422,
     "settings"),
    ("POST", "/api/records", {}, ["not", "an", "object"], 400, None),
    ("PATCH", "/api/records/999999", {}, {"notes": "x"}, 404, None),
    ("PATCH", "/api/records/1", {}, {"revision": 7}, 422, "revision"),
    ("DELETE", "/api/records/99999999999999999999999", {}, None, 404, None),
    ("GET", "/api/records/abc", {}, None, 404, None),
    ("POST", "/api/records/import", {}, {"records": [{"name": "A"}]}, 422, "birth"),
    ("POST", "/api/records/import", {}, {"records": [{
        "name": "A", "birth": "1990-05-17T14:30+08:00", "gender": "male",
        "settings": {"colour": "red"}}]}, 422, "settings"),
    ("POST", "/api/chart", {}, None, 405, None),
    ("GET", "/api/no-such-thing", {}, None, 404, None),
]


@pytest.mark.parametrize("method, path, params, body, status, field", BAD,
                         ids=[f"{b[0]}-{b[1]}-{n}" for n, b in enumerate(BAD)])
def test_a_bad_input_is_a_problem_naming_its_field(client, method, path, params, body,
                                                   status, field):
    answer = client.request(method, path, params=params,
                            json=body if body is not None else None)
    assert answer.status_code == status, answer.text
    assert answer.headers["content-type"] == PROBLEM
    problem = answer.json()
    assert {"type", "title", "status", "detail"} <= problem.keys()
    assert problem["status"] == status and "Traceback" not in answer.text
    assert problem.get("field") == field


def test_an_ambiguous_place_lists_its_candidates(client):
    problem = client.get("/api/chart", params={**BIRTH, "place": "Vancouver"}).json()
    assert {c["country"] for c in problem["candidates"]} == {"CA", "US"}


@pytest.mark.parametrize("headers, content, status", [
    ({"Content-Type": "application/json"}, b"{not json", 400),
    ({"Content-Type": "text/plain"}, b"{}", 415),
    ({"Content-Type": "application/json"}, b"[" * 100000 + b"]" * 100000, 400),
    ({"Content-Type": "application/json"}, b" " * (3 * 1024 * 1024), 413),
], ids=["not-json", "media-type", "deep-nesting", "too-large"])
def test_bodies_that_cannot_be_read(client, headers, content, status):
    answer = client.post("/api/records", content=content, headers=headers)
    assert answer.status_code == status
    assert answer.headers["content-type"] == PROBLEM


def test_a_body_too_large_is_refused_while_it_streams(client):
    def chunks():
        for _ in range(40):
            yield b" " * (128 * 1024)

    answer = client.post("/api/records/import", content=chunks(),
                         headers={"Content-Type": "text/csv"})
    assert answer.status_code == 413


def test_every_answer_carries_the_safety_headers(client):
    for path in ("/api/health", "/docs", "/api/no-such-thing"):
        headers = client.get(path).headers
        assert "default-src 'none'" in headers["content-security-policy"]
        assert headers["x-content-type-options"] == "nosniff"
        assert headers["cache-control"] == "no-store"


def test_requests_to_another_host_name_are_refused_without_a_token(client):
    answer = client.get("/api/health", headers={"Host": "rebound.example:8000"})
    assert answer.status_code == 403
    assert client.get("/api/health", headers={"Host": "localhost:1"}).status_code == 200


def test_every_endpoint_carries_an_example_that_works(client):
    document = client.get("/api/openapi.json").json()
    assert document["openapi"].startswith("3.1")
    client.post("/api/records", json={"name": "Example", "birth": "1990-05-17T14:30",
                                      "place": "成都", "gender": "female"})
    first = client.get("/api/records").json()["records"][0]["id"]
    for path, methods in document["paths"].items():
        for method, operation in methods.items():
            examples = [p for p in operation["parameters"] if "example" in p]
            body = operation.get("requestBody", {}).get("content", {})
            assert examples or any("example" in b for b in body.values()) or \
                not operation["parameters"] and method == "get", (method, path)
            if method != "get":
                continue
            params = [(p["name"], value) for p in examples if p["in"] == "query"
                      for value in (p["example"] if isinstance(p["example"], list)
                                    else [p["example"]])]
            url = path.replace("{id}", str(first if "records" in path else 1815286))
            answer = client.get(url, params=[(k, str(v).lower() if isinstance(v, bool)
                                              else v) for k, v in params])
            assert answer.status_code == 200, (path, answer.text)


def test_the_logs_hold_no_name_and_no_birth(client, server):
    client.post("/api/records", json={"name": "Secretname Qian", "birth": "1977-07-07T07:07",
                                      "tz": "Asia/Shanghai", "gender": "male"})
    client.get("/api/records", params={"q": "Secretname"})
    client.get("/api/chart", params={"birth": "1966-06-06T06:06+08:00", "gender": "male"})
    from serving import LOGS

    text = LOGS[server].read_text()
    assert "GET /api/chart 200" in text
    for secret in ("Secretname", "1977-07-07", "1966-06-06"):
        assert secret not in text


def test_the_server_page_of_the_docs_lists_every_endpoint(client):
    document = client.get("/api/openapi.json").json()
    text = (DOCS / "server.md").read_text(encoding="utf-8")
    for path, methods in document["paths"].items():
        for method in methods:
            assert f"`{method.upper()} {path}`" in text


@pytest.mark.parametrize("path, params", [
    ("/api/chart", BIRTH), ("/api/view", {**BIRTH, "at": "2026"}),
    ("/api/horoscope", {**BIRTH, "at": "2026"}), ("/api/patterns", BIRTH),
    ("/api/cast", {"number": 1234, "gender": "male"}),
    ("/api/search", {"criterion": "ziwei@yin", "from": "1990", "to": "1990"}),
], ids=["chart", "view", "horoscope", "patterns", "cast", "search"])
def test_every_chart_endpoint_takes_the_school_and_refuses_an_unknown_one(client, path, params):
    answer = client.get(path, params={**params, "school": "zhongzhou"})
    assert answer.status_code == 200, answer.text
    wrong = client.get(path, params={**params, "school": "zhongzou"})
    assert wrong.status_code == 400
    problem = wrong.json()
    assert problem["field"] == "school"
    assert "must be one of default, zhongzhou" in problem["detail"]


def test_a_zhongzhou_chart_and_its_patterns_over_the_api_are_the_librarys(client):
    chart = client.get("/api/chart", params={**BIRTH, "school": "zhongzhou"}).json()
    assert chart == zwds.chart(BIRTH["birth"], BIRTH["gender"], school="zhongzhou").to_dict()
    assert chart["school"] == "zhongzhou"
    cast = client.get("/api/cast", params={"number": 1234, "gender": "male",
                                           "school": "zhongzhou"}).json()
    assert cast == zwds.cast(number=1234, gender="male", school="zhongzhou").to_dict()
    # A star only the school has is a search criterion there, and not in the default school.
    found = client.get("/api/search", params={"criterion": "jiekong@wei", "from": "1995",
                                              "to": "1995", "school": "zhongzhou"})
    assert found.status_code == 200 and found.json()["runs"]
    refused = client.get("/api/search", params={"criterion": "jiekong@wei", "from": "1995",
                                                "to": "1995"})
    assert (refused.status_code, refused.json()["field"]) == (422, "criterion")


def test_options_of_a_school(client):
    listed = client.get("/api/options", params={"school": "zhongzhou"}).json()["options"]
    option3 = next(o for o in listed if (o["component"], o["name"]) == ("placement", "option3"))
    assert "jiekong" in option3["keys"] and "jielu" not in option3["keys"]
    assert client.get("/api/options").json() == client.get(
        "/api/options", params={"school": "default"}).json()
    assert client.get("/api/options", params={"school": "x"}).status_code == 400
