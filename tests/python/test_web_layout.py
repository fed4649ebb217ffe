"""How the page looks, in a real browser: at a desktop and a phone width, in each language,
no text overlaps other text or leaves its cell (boxes read from the browser's layout); the
screenshots are kept; and the print style puts the chart alone on one A4 page."""

from __future__ import annotations

import base64
import re

import httpx
import pytest
from selenium.webdriver.common.by import By

from browser import DESKTOP, PHONE, open_page, screenshot, text_faults, wait
from test_web_chart import SAMPLE, css, url
from test_web_records import show_tab

SIZES = {"desktop": DESKTOP, "phone": PHONE}
VIEW = {**SAMPLE, "at": "2026-03", "palace": "xu"}


@pytest.fixture(scope="module")
def saved(web_server):
    """A saved chart, so that the list of saved charts has one to show."""
    httpx.post(f"{web_server}/api/records", json={
        "name": "Layout 林美", "birth": "1990-05-17T14:30", "place": "成都", "gender": "female",
        "notes": "a note long enough to wrap on a phone: " + "reading " * 12,
        "tags": ["client", "layout"]}, timeout=60).raise_for_status()


@pytest.mark.parametrize("lang", ["zh-Hans", "zh-Hant"])
@pytest.mark.parametrize("size", SIZES, ids=list(SIZES))
def test_no_text_overlaps_or_leaves_its_cell(page, web_server, saved, size, lang):
    page.set_window_size(*SIZES[size])
    open_page(page, url(web_server, **VIEW, lang=lang))
    faults = text_faults(page)
    shot = screenshot(page, f"chart-{size}-{lang}")
    assert not faults, f"{shot}:\n" + "\n".join(faults)

    page.set_window_size(*SIZES[size])
    show_tab(page, "records")
    wait(page, lambda d: d.find_elements(By.CSS_SELECTOR, "#record-list .record"), "no records")
    show_tab(page, "search")
    css(page, "#search-pane button[type=submit]").click()
    wait(page, lambda d: d.find_elements(By.CSS_SELECTOR, "#search-results .run"), "no runs")
    faults = text_faults(page)
    shot = screenshot(page, f"search-{size}-{lang}")
    assert not faults, f"{shot}:\n" + "\n".join(faults)


@pytest.mark.parametrize("lang", ["en", "ja", "ko", "vi"])
@pytest.mark.parametrize("size", SIZES, ids=list(SIZES))
def test_the_page_keeps_its_text_apart_in_the_other_languages(page, web_server, saved, size,
                                                             lang):
    page.set_window_size(*SIZES[size])
    open_page(page, url(web_server, **VIEW, lang=lang))
    faults = text_faults(page, picture=False)
    shot = screenshot(page, f"chart-{size}-{lang}")
    assert not faults, f"{shot}:\n" + "\n".join(faults)


def test_the_english_picture_keeps_its_text_in_its_cells(page, web_server):
    open_page(page, url(web_server, **VIEW, lang="en"))
    assert not text_faults(page)


def test_print_puts_the_chart_alone_on_one_a4_page(page, web_server):
    open_page(page, url(web_server, **VIEW))
    page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "print"})
    try:
        shown = page.execute_script("""return [...document.querySelectorAll(
            'header, .side, .panel, .navigator, .out, #overlay, #chart')].filter((n) =>
            n.checkVisibility()).map((n) => n.id || n.className.baseVal || n.className)""")
        assert shown == ["chart"]
    finally:
        page.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": ""})
    pdf = base64.b64decode(page.execute_cdp_cmd("Page.printToPDF", {
        "preferCSSPageSize": True, "printBackground": True})["data"])
    pages = re.findall(rb"/Type\s*/Page[^s]", pdf)
    boxes = {tuple(round(float(v)) for v in box.split()) for box in
             re.findall(rb"/MediaBox\s*\[([^\]]+)\]", pdf)}
    assert len(pages) == 1 and boxes == {(0, 0, 595, 842)}
