"""Saved charts on the page, in a real browser against a real server: save with a name,
notes and tags, reload, find and reopen it, change it, delete it; export and import; names
and notes shown as the text they are; a chart of another school with settings reopened the
same."""

from __future__ import annotations

import json

import httpx
from selenium.webdriver.common.by import By

from browser import open_page, redrawn, wait
from test_web_chart import SAMPLE, css, picture_texts, state_of, url

NAME = "Lin <img src=x onerror=alert(1)> & Co"


def records(server: str, **params) -> list[dict]:
    return httpx.get(f"{server}/api/records", params={"limit": 500, **params},
                     timeout=60).json()["records"]


def show_tab(driver, name: str) -> None:
    css(driver, f"#tab-{name}").click()
    wait(driver, lambda d: css(d, f"#{name}-pane").is_displayed(), f"the {name} tab is hidden")


def listed(driver, query: str = "", tag: str = "") -> list[str] | None:
    """The names the list shows once it shows the charts of `query` and `tag`."""
    shown = json.dumps([query, tag], ensure_ascii=False, separators=(",", ":"))
    if css(driver, "#record-list").get_attribute("data-query") != shown:
        return None
    return [item.text for item in driver.find_elements(By.CSS_SELECTOR, "#record-list .record-name")]


def test_a_saved_chart_is_found_again_after_a_reload_changed_and_deleted(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026", lang="en"))
    show_tab(page, "records")
    css(page, "#record-name").send_keys(NAME)
    css(page, "#record-notes").send_keys("first reading\nsecond line")
    css(page, "#record-tags").send_keys("client, 2026 reading")
    css(page, "#record-save").click()
    wait(page, lambda d: css(d, "#record-status").text == "Saved.", "not saved")
    saved = [r for r in records(web_server) if r["name"] == NAME]
    assert len(saved) == 1
    record = saved[0]
    assert (record["birth"], record["gender"], record["tags"], record["notes"]) == \
        ("1990-05-17T14:30+08:00", "female", ["client", "2026 reading"],
         "first reading\nsecond line")
    assert state_of(page)["record"] == [str(record["id"])]

    # A fresh page: the chart is found by name and tag, and opened.
    open_page(page, f"{web_server}/?lang=en")
    show_tab(page, "records")
    css(page, "#record-query").send_keys("LIN <")
    wait(page, lambda d: listed(d, "LIN <") == [NAME], "not found by name")
    assert not page.find_elements(By.CSS_SELECTOR, "#record-list img")  # shown as text
    tags = [tag.text for tag in page.find_elements(By.CSS_SELECTOR, "#record-list .tag")]
    assert tags == ["client", "2026 reading"]
    css(page, "#record-list .record .open").click()
    redrawn(page, 0)
    assert state_of(page)["birth"] == ["1990-05-17T14:30+08:00"]
    assert state_of(page)["record"] == [str(record["id"])]
    assert picture_texts(page) == picture_texts_of(web_server, SAMPLE)
    assert css(page, "#record-name").get_attribute("value") == NAME

    # Changed: notes and tags, in place (same id, next revision).
    notes = css(page, "#record-notes")
    notes.clear()
    notes.send_keys("changed notes")
    css(page, "#record-save").click()
    wait(page, lambda d: css(d, "#record-status").text == "Saved.", "not saved again")
    changed = httpx.get(f"{web_server}/api/records/{record['id']}", timeout=60).json()["record"]
    assert (changed["notes"], changed["revision"]) == ("changed notes", 2)

    # Deleted: the first click asks, the second deletes.
    delete = css(page, "#record-list .record .delete")
    delete.click()
    assert delete.text == "Delete this chart?"
    assert any(r["id"] == record["id"] for r in records(web_server))
    delete.click()
    wait(page, lambda d: css(d, "#import-status").text == "Deleted.", "not deleted")
    assert not any(r["id"] == record["id"] for r in records(web_server))
    assert "record" not in state_of(page)


def picture_texts_of(server: str, params: dict) -> list[tuple[str, str]]:
    from test_web_chart import server_texts

    return server_texts(server, **params, lang="en")


def test_a_name_is_required_and_nothing_is_saved_without_it(page, web_server):
    open_page(page, url(web_server, **SAMPLE, lang="en"))
    show_tab(page, "records")
    before = records(web_server)
    css(page, "#record-save").click()
    wait(page, lambda d: css(d, "#record-name-error").text, "no message")
    assert css(page, "#record-name-error").text == "Give the chart a name"
    assert records(web_server) == before


def test_export_then_import_and_a_bad_import_that_writes_nothing(page, web_server, downloads,
                                                                 tmp_path):
    for n in range(2):
        httpx.post(f"{web_server}/api/records", json={
            "name": f"Export {n}", "birth": "2001-02-03T04:05", "place": "Chengdu",
            "gender": "male", "tags": ["export-test"]}, timeout=60).raise_for_status()
    open_page(page, f"{web_server}/?lang=en")
    show_tab(page, "records")
    exported = downloads / "charts.json"
    exported.unlink(missing_ok=True)
    css(page, "#export-json").click()
    wait(page, lambda d: exported.exists() and exported.stat().st_size > 0, "no download")
    document = json.loads(exported.read_text(encoding="utf-8"))
    mine = [r for r in document["records"] if "export-test" in r["tags"]]
    assert [r["name"] for r in mine] == ["Export 0", "Export 1"]

    for record in mine:
        httpx.delete(f"{web_server}/api/records/{record['id']}", timeout=60).raise_for_status()
    again = tmp_path / "again.json"
    again.write_text(json.dumps({"schema": document["schema"], "records": mine}), "utf-8")
    css(page, "#import-file").send_keys(str(again))
    wait(page, lambda d: css(d, "#import-status").text == "Imported: 2", "not imported")
    assert [r["name"] for r in records(web_server, tag="export-test")] == ["Export 0", "Export 1"]
    wait(page, lambda d: {"Export 0", "Export 1"} <= set(listed(d) or ()), "the list is stale")

    bad = tmp_path / "bad.csv"
    bad.write_text("name,birth,gender\nFine,1990-01-01T00:00+08:00,male\n"
                   "Broken,1990-13-01T00:00+08:00,male\n", "utf-8")
    before = records(web_server)
    css(page, "#import-file").send_keys(str(bad))
    wait(page, lambda d: "(line 3)" in css(d, "#import-status").text, "no line named")
    assert records(web_server) == before


def test_a_place_saved_by_its_id_is_listed_by_its_name(page, web_server):
    httpx.post(f"{web_server}/api/records", json={
        "name": "Listed by place", "birth": "1985-03-04T05:06", "place": "1815286",
        "gender": "male"}, timeout=60).raise_for_status()
    open_page(page, f"{web_server}/?lang=en")
    show_tab(page, "records")
    css(page, "#record-query").send_keys("listed by")
    wait(page, lambda d: listed(d, "listed by") == ["Listed by place"], "not listed")
    wait(page, lambda d: css(d, "#record-list .record-birth").text == "1985-03-04 05:06 Chengdu, CN",
         "the place is not named")


def test_a_chart_of_the_other_school_with_settings_is_saved_and_reopened_the_same(
        page, web_server):
    birth = {"birth": "1972-08-15T23:30+08:00", "gender": "female"}
    settings = ["astro_type=earth", "mutagens=庚:taiyang,wuqu,tiantong,taiyin"]
    open_page(page, url(web_server, **birth, school="zhongzhou", setting=settings, lang="en"))
    shown = picture_texts(page)
    assert shown == picture_texts_of(web_server, {**birth, "school": "zhongzhou",
                                                  "setting": settings})
    assert shown != picture_texts_of(web_server, birth)
    show_tab(page, "records")
    css(page, "#record-name").send_keys("Zhongzhou earth")
    css(page, "#record-save").click()
    wait(page, lambda d: css(d, "#record-status").text == "Saved.", "not saved")
    [record] = [r for r in records(web_server) if r["name"] == "Zhongzhou earth"]
    assert (record["school"], record["settings"]) == \
        ("zhongzhou", {"astro_type": "earth",
                       "mutagens": {"geng": ["taiyang", "wuqu", "tiantong", "taiyin"]}})

    # A fresh page of the default school: opening the record brings its school and settings.
    open_page(page, f"{web_server}/?lang=en")
    show_tab(page, "records")
    css(page, "#record-query").send_keys("zhongzhou earth")
    wait(page, lambda d: listed(d, "zhongzhou earth") == ["Zhongzhou earth"], "not found")
    css(page, "#record-list .record .open").click()
    redrawn(page, 0)
    state = state_of(page)
    # The table comes back by the stem's key, as the chart reports it.
    assert (state["school"], state["setting"], state["record"]) == \
        (["zhongzhou"], ["astro_type=earth", "mutagens=geng:taiyang,wuqu,tiantong,taiyin"],
         [str(record["id"])])
    assert picture_texts(page) == shown
    assert css(page, "#birth-school").get_attribute("value") == "zhongzhou"
    assert css(page, "#birth-settings select[data-setting=astro_type]").get_attribute(
        "value") == "earth"
