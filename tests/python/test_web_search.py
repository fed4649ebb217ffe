"""The search on the page, in a real browser against a real server: criteria built row by
row, the runs found (the library's own), a birth of a run opened as a chart, and a row left
incomplete."""

from __future__ import annotations

import httpx
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import zwds
from browser import open_page, redrawn, wait
from test_web_chart import css, picture_texts, state_of
from test_web_records import show_tab


def add_row(driver, kind: str, **values: str) -> None:
    css(driver, "#criterion-add").click()
    row = driver.find_elements(By.CSS_SELECTOR, "#criteria .criterion")[-1]
    Select(row.find_element(By.CSS_SELECTOR, ".kind")).select_by_value(kind)
    for name, value in values.items():
        Select(row.find_element(By.CSS_SELECTOR, f".value[data-name={name}]")).select_by_value(value)


def searches(driver) -> int:
    return driver.execute_script("""return performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/api/search')).length""")


def test_a_search_lists_the_librarys_runs_and_opens_a_birth_of_one(page, web_server):
    saved = httpx.post(f"{web_server}/api/records", json={
        "name": "Before the search", "birth": "1990-05-17T14:30+08:00", "gender": "female"},
        timeout=60).json()["record"]
    open_page(page, f"{web_server}/?birth=1990-05-17T14:30%2B08:00&gender=female&lang=en"
                    f"&record={saved['id']}")
    wait(page, lambda d: css(d, "#record-name").get_attribute("value") == "Before the search",
         "the saved chart's form is not filled")
    show_tab(page, "search")
    first = page.find_element(By.CSS_SELECTOR, "#criteria .criterion")
    assert [Select(s).first_selected_option.get_attribute("value")
            for s in first.find_elements(By.CSS_SELECTOR, "select")] == ["star_branch", "ziwei", "yin"]
    add_row(page, "bureau", bureau="wood3")
    add_row(page, "transform", transform="lu", star="taiyang")
    for field, value in (("from", "1990"), ("to", "1991")):
        css(page, f"#search-{field}").clear()
        css(page, f"#search-{field}").send_keys(value)
    Select(css(page, "#search-gender")).select_by_value("male")
    css(page, "#search-pane button[type=submit]").click()
    wait(page, lambda d: d.find_elements(By.CSS_SELECTOR, "#search-results .run"), "no runs")

    expected = list(zwds.search("ziwei@yin", "bureau=wood3", "lu=taiyang", start=1990, end=1991,
                                gender="male", limit=50))
    spans = [item.text for item in page.find_elements(By.CSS_SELECTOR, "#search-results .run-span")]
    assert spans == [f"{r.start_local:%Y-%m-%d %H:%M} – {r.end_local:%Y-%m-%d %H:%M}"
                     for r in expected]

    before = int(page.execute_script("return document.getElementById('chart').dataset.drawn"))
    page.find_elements(By.CSS_SELECTOR, "#search-results .run .open")[0].click()
    redrawn(page, before)
    # A birth of its own: the save form no longer belongs to the chart shown before.
    assert "record" not in state_of(page)
    assert css(page, "#record-name").get_attribute("value") == ""
    birth = state_of(page)["birth"][0]
    run = expected[0]
    assert run.start_local.isoformat()[:16] <= birth[:16] < run.end_local.isoformat()[:16]
    assert birth.endswith("+08:00") and state_of(page)["gender"] == ["male"]
    chart = httpx.get(f"{web_server}/api/chart", params={"birth": birth, "gender": "male"},
                      timeout=60).json()
    assert chart["bureau"]["key"] == "wood3" and chart["transforms"]["lu"]["key"] == "taiyang"
    assert ("yin", "Emperor") in picture_texts(page)


def test_an_incomplete_criterion_is_marked_and_nothing_is_searched(page, web_server):
    open_page(page, f"{web_server}/?lang=en")
    show_tab(page, "search")
    css(page, "#criterion-add").click()  # a row of a star on a branch, nothing chosen
    css(page, "#search-from").clear()
    css(page, "#search-from").send_keys("nineteen")
    asked = searches(page)
    css(page, "#search-pane button[type=submit]").click()
    rows = page.find_elements(By.CSS_SELECTOR, "#criteria .criterion .error")
    wait(page, lambda d: rows[1].text, "no message by the row")
    assert [row.text for row in rows] == ["", "Give a value"]
    assert css(page, "#search-from-error").text == "A year (1990) or a date (1990-05-17)"
    assert searches(page) == asked
