"""Headless Chromium driven through Selenium for the tests of the page: Debian's chromium and
its chromedriver (never one Selenium would download), a page of the workspace opened and
waited for, screenshots kept in a folder of their own, and the boxes of the text the browser
laid out, to find text that overlaps other text or leaves its cell."""

from __future__ import annotations

import os
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parents[2]
SHOTS = pathlib.Path(os.environ.get("ZWDS_WEB_SCREENSHOTS", ROOT / "build" / "web-screenshots"))
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
DESKTOP = (1440, 1000)
PHONE = (390, 844)
WAIT = 30  # seconds to wait for a condition: long, since the machine is shared
TAKEN: list[pathlib.Path] = []  # the screenshots of this run


def start_browser(downloads: pathlib.Path) -> object:
    """A headless Chromium through the system chromedriver; files it downloads go to
    `downloads`."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    for path in (CHROMIUM, CHROMEDRIVER):
        assert shutil.which(path), f"{path} is missing: bash scripts/install installs it"
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                     "--disable-dev-shm-usage", "--lang=en-GB", "--force-device-scale-factor=1",
                     f"--window-size={DESKTOP[0]},{DESKTOP[1]}"):
        options.add_argument(argument)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads), "download.prompt_for_download": False})
    # The service names the driver, so Selenium Manager never runs; were it to, offline it
    # could download nothing.
    os.environ.setdefault("SE_OFFLINE", "true")
    driver = webdriver.Chrome(service=Service(executable_path=CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def wait(driver: object, condition, message: str = "", seconds: float = WAIT) -> object:
    """The first true value of condition(driver), waited for (no fixed sleeps)."""
    from selenium.webdriver.support.ui import WebDriverWait

    return WebDriverWait(driver, seconds, poll_frequency=0.05).until(condition, message)


def open_page(driver: object, url: str) -> None:
    """Opens a page of the workspace and waits until it has read its state and drawn it."""
    driver.get(url)
    wait(driver, lambda d: d.execute_script("return document.body.dataset.ready === 'true'"),
         f"the page at {url} did not get ready")


def drawn(driver: object) -> int:
    """How many drawings the chart has had (0 before the first)."""
    return int(driver.execute_script("return document.getElementById('chart').dataset.drawn || 0"))


def redrawn(driver: object, before: int) -> None:
    """Waits for a drawing after the `before`-th, and for the page to be at rest."""
    wait(driver, lambda d: drawn(d) > before and d.execute_script(
        "return document.getElementById('chart').dataset.state === 'ready'"), "no new drawing")


def screenshot(driver: object, name: str) -> pathlib.Path:
    """Saves the whole page (the window grown to its height) as SHOTS/name.png."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    width = driver.execute_script("return window.innerWidth")
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(width, height + 140)  # the window's frame: resized back below
    path = SHOTS / f"{name}.png"
    driver.save_screenshot(str(path))
    TAKEN.append(path)
    return path


# Every piece of visible text as the browser laid it out, with the box it must stay inside
# (its nearest block; for the chart's text its palace's cell or the centre square). An HTML
# text node gives its line boxes, cut to what a scrolling list shows of them. An SVG text gives its em box (from 0.88 em above the
# baseline to 0.12 em below, where ideographs sit) across the width it takes: its layout box
# would also hold the font's whole line gap, in which neighbouring lines may lie.
TEXT_BOXES = """
const boxes = [];
const rect = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
const cells = {};
for (const area of document.querySelectorAll('#overlay .palace-area')) cells[area.dataset.branch] = rect(area.getBoundingClientRect());
const centre = cells.si && { left: cells.si.right, top: cells.si.bottom, right: cells.hai.left, bottom: cells.hai.top };
const emBox = (text) => {
  const size = parseFloat(text.getAttribute('font-size'));
  const baseline = parseFloat(text.getAttribute('y'));
  const box = text.getBBox();
  const m = text.getScreenCTM();
  return { left: m.a * box.x + m.e, right: m.a * (box.x + box.width) + m.e,
           top: m.d * (baseline - 0.88 * size) + m.f, bottom: m.d * (baseline + 0.12 * size) + m.f };
};
for (const text of arguments[0] ? document.querySelectorAll('#picture text') : []) {
  if (!text.textContent.trim()) continue;
  const group = text.closest('g.palace');
  boxes.push({ text: text.textContent.trim(), box: emBox(text),
               within: group ? cells[group.dataset.branch] : centre, where: group ? group.dataset.branch : 'centre' });
}
// What of a box shows through the boxes that clip it (a list that scrolls shows a part).
const clipped = (node, box) => {
  for (let n = node.parentElement; n; n = n.parentElement) {
    const s = getComputedStyle(n);
    if (s.overflowX === 'visible' && s.overflowY === 'visible') continue;
    const c = n.getBoundingClientRect();
    box = { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top),
            right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) };
  }
  return box;
};
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
for (let node = walker.nextNode(); node; node = walker.nextNode()) {
  const parent = node.parentElement;
  if (!node.textContent.trim() || !parent || parent.closest('svg, script, style, select, option, textarea')) continue;
  if (!parent.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true })) continue;
  let block = parent;
  while (block.parentElement && getComputedStyle(block).display === 'inline') block = block.parentElement;
  const range = document.createRange();
  range.selectNodeContents(node);
  for (const line of range.getClientRects()) {
    const r = clipped(parent, rect(line));
    if (r.right - r.left < 1 || r.bottom - r.top < 1) continue;
    boxes.push({ text: node.textContent.trim().slice(0, 60), box: r, within: rect(block.getBoundingClientRect()),
                 where: block.tagName.toLowerCase() + (block.id ? '#' + block.id : block.className ? '.' + block.className.split(' ')[0] : '') });
  }
}
return boxes;
"""


def text_faults(driver: object, picture: bool = True, slack: float = 1.0) -> list[str]:
    """Text that overlaps other text or leaves the box it belongs in, and a page wider than
    the window; each fault as a line that names the text. With `picture` false the chart's
    own text is left out. Boxes may touch or share `slack` pixels (glyph boxes of
    neighbouring lines do)."""
    boxes = driver.execute_script(TEXT_BOXES, picture)
    faults = []
    for item in boxes:
        box, within = item["box"], item["within"]
        if within and (box["left"] < within["left"] - slack or box["right"] > within["right"] + slack
                       or box["top"] < within["top"] - slack
                       or box["bottom"] > within["bottom"] + slack):
            faults.append(f"{item['text']!r} leaves its box ({item['where']})")
    ordered = sorted(boxes, key=lambda item: item["box"]["top"])
    for index, first in enumerate(ordered):
        a = first["box"]
        for second in ordered[index + 1:]:
            b = second["box"]
            if b["top"] >= a["bottom"] - slack:
                break
            if min(a["right"], b["right"]) - max(a["left"], b["left"]) > slack and \
                    min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > slack:
                faults.append(f"{first['text']!r} ({first['where']}) overlaps "
                              f"{second['text']!r} ({second['where']})")
    width = driver.execute_script("return document.documentElement.scrollWidth")
    window = driver.execute_script("return window.innerWidth")
    if width > window:
        faults.append(f"the page is {width} px wide in a window of {window} px")
    return faults
