"""What a person sees: the command in a real terminal (tmux) at 80 and 120 columns, and the
picture in a real browser (headless Chromium)."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import time
import uuid

import pytest

from test_zwds_grid import LAYOUT, grid_cells

BIRTH = ["1990-05-17T14:30+08:00", "--gender", "female"]
BRANCHES_ZH = "子丑寅卯辰巳午未申酉戌亥"
BRANCHES_EN = ("Zi", "Chou", "Yin", "Mao", "Chen", "Si", "Wu", "Wei", "Shen", "You", "Xu", "Hai")
DONE = "--zwds-done--"


def tool(name: str) -> str:
    found = shutil.which(name)
    assert found, f"{name} is missing: bash scripts/install installs it"
    return found


def zwds_command() -> list[str]:
    script = pathlib.Path(sys.executable).with_name("zwds")
    return [str(script)] if script.exists() else [sys.executable, "-m", "zwds"]


def in_tmux(columns: int, argv: list[str]) -> tuple[str, str]:
    """Run the command in a fresh tmux server with a `columns`-wide window; the screen as
    shown (wrapped rows separate) and with wrapped rows joined."""
    # A server of its own for every run: a name used again could meet the last one still
    # shutting down.
    server = ["tmux", "-L", f"zwds-test-{uuid.uuid4().hex}", "-f", "/dev/null"]
    command = " ".join(f"'{part}'" for part in [*zwds_command(), *argv])
    env = {key: os.environ[key] for key in ("PATH", "PYTHONPATH", "HOME") if key in os.environ}
    env["TERM"] = "xterm-256color"
    subprocess.run([*server, "new-session", "-d", "-x", str(columns), "-y", "120",
                    f"{command}; echo {DONE}; sleep 60"], check=True, env=env)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            shown = subprocess.run([*server, "capture-pane", "-p", "-S", "-"], check=True,
                                   capture_output=True, text=True).stdout
            if DONE in shown:
                joined = subprocess.run([*server, "capture-pane", "-p", "-J", "-S", "-"],
                                        check=True, capture_output=True, text=True).stdout
                return shown, joined
            time.sleep(0.2)
        raise AssertionError(f"the command did not finish in tmux:\n{shown}")
    finally:
        subprocess.run([*server, "kill-server"], check=False)


def screen_grid(screen: str) -> str:
    """The grid on the screen, up to its last border (the patterns line follows it)."""
    lines = [line for line in screen.splitlines()[:screen.splitlines().index(DONE)]
             if line.strip()]
    last_border = max(i for i, line in enumerate(lines) if line.startswith("+"))
    return "\n".join(lines[:last_border + 1])


@pytest.mark.parametrize("columns, lang, expected_width", [
    (80, "zh-Hans", 77), (80, "en", 77), (120, "zh-Hans", 117), (120, "zh-Hant", 117),
], ids=["80-zh", "80-en", "120-zh", "120-zh-hant"])
def test_chart_in_a_terminal_has_no_wrapped_rows_and_every_palace_in_place(columns, lang,
                                                                           expected_width):
    tool("tmux")
    shown, joined = in_tmux(columns, ["chart", *BIRTH, "--lang", lang])
    assert shown == joined, "a row wrapped"
    grid = screen_grid(shown)
    # tmux shows a wide character in two cells: GB 18030 bytes count the same way.
    assert {len(line.encode("gb18030")) for line in grid.splitlines()} == {expected_width}
    cells = grid_cells(grid)
    names = BRANCHES_EN if lang == "en" else BRANCHES_ZH
    for position, branch in LAYOUT.items():
        head = cells[position][0] if cells[position][0].endswith(names[branch]) \
            else cells[position][1]
        assert head.endswith(names[branch]), (position, cells[position][:2])
    assert "\x1b" not in grid


def test_flow_in_an_80_column_terminal_has_no_wrapped_rows():
    tool("tmux")
    shown, joined = in_tmux(80, ["flow", *BIRTH, "--at", "2026-03-10T14:00", "--lang", "en"])
    assert shown == joined
    assert "Decade 35-44" in shown


def test_picture_in_a_browser_is_the_expected_size_and_not_blank(tmp_path):
    from PIL import Image

    import zwds

    chromium = tool("chromium")
    svg = tmp_path / "chart.svg"
    svg.write_text(zwds.chart(*BIRTH[:1], "female").horoscope("2026-03-10T14:00+08:00")
                   .to_svg(), "utf-8")
    png = tmp_path / "shot.png"
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    f"--screenshot={png}", "--window-size=800,800", svg.as_uri()],
                   check=True, capture_output=True, timeout=120)
    with Image.open(png) as image:
        assert image.size == (800, 800)
        grey = image.convert("L")
        histogram = grey.histogram()
        dark = sum(histogram[:128])
        # Borders and text: a few percent of the picture, not none and not all.
        assert 0.01 < dark / (800 * 800) < 0.5
        for row in range(4):
            for col in range(4):
                if 1 <= row <= 2 and 1 <= col <= 2:
                    continue
                box = grey.crop((col * 200 + 4, row * 200 + 170, col * 200 + 196, row * 200 + 196))
                assert box.getextrema()[0] < 100, (row, col)


def test_zhongzhou_chart_in_a_terminal_shows_its_own_stars():
    tool("tmux")
    shown, joined = in_tmux(120, ["chart", "1995-03-15T10:00+08:00", "--gender", "male",
                                  "--school", "zhongzhou"])
    assert shown == joined, "a row wrapped"
    grid = screen_grid(shown)
    assert "截空" in grid and "岁破" in grid and "截路" not in grid and "空亡" not in grid
