"""The workspace page in a real browser (headless Chromium through Selenium, against a real
`zwds serve`): a birth entered by place, a palace clicked, the horoscope stepped by the
navigator and the keys, a link that reopens its view, and bad input shown by its field."""

from __future__ import annotations

import urllib.parse
import xml.etree.ElementTree as ElementTree

import httpx
import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from browser import drawn, open_page, redrawn, screenshot, wait

SAMPLE = {"birth": "1990-05-17T14:30+08:00", "gender": "female"}
SVG = "{http://www.w3.org/2000/svg}"
BRANCHES = ("zi", "chou", "yin", "mao", "chen", "si", "wu", "wei", "shen", "you", "xu", "hai")


def url(server: str, **params) -> str:
    return f"{server}/?{urllib.parse.urlencode(params, doseq=True)}"


def state_of(driver) -> dict[str, list[str]]:
    return urllib.parse.parse_qs(urllib.parse.urlparse(driver.current_url).query)


def css(driver, selector: str):
    return driver.find_element(By.CSS_SELECTOR, selector)


def picture_texts(driver) -> list[tuple[str, str]]:
    """The picture's texts as shown, each with the branch of its palace ("" in the centre)."""
    return [(BRANCHES[int(branch)] if branch else "", text) for branch, text in driver.execute_script("""
        return [...document.querySelectorAll('#picture text')].map((t) =>
            [t.closest('g.palace')?.dataset.branch ?? '', t.textContent]);""")]


def server_texts(server: str, **params) -> list[tuple[str, str]]:
    """The texts of the server's own picture for the same birth and moment."""
    svg = httpx.get(f"{server}/api/chart", params={**params, "format": "svg"}, timeout=60).text
    texts = []

    def walk(node, branch):
        if node.get("class") == "palace":
            branch = BRANCHES[int(node.get("data-branch"))]
        if node.tag == f"{SVG}text":
            texts.append((branch, node.text or ""))
        for child in node:
            walk(child, branch)

    walk(ElementTree.fromstring(svg), "")
    return texts


def level_value(driver, level: str) -> str:
    """A stepper's period and the layer's stem and life palace: "2026 虚岁 37 丙 · 命宫 午"."""
    return " ".join(css(driver, f".level[data-level={level}] .level-{part}").text
                    for part in ("value", "detail"))


def cell_with(driver, text: str) -> list[str]:
    """The branches of the palaces whose cell shows `text`."""
    return sorted({branch for branch, shown in picture_texts(driver) if text in shown and branch})


@pytest.mark.parametrize("typed, place_id, label", [
    ("成都", "1815286", "Chengdu, CN"),
    ("taibei", "1668341", "Taipei, TW"),
], ids=["chinese", "pinyin"])
def test_a_birth_entered_by_place_draws_its_twelve_palaces(page, web_server, typed, place_id,
                                                           label):
    open_page(page, web_server + "/")
    css(page, "#birth-date").send_keys("1990-05-17")
    css(page, "#birth-time").send_keys("14:30")
    css(page, "#birth-place").send_keys(typed)
    suggestion = wait(page, lambda d: d.find_element(
        By.CSS_SELECTOR, f"#place-list li[data-place-id='{place_id}']"), "no suggestion")
    suggestion.click()
    assert css(page, "#birth-place").get_attribute("value") == label
    css(page, "input[name=gender][value=female]").click()
    css(page, "#birth-pane button[type=submit]").click()
    redrawn(page, 0)

    branches = page.execute_script(
        "return [...document.querySelectorAll('#picture g.palace')].map((g) => g.dataset.branch)")
    assert sorted(map(int, branches)) == list(range(12))
    assert state_of(page) == {"birth": ["1990-05-17T14:30"], "place": [place_id],
                              "gender": ["female"]}
    assert picture_texts(page) == server_texts(web_server, birth="1990-05-17T14:30",
                                               place=place_id, gender="female")


def test_a_palace_clicked_shows_its_panel_and_its_san_fang_si_zheng(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026-03"))
    css(page, "#overlay .palace-area[data-branch=si]").click()
    wait(page, lambda d: "疾厄" in css(d, "#panel h2").text, "no panel")

    roles = page.execute_script("""return Object.fromEntries([...document.querySelectorAll(
        '#overlay .palace-area')].map((a) => [a.dataset.branch, a.getAttribute('class')]));""")
    marked = {branch: role.replace("palace-area", "").strip() for branch, role in roles.items()}
    assert {b: r for b, r in marked.items() if r} == {
        "si": "selected", "hai": "opposite", "you": "trine", "chou": "trine"}
    assert css(page, "#panel h2").text == "疾厄 辛巳"
    rows = {row.find_element(By.CSS_SELECTOR, ".star-name").text:
            [mark.text for mark in row.find_elements(By.CSS_SELECTOR, ".badge")]
            for row in page.find_elements(By.CSS_SELECTOR, "#panel .stars tr")}
    # The sun: 禄 of the birth year, 权 from the palace's own stem, 禄 of the month 庚寅.
    assert rows["太阳"] == ["生年化禄", "自化权", "流月化禄"]
    chart = httpx.get(f"{web_server}/api/chart", params=SAMPLE, timeout=60).json()
    palace = next(p for p in chart["palaces"] if p["branch"] == "si")
    assert [n for n in rows if not n.startswith(("运", "流", "月"))] == \
        [s["name"] for s in palace["stars"] if s["category"] != "cycle"]
    panel = css(page, "#panel").text
    assert "55–64 (2044–2053)" in panel and "12 24 36 48" in panel
    assert state_of(page)["palace"] == ["si"]

    css(page, "#overlay .palace-area[data-branch=si]").click()  # a second click lets it go
    wait(page, lambda d: "palace" not in state_of(d), "the palace stayed selected")
    assert not page.find_elements(By.CSS_SELECTOR, "#overlay .selected")


def test_stepping_the_year_moves_the_year_layer_in_place(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026"))
    assert level_value(page, "year") == "2026 虚岁 37 丙 · 命宫 午"
    assert cell_with(page, "流年命宫") == ["wu"]
    page.execute_script("window.notReloaded = true")

    before = drawn(page)
    css(page, ".level[data-level=year] .step.forward").click()
    redrawn(page, before)
    assert level_value(page, "year") == "2027 虚岁 38 丁 · 命宫 未"
    assert cell_with(page, "流年命宫") == ["wei"]
    assert state_of(page)["at"] == ["2027"]
    assert page.execute_script("return window.notReloaded") is True
    assert picture_texts(page) == server_texts(web_server, **SAMPLE, at="2027")


def test_arrow_keys_step_the_selected_level_and_choose_another(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026-03"))
    assert "selected" in css(page, ".level[data-level=month]").get_attribute("class")
    assert level_value(page, "month") == "正月 庚 · 命宫 戌"

    keys = ActionChains(page)
    before = drawn(page)
    keys.send_keys(Keys.ARROW_RIGHT).perform()
    redrawn(page, before)
    assert level_value(page, "month") == "二月 辛 · 命宫 亥"
    assert level_value(page, "year").startswith("2026 ")

    before = drawn(page)
    keys.send_keys(Keys.ARROW_UP).perform()
    redrawn(page, before)
    assert "selected" in css(page, ".level[data-level=year]").get_attribute("class")
    assert cell_with(page, "流月命宫") == []  # the picture shows down to the year
    before = drawn(page)
    keys.send_keys(Keys.ARROW_RIGHT).perform()
    redrawn(page, before)
    assert level_value(page, "year").startswith("2027 ")
    assert state_of(page)["level"] == ["year"]


def test_month_steps_walk_the_lunar_months_through_a_leap_month(page, web_server):
    # 2023 has a leap second month (闰二月): a step is a lunar month, not a calendar one.
    open_page(page, url(web_server, **SAMPLE, at="2023-01"))
    expected = ["十二月", "正月", "二月", "闰二月", "三月", "四月", "五月", "六月", "七月",
                "八月", "九月", "十月", "十一月", "十二月", "正月"]
    seen = [level_value(page, "month").split()[0]]
    for _ in expected[1:]:
        before = drawn(page)
        css(page, ".level[data-level=month] .step.forward").click()
        redrawn(page, before)
        seen.append(level_value(page, "month").split()[0])
    assert seen == expected
    back = []
    for _ in range(4):
        before = drawn(page)
        css(page, ".level[data-level=month] .step.back").click()
        redrawn(page, before)
        back.append(level_value(page, "month").split()[0])
    assert back == ["十二月", "十一月", "十月", "九月"]


def test_a_link_reopens_exactly_its_view(page, web_server):
    link = f"{web_server}/?birth=1990-05-17T14:30%2B08:00&gender=female&at=2026-03&palace=xu&lang=en"
    open_page(page, link)
    shown = picture_texts(page)
    assert shown == server_texts(web_server, **SAMPLE, at="2026-03", lang="en")
    fields = {name: css(page, f"#birth-{name}").get_attribute("value")
              for name in ("date", "time", "tz")}
    assert fields == {"date": "1990-05-17", "time": "14:30", "tz": "+08:00"}
    assert css(page, "#moment").get_attribute("value") == "2026-03"
    assert css(page, "#panel h2").text == "Life Bing-Xu"
    assert css(page, "html").get_attribute("lang") == "en"
    assert state_of(page) == {**{k: [v] for k, v in SAMPLE.items()}, "at": ["2026-03"],
                              "palace": ["xu"], "lang": ["en"]}

    before = drawn(page)
    css(page, ".level[data-level=day] .step.forward").click()
    redrawn(page, before)
    stepped = picture_texts(page)
    assert stepped != shown
    page.refresh()
    wait(page, lambda d: d.execute_script("return document.body.dataset.ready === 'true'"))
    assert picture_texts(page) == stepped
    assert state_of(page)["at"] == ["2026-03-16"] and "level" not in state_of(page)


def api_requests(driver) -> int:
    return driver.execute_script("""return performance.getEntriesByType('resource')
        .filter((e) => e.name.includes('/api/chart')).length""")


# (field filled in, its value, where the message shows, what it says)
BAD_BIRTHS = [
    ({"date": "1990-02-30"}, "birth-date", "Not a date: write it as 1990-05-17"),
    ({"date": "17/05/1990"}, "birth-date", "Not a date: write it as 1990-05-17"),
    ({"date": "1500-01-01"}, "birth-date", "The date must lie in the years 1601 to 2399"),
    ({"time": "25:00"}, "birth-time", "Not a time: write it as 14:30 (00:00 to 23:59)"),
    ({"time": ""}, "birth-time", "Enter the time as 14:30"),
    ({"tz": "Asia Shanghai"}, "birth-tz", "Write a zone as Asia/Shanghai or an offset as +08:00"),
    ({"tz": "+08:00", "clock": "mean"}, "birth-longitude",
     "Mean and true solar time need the longitude"),
    ({"longitude": "200"}, "birth-longitude", "A longitude is a number from -180 to 180"),
]


@pytest.mark.parametrize("changes, where, message", BAD_BIRTHS,
                         ids=["no-such-day", "day-first", "too-early", "hour-25", "no-time",
                              "zone-with-space", "mean-without-longitude", "longitude-200"])
def test_a_bad_birth_shows_its_message_by_its_field_and_sends_nothing(page, web_server, changes,
                                                                      where, message):
    open_page(page, url(web_server, birth="1990-05-17T14:30+08:00", gender="female", lang="en"))
    shown = picture_texts(page)
    asked = api_requests(page)
    for name, value in changes.items():
        if name == "clock":
            css(page, f"#birth-clock option[value={value}]").click()
            continue
        field = css(page, f"#birth-{name}")
        field.clear()
        field.send_keys(value)
    css(page, "#birth-pane button[type=submit]").click()
    wait(page, lambda d: css(d, f"#{where}-error").text, "no message")
    assert css(page, f"#{where}-error").text == message
    assert css(page, f"#{where}").get_attribute("aria-invalid") == "true"
    assert api_requests(page) == asked
    assert picture_texts(page) == shown
    assert state_of(page)["birth"] == ["1990-05-17T14:30+08:00"]


@pytest.mark.parametrize("field, value, where, needle", [
    ("tz", "Mars/Olympus", "birth-tz", "Mars/Olympus"),
    ("place", "Springfield", "birth-place", "Springfield"),
], ids=["unknown-zone", "ambiguous-place"])
def test_the_servers_word_on_a_field_shows_by_that_field(page, web_server, field, value, where,
                                                         needle):
    open_page(page, url(web_server, birth="1990-05-17T14:30", tz="Asia/Shanghai",
                        gender="male", lang="en"))
    if field == "place":
        css(page, "input[name=where][value=place]").click()
    css(page, f"#birth-{field}").clear()
    css(page, f"#birth-{field}").send_keys(value, Keys.ENTER)  # the list may cover the button
    wait(page, lambda d: css(d, f"#{where}-error").text, "no message")
    assert needle in css(page, f"#{where}-error").text
    assert state_of(page)["tz"] == ["Asia/Shanghai"]  # the view before is kept
    if field == "place":
        countries = {item.text.split("\n")[0].rsplit(", ", 1)[1] for item in
                     page.find_elements(By.CSS_SELECTOR, "#place-list li[role=option]")}
        assert {"US"} <= countries


def test_school_options_and_the_clock_chosen_in_the_form(page, web_server):
    open_page(page, url(web_server, birth="1990-05-17T14:30", place="1815286", gender="female",
                        lang="en"))
    css(page, "#birth-pane details summary").click()
    css(page, "#birth-options select[data-component=sihua] option[value=option2]").click()
    css(page, "#birth-clock option[value=apparent]").click()
    before = drawn(page)
    css(page, "#birth-pane button[type=submit]").click()
    redrawn(page, before)
    state = state_of(page)
    assert (state["option"], state["solar_time"]) == (["sihua=option2"], ["apparent"])
    assert picture_texts(page) == server_texts(
        web_server, birth="1990-05-17T14:30", place="1815286", gender="female", lang="en",
        option="sihua=option2", solar_time="apparent")
    # The 庚 year's variant transforms: 天同 takes 科, 太阴 takes 忌 (not 科).
    chart = httpx.get(f"{web_server}/api/chart", params={
        "birth": "1990-05-17T14:30", "place": "1815286", "gender": "female",
        "option": "sihua=option2", "solar_time": "apparent"}, timeout=60).json()
    assert chart["transforms"]["ke"]["key"] == "tiantong"


@pytest.mark.parametrize("lang, panel, records, year, month", [
    ("en", "Life Bing-Xu", "Saved charts", "Year", "leap month 2"),
    ("ja", "命宮 丙戌", "保存した命盤", "流年", "閏二月"),
    ("ko", "명궁 병술", "저장된 명반", "유년", "윤2월"),
    ("vi", "Mệnh Bính Tuất", "Lá số đã lưu", "Lưu Niên", "tháng 2 nhuận"),
], ids=["en", "ja", "ko", "vi"])
def test_the_language_changes_the_page_and_the_picture_in_place(page, web_server, lang, panel,
                                                                 records, year, month):
    # 2023-04-10 is in the leap second month, which each language marks its own way.
    open_page(page, url(web_server, **SAMPLE, at="2023-04-10", palace="xu"))
    assert css(page, "#panel h2").text == "命宫 丙戌"
    page.execute_script("window.notReloaded = true")
    before = drawn(page)
    css(page, f"#lang option[value={lang}]").click()
    redrawn(page, before)
    assert css(page, "#panel h2").text == panel
    assert css(page, "#tab-records").text == records
    assert css(page, ".level[data-level=year] .level-title").text == year
    assert css(page, ".level[data-level=month] .level-value").text == month
    assert css(page, "html").get_attribute("lang") == lang
    assert picture_texts(page) == server_texts(web_server, **SAMPLE, at="2023-04-10", lang=lang)
    assert state_of(page)["lang"] == [lang] and page.execute_script("return window.notReloaded")


@pytest.mark.parametrize("button, name, magic", [
    ("out-svg", "chart-1990-05-17T14300800.svg", b"<svg"),
    ("out-png", "chart-1990-05-17T14300800.png", b"\x89PNG"),
], ids=["svg", "png"])
def test_the_picture_downloads_as_shown(page, web_server, downloads, button, name, magic):
    open_page(page, url(web_server, **SAMPLE, at="2026-03"))
    saved = downloads / name
    saved.unlink(missing_ok=True)
    css(page, f"#{button}").click()
    wait(page, lambda d: saved.exists() and saved.stat().st_size > 0, "no file")
    assert saved.read_bytes().startswith(magic)
    if magic == b"<svg":
        assert saved.read_text("utf-8") == httpx.get(f"{web_server}/api/chart", params={
            **SAMPLE, "at": "2026-03", "layers": 3, "format": "svg"}, timeout=60).text


def test_the_page_loads_nothing_from_elsewhere(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026-03", palace="xu"))
    origins = page.execute_script("""return [...new Set(performance.getEntriesByType('resource')
        .map((e) => new URL(e.name).origin))]""")
    assert origins == [web_server]
    scripts = page.execute_script(
        "return [...document.scripts].map((s) => s.src || 'inline')")
    assert scripts == [f"{web_server}/static/js/main.js"]


@pytest.mark.parametrize("typed, message", [
    ("soon", "Write a moment as 2026, 2026-03, 2026-03-10 or 2026-03-10 14:00"),
    ("1980-01", "before the birth"),
], ids=["unreadable", "before-the-birth"])
def test_a_bad_moment_shows_its_message_by_the_moment_field(page, web_server, typed, message):
    open_page(page, url(web_server, **SAMPLE, at="2026", lang="en"))
    shown = picture_texts(page)
    field = css(page, "#moment")
    field.clear()
    field.send_keys(typed)
    css(page, "#moment-form button[type=submit]").click()
    wait(page, lambda d: css(d, "#moment-error").text, "no message")
    assert message in css(page, "#moment-error").text
    assert picture_texts(page) == shown and state_of(page)["at"] == ["2026"]


def test_an_unreadable_moment_in_a_link_is_named_and_the_natal_chart_shown(page, web_server):
    open_page(page, url(web_server, **SAMPLE, at="2026-13", lang="en"))
    assert css(page, "#moment-error").text == \
        "Write a moment as 2026, 2026-03, 2026-03-10 or 2026-03-10 14:00"
    assert picture_texts(page) == server_texts(web_server, **SAMPLE, lang="en")


def test_the_school_chosen_in_the_form_draws_and_stays_in_the_link(page, web_server):
    birth = {"birth": "1995-03-15T10:00+08:00", "gender": "male", "lang": "en"}
    open_page(page, url(web_server, **birth))
    assert css(page, "#birth-school").get_attribute("value") == "default"
    css(page, "#birth-school option[value=zhongzhou]").click()
    before = drawn(page)
    css(page, "#birth-pane button[type=submit]").click()
    redrawn(page, before)
    assert state_of(page)["school"] == ["zhongzhou"]
    shown = picture_texts(page)
    assert shown == server_texts(web_server, **birth, school="zhongzhou")
    assert shown != server_texts(web_server, **birth)
    # The link reopens the school, and the form shows it.
    open_page(page, page.current_url)
    assert css(page, "#birth-school").get_attribute("value") == "zhongzhou"
    assert picture_texts(page) == shown
    screenshot(page, "zhongzhou-school")
