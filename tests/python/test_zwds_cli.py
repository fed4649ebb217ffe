"""The zwds command line: its commands, their output formats, and one-line errors."""

from __future__ import annotations

import datetime as dt
import json
import pathlib
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

import zwds
from zwds.draw.view import chart_view
from zwds.cli import build_parser, main
from zwds.cli.common import parse_partial
from zwds.cli.quick import quick_arguments
from zwds.draw.grid import display_width, render_view

BIRTH = "1990-05-17T14:30+08:00"
CHART = ["chart", BIRTH, "--gender", "female"]
COMMAND = [sys.executable, "-m", "zwds"]


def run(*argv: str, env: dict | None = None) -> subprocess.CompletedProcess:
    return subprocess.run([*COMMAND, *argv], capture_output=True, text=True, check=False,
                          env=env)


# Bad input for every command: (argv, start of the message).
BAD_INPUT = [
    (["chart", "1990-02-30T10:00+08:00", "--gender", "male"], "invalid birth time"),
    (["chart", "1990-05-17 14:30", "--gender", "male"],
     "birth time 1990-05-17T14:30:00 has no UTC offset"),
    (["chart", "1500-05-17T14:30+08:00", "--gender", "male"], "is outside the supported range"),
    (["chart", "1990-05-17T14:30", "--tz", "Mars/Olympus", "--gender", "male"],
     "unknown time zone 'Mars/Olympus'"),
    ([], "the following arguments are required: COMMAND"),
    (["draw"], "argument COMMAND: invalid choice: 'draw'"),
    (["chart", BIRTH], "the following arguments are required: --gender"),
    (["chart", BIRTH, "--gender", "x"], "argument --gender: invalid choice: 'x'"),
    ([*CHART, "--lang", "fr"], "argument --lang: invalid choice: 'fr' (choose from zh-Hans, "
     "zh-Hant, en, ja, ko, vi)"),
    ([*CHART, "--format", "bmp"], "argument --format: invalid choice: 'bmp'"),
    ([*CHART, "--colour"], "unrecognized arguments: --colour"),
    ([*CHART, "--at", "next year"], "invalid moment 'next year'"),
    ([*CHART, "--at", "1980"], "target"),
    ([*CHART, "--option", "tiankui"], "invalid --option 'tiankui'"),
    ([*CHART, "--option", "placement.=option2"], "invalid --option 'placement.=option2'"),
    ([*CHART, "--option", "nosuchrule=option2"], "unknown option component 'nosuchrule'"),
    ([*CHART, "--option", "placement=option2", "--option", "placement.tiankui=option1"],
     "conflicts with --option placement=option2"),
    ([*CHART, "--longitude", "116.4"], "--longitude needs --solar-time mean or apparent"),
    ([*CHART, "--solar-time", "apparent"], "--solar-time apparent needs the birth place's "
     "longitude: --longitude 116.4 (degrees east) or --place CITY"),
    ([*CHART, "--longitude", "500", "--solar-time", "mean"],
     "--longitude 500 is outside -180..180 (degrees east)"),
    ([*CHART, "--output", "/nonexistent/dir/chart.txt"], "cannot write '/nonexistent/dir/"),
    (["flow", BIRTH, "--gender", "male"], "the following arguments are required: --at"),
    (["flow", BIRTH, "--gender", "male", "--at", "2026-13"], "invalid moment '2026-13'"),
    (["calendar", "tomorrow"], "invalid date 'tomorrow'"),
    (["calendar", "3000-01-01"], "outside the supported range"),
    (["calendar", "2026-03-10", "--tz", "+25:00"], "unknown time zone '+25:00'"),
    (["search", "ziwei", "--from", "2000"], "cannot read criterion 'ziwei'"),
    (["search", "nostar@wu", "--from", "2000"], "nostar"),
    (["search", "ziwei@noon", "--from", "2000"], "noon"),
    (["search", "ziwei@wu", "--from", "2000-02-01", "--to", "2000-01-01"],
     "the search's end must come after its start"),
    (["search", "ziwei@wu", "--from", "1500"], "year 1500 is outside the search span (the "
     "years 1601 to 2399, births from 1601-01-02 00:00 to 2399-12-31 00:00 UTC)"),
    (["search", "ziwei@wu", "--from", "2000", "--limit", "0"], "--limit must be at least 1"),
    (["search", "ziwei@wu", "--from", "2000", "--longitude", "116"],
     "--longitude needs --solar-time mean or apparent"),
    (["search", "ziwei@wu", "--from", "2000", "--solar-time", "mean"],
     "--solar-time mean needs --longitude"),
    (["search", "ziwei@wu", "--from", "2000", "--tz", "Moon/Base"],
     "unknown time zone 'Moon/Base'"),
    (["search", "ziwei\udcff@wu", "--from", "2000"],
     "criterion 'ziwei\\udcff@wu' is not valid Unicode text"),
    (["search", "ziwei@wu", "--from", "2000", "--tz", "a" * 300], "unknown time zone 'aaa"),
    (["cast", "--gender", "male"], "give exactly one of TEXT, --number N or --random"),
    (["cast", "123", "--number", "5", "--gender", "male"], "give exactly one of TEXT"),
    (["cast", "--number", "259200", "--gender", "male"], "--number 259200 is outside 0..259199"),
    (["cast", "12a", "--gender", "male"], "casting text '12a' must be digits 0-9 only"),
    (["cast", "--number", "x", "--gender", "male"], "argument --number: invalid int value"),
]


@pytest.mark.parametrize("argv, message", BAD_INPUT, ids=[" ".join(a)[:60] for a, _ in BAD_INPUT])
def test_bad_input_prints_one_line_and_exits_2(capsys, argv, message):
    assert main(argv) == 2
    out, err = capsys.readouterr()
    assert out == ""
    assert err.startswith("zwds: error: ") and err.endswith("\n") and err.count("\n") == 1, err
    assert message in err, err


# Chart command lines the command reads without the parser, and lines it leaves to the parser
# (each reason once).
READ_DIRECTLY = {
    "plain": CHART,
    "every option": ["chart", "--gender", "male", BIRTH, "--lang", "zh", "--format", "json",
                     "--json", "-o", "out.txt", "--layout", "compact", "--color", "never", "--tz",
                     "Asia/Shanghai", "--longitude", "116.4", "--solar-time", "apparent", "--at",
                     "2026-03", "--option", "placement.tiankui=option2", "--option",
                     "sihua=option2", "--output", "chart.txt", "--lang", "zh-Hant"],
    "float forms": [*CHART, "--longitude", " 1e2 ", "--solar-time", "mean"],
    "settings": [*CHART, "--setting", "astro_type=earth", "--setting",
                 "mutagens=庚:taiyang,wuqu,tiantong,taiyin"],
}
LEFT_TO_PARSER = {
    "abbreviation": ["chart", BIRTH, "--gend", "female"],
    "joined value": ["chart", BIRTH, "--gender=female"],
    "negative value": [*CHART, "--longitude", "-73.9", "--solar-time", "mean"],
    "empty value": [*CHART, "--tz", ""],
    "help": [*CHART, "--help"],
    "double dash": ["chart", "--gender", "female", "--", BIRTH],
    "no gender": ["chart", BIRTH],
    "no birth": ["chart", "--gender", "female"],
    "two births": [*CHART, BIRTH],
    "bad choice": ["chart", BIRTH, "--gender", "x"],
    "bad language": [*CHART, "--lang", "fr"],
    "bad float": [*CHART, "--longitude", "east"],
    "missing value": [*CHART, "--at"],
    "unknown option": [*CHART, "--colour", "never"],
    "short option joined": [*CHART, "-ochart.txt"],
    "top-level option": ["--version", *CHART],
    "other command": ["flow", BIRTH, "--gender", "female", "--at", "2026"],
}


@pytest.mark.parametrize("argv", READ_DIRECTLY.values(), ids=READ_DIRECTLY.keys())
def test_plain_chart_lines_are_read_as_the_parser_reads_them(argv):
    assert vars(quick_arguments(argv)) == vars(build_parser("chart").parse_args(argv))


@pytest.mark.parametrize("argv", LEFT_TO_PARSER.values(), ids=LEFT_TO_PARSER.keys())
def test_other_lines_are_left_to_the_parser(argv):
    assert quick_arguments(argv) is None


@pytest.mark.parametrize("argv", [["chart", "1990-05-17T14:30", "--gender", "female"],
                                  ["calendar", "2026-02-30"], ["cast", "--gender", "male"]],
                         ids=["chart", "calendar", "cast"])
def test_installed_command_reports_errors_without_traceback(argv):
    done = subprocess.run([str(pathlib.Path(sys.executable).with_name("zwds")), *argv],
                          capture_output=True, text=True, check=False)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr.startswith("zwds: error: ") and done.stderr.count("\n") == 1


def test_version(capsys):
    assert main(["--version"]) == 0
    assert re.fullmatch(r"zwds \d+\.\d+\.\d+\n", capsys.readouterr().out)


@pytest.mark.parametrize("command", ["", "chart", "flow", "calendar", "search", "cast"])
def test_every_help_has_an_example_of_its_command(capsys, command):
    assert main([command, "--help"] if command else ["--help"]) == 0
    text = capsys.readouterr().out
    assert re.search(rf"^example:\n  zwds {command or 'chart'} ", text, re.M), text


@pytest.mark.parametrize("text, moment, depth", [
    ("2026", "2026-07-01T12:00:00", 2), ("2026-03", "2026-03-15T12:00:00", 3),
    ("2026-03-10", "2026-03-10T12:00:00", 4), ("2026-03-10T14:05", "2026-03-10T14:05:00", 5),
    ("2026-03-10T14:05+01:00", "2026-03-10T14:05:00+01:00", 5),
], ids=["year", "month", "day", "minute", "offset"])
def test_partial_moments_name_their_layers(text, moment, depth):
    found, layers = parse_partial(text)
    assert (found.isoformat(), layers) == (moment, depth)


def test_grid_output_is_the_chart_view_with_its_patterns_below(capsys):
    assert main([*CHART, "--layout", "full", "--lang", "zh-Hant"]) == 0
    chart = zwds.chart(BIRTH, "female")
    grid = render_view(chart_view(chart, None, "zh-Hant"), "full")
    out = capsys.readouterr().out
    assert out.startswith(grid + "\n")
    names = [hit.name for hit in chart.patterns("zh-Hant")]
    assert names and out[len(grid) + 1:] == "格局： " + "  ".join(names) + "\n"


@pytest.mark.parametrize("env, argv, coloured", [
    ({}, [], False),  # piped
    ({}, ["--color", "always"], True),
    ({"NO_COLOR": "1"}, ["--color", "auto"], False),
], ids=["piped-plain", "forced", "no-color"])
def test_colour_only_where_wanted(env, argv, coloured):
    import os

    done = run(*CHART, *argv, env={**os.environ, **env})
    assert done.returncode == 0
    assert ("\x1b[" in done.stdout) is coloured


@pytest.mark.parametrize("option, branch", [
    ([], "chou"), (["--option", "placement.tiankui=option2"], "wu"),
    (["--option", "placement=option2"], "wu"),
], ids=["default", "one-star", "component"])
def test_option_selects_a_rule_variant(capsys, option, branch):
    # A geng year: the second tiankui option puts it on wu instead of chou.
    assert main([*CHART, "--format", "json", "--lang", "en", *option]) == 0
    found = [palace["branch"] for palace in json.loads(capsys.readouterr().out)["palaces"]
             for star in palace["stars"] if star["key"] == "tiankui"]
    assert found == [branch]


def test_json_is_the_chart_model_and_horoscope(capsys):
    assert main([*CHART, "--format", "json", "--lang", "en"]) == 0
    assert json.loads(capsys.readouterr().out) == zwds.chart(BIRTH, "female").to_dict("en")
    assert main([*CHART, "--json", "--at", "2026-03-10T14:00"]) == 0
    document = json.loads(capsys.readouterr().out)
    assert list(document) == ["chart", "horoscope"]


@pytest.mark.parametrize("lang, words, flow, calendar, search", [
    ("ja", ["命宮", "貪狼", "西暦", "化禄"], ["流時 未時", "流年 2026 数え年 37", "層"],
     ["旧暦       丙午年 正月廿二", "二十四節気 2026", "啓蟄", "処暑"],
     ["2000年正月廿九  子時  男", "全 40 件中 1 件を表示（--limit 1）"]),
    ("ko", ["명궁", "탐랑", "양력", "화록"], ["유시 미시", "유년 2026 세는나이 37", "천간"],
     ["음력       병오년 1월 22일", "24절기 2026", "경칩", "처서"],
     ["음력 2000년 1월 29일  자시  남", "40개 중 1개 표시 (--limit 1)"]),
    ("vi", ["Mệnh", "Tham Lang", "Dương lịch", "Hóa Lộc"],
     ["Lưu Thời giờ Mùi", "Lưu Niên 2026 tuổi 37", "Sao lưu"],
     ["Âm lịch           năm Bính Ngọ, ngày 22 tháng 1", "Tiết khí 2026", "Kinh trập",
      "Xử thử"],
     ["âm lịch ngày 29 tháng 1 năm 2000  giờ Tý  Nam", "hiển thị 1 trên 40 khoảng (--limit 1)"]),
], ids=["ja", "ko", "vi"])
def test_every_command_speaks_japanese_korean_and_vietnamese(capsys, lang, words, flow,
                                                              calendar, search):
    assert main([*CHART, "--lang", lang, "--at", "2026-03-10T14:00", "--color", "never"]) == 0
    grid = capsys.readouterr().out
    assert words[0] in grid and words[2] in grid, grid  # names may wrap between words
    assert main([*CHART, "--lang", lang, "--format", "text"]) == 0
    assert words[3] in capsys.readouterr().out
    assert main([*CHART, "--lang", lang, "--format", "json"]) == 0
    assert json.loads(capsys.readouterr().out) == zwds.chart(BIRTH, "female").to_dict(lang)
    assert main([*CHART, "--lang", lang, "--format", "svg"]) == 0
    assert words[1] in capsys.readouterr().out
    # flow, calendar and search, run as the command
    done = run("flow", BIRTH, "--gender", "female", "--at", "2026-03-10T14:00", "--lang", lang)
    assert done.returncode == 0 and all(line in done.stdout for line in flow), done
    assert max(display_width(line) for line in done.stdout.splitlines()) <= 80, done.stdout
    done = run("calendar", "2026-03-10T14:00", "--lang", lang)
    assert done.returncode == 0 and all(line in done.stdout for line in calendar), done
    done = run("search", "ziwei@wu", "lucun@shen", "--from", "2000-03-01", "--to", "2000-04-01",
               "--gender", "male", "--limit", "1", "--lang", lang)
    assert done.returncode == 0, done
    first, closing = search
    assert done.stdout.splitlines()[0].endswith("  " + first), done.stdout
    assert done.stdout.splitlines()[-1] == closing, done.stdout


def test_svg_and_png_files(tmp_path):
    svg, png = tmp_path / "chart.svg", tmp_path / "chart.png"
    assert main([*CHART, "--format", "svg", "-o", str(svg), "--at", "2026"]) == 0
    root = ET.fromstring(svg.read_text("utf-8"))
    assert root.get("viewBox") == "0 0 800 800"
    assert main([*CHART, "--format", "png", "--output", str(png)]) == 0
    data = png.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    assert struct.unpack(">II", data[16:24]) == (800, 800)


@pytest.mark.parametrize("fmt", ["text", "json"])
def test_flow_as_text_or_json_is_the_horoscope_alone(capsys, fmt):
    assert main(["flow", BIRTH, "--gender", "female", "--at", "2026-03-10T14:00", "--format",
                 fmt]) == 0
    horoscope = zwds.chart(BIRTH, "female").horoscope("2026-03-10T14:00+08:00")
    expected = horoscope.to_text() if fmt == "text" else horoscope.to_json()
    assert capsys.readouterr().out == expected + "\n"


def test_flow_tables_layer_by_layer(capsys):
    assert main(["flow", BIRTH, "--gender", "female", "--at", "2026-03-10T14:00"]) == 0
    text = capsys.readouterr().out
    horoscope = zwds.chart(BIRTH, "female").horoscope("2026-03-10T14:00+08:00")
    for title, layer in zip(("大限", "流年", "流月", "流日", "流时"), horoscope.layers):
        row = next(line for line in text.splitlines() if line.startswith(title + " "))
        assert row.split()[-2:] == [layer.stem.label(), layer.branch.label()], row
    assert "流年 2026 虚岁 37" in text
    assert max(len(line.encode("gb18030")) for line in text.splitlines()) <= 80
    assert main(["flow", BIRTH, "--gender", "female", "--at", "2026"]) == 0
    assert "流月" not in capsys.readouterr().out


@pytest.mark.parametrize("argv, expected", [
    (["calendar", "2026-03-10"], ["公历       2026-03-10 +08:00", "农历       丙午年 正月廿二",
                                  "八字(节气) 丙午 辛卯 癸未", "农历四柱   丙午 庚寅 癸未",
                                  "节气 2026 (+08:00)", "立春 02-04 04:02"]),
    (["calendar", "2026-03-10T14:00", "--tz", "Europe/Berlin", "--lang", "en"],
     ["Born               2026-03-10 14:00 +01:00", "Lunar              2026, month 1, day 22",
      "Solar-term pillars Bing-Wu Xin-Mao Gui-Wei Ji-Wei", "Start of Spring      02-03 21:02"]),
    (["calendar", "2026-02-10", "--lang", "zh-Hant"], ["農曆       乙巳年 十二月廿三",
                                                       "八字(節氣) 丙午 庚寅"]),
], ids=["zh-date", "en-zone", "zh-hant-before-new-year"])
def test_calendar_page(capsys, argv, expected):
    assert main(argv) == 0
    text = capsys.readouterr().out
    assert all(line in text for line in expected), text


def test_search_lists_runs_whose_charts_meet_the_criteria(capsys):
    argv = ["search", "ziwei@wu", "lucun@shen", "--from", "2000-03-01", "--to", "2000-04-01",
            "--gender", "male", "--limit", "2"]
    assert main(argv) == 0
    lines = capsys.readouterr().out.splitlines()
    assert lines == [
        "2000-03-03 23:00 - 2000-03-04 01:00  2000年正月廿九  子时  男",
        "2000-03-04 05:00 - 2000-03-04 07:00  2000年正月廿九  卯时  男",
        "共 40 段，显示前 2 段（--limit 2）",
    ]
    assert main([*argv, "--json"]) == 0
    for line in capsys.readouterr().out.splitlines():
        run = json.loads(line)
        start = dt.datetime.fromisoformat(run["start"])
        chart = zwds.chart(start, "male", tz="+08:00")
        assert (chart.star("ziwei").branch.key, chart.star("lucun").branch.key) == ("wu", "shen")
    assert main([*argv[:-4], "--count"]) == 0
    assert capsys.readouterr().out == "80\n"  # both genders


def test_search_progress_bar_only_on_a_terminal_and_only_when_long(monkeypatch):
    import io

    from zwds.cli import search as searchtext

    class Terminal(io.StringIO):
        def isatty(self) -> bool:
            return True

    screen = Terminal()
    monkeypatch.setattr(searchtext, "PROGRESS_AFTER", 0.0)
    bar = searchtext.ProgressBar(screen)
    bar(0.5)
    bar.close()
    assert screen.getvalue().startswith("\rsearching [" + "#" * 15 + "." * 15 + "]  50%")
    assert screen.getvalue().endswith("\r")
    quick = searchtext.ProgressBar(Terminal())
    monkeypatch.setattr(searchtext, "PROGRESS_AFTER", 60.0)
    quick(0.5)
    quick.close()
    assert quick.stream.getvalue() == ""
    done = run("search", "ziwei@yin", "--from", "1990", "--to", "1991", "--count")
    assert (done.returncode, done.stderr) == (0, "")  # standard error is not a terminal


def test_chart_at_a_double_hour_boundary_reads_the_new_hour():
    # The calendar once turned the instant of 05:00+08:00 into 04:59:59.999999, a double hour
    # too early, so that a run's first moment had the chart of the run before.
    chart = zwds.chart("2000-03-04T05:00+08:00", "male")
    assert chart.birth.lunar_pillars.hour.branch.key == "mao"


@pytest.mark.parametrize("argv, expected", [
    (["cast", "20261225"], "起卦 20261225"),
    # 1234 = 0 * 4320 + 3 * 360 + 12 * 12 + 10: jia-zi year, month 4, day 13, xu hour.
    (["cast", "--number", "1234"], "农历 甲子年 四月十三 戌时"),
    (["cast", "--random"], "起卦 "),
], ids=["text", "number", "random"])
def test_cast_draws_a_casting_chart(capsys, argv, expected):
    assert main([*argv, "--gender", "male", "--layout", "compact"]) == 0
    text = capsys.readouterr().out
    assert len({len(line.encode("gb18030")) for line in text.splitlines()}) == 1
    assert expected in " ".join(text.split())


def test_closed_output_pipe_ends_quietly():
    done = subprocess.Popen([*COMMAND, *CHART, "--format", "json"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    done.stdout.close()  # the reader is gone before the chart is written
    assert (done.wait(), done.stderr.read()) == (1, b"")
    done.stderr.close()


def test_parser_names_every_command():
    commands = build_parser()._subparsers._group_actions[0].choices  # type: ignore[union-attr]
    assert set(commands) == {"chart", "flow", "calendar", "search", "cast", "serve"}


@pytest.mark.parametrize("text, utc", [
    (BIRTH, dt.datetime(1990, 5, 17, 6, 30)),
    ("1990-05-17T14:30:15-05:30", dt.datetime(1990, 5, 17, 20, 0, 15)),
    ("1600-02-01T00:00+08:00", dt.datetime(1600, 1, 31, 16, 0)),
    ("2400-11-30T23:59:59+00:00", dt.datetime(2400, 11, 30, 23, 59, 59)),
], ids=["offset", "negative-offset-seconds", "first-instant", "last-second"])
def test_parse_birth_accepts(text, utc):
    from zwds.model.birth import parse_birth

    moment = parse_birth(text)
    assert moment.astimezone(dt.timezone.utc).replace(tzinfo=None) == utc


@pytest.mark.parametrize("text, message", [
    ("1990-13-40T10:00+08:00", "invalid birth time '1990-13-40T10:00+08:00'"),
    ("yesterday", "invalid birth time 'yesterday'"),
    ("1990-05-17T14:30", "birth time '1990-05-17T14:30' needs its UTC offset"),
    ("1990-05-17T14:30+08:00:30", "UTC offset of '1990-05-17T14:30+08:00:30' must be a whole"),
    ("1600-01-31T23:59+08:00", "is outside the supported range (1600-02-01 to 2400-11-30"),
    ("2400-12-01T00:00+08:00", "is outside the supported range (1600-02-01 to 2400-11-30"),
], ids=["impossible-date", "not-a-date", "no-offset", "offset-seconds", "before-range",
        "after-range"])
def test_parse_birth_rejects(text, message):
    from zwds.model.birth import BirthError, parse_birth

    with pytest.raises(BirthError, match=re.escape(message)):
        parse_birth(text)


# What a newcomer types, run as the command: messages that name the command's flags, one
# statement of the search span, a date for the calendar.
MESSAGES = [
    (["chart", "1990-05-17T14:30", "--gender", "female"],
     "zwds: error: birth time 1990-05-17T14:30:00 has no UTC offset: add one "
     "(1990-05-17T14:30+08:00) or give --tz Asia/Shanghai or --place CITY"),
    (["flow", "1990-05-17T14:30", "--gender", "male", "--at", "2026"],
     "zwds: error: birth time 1990-05-17T14:30:00 has no UTC offset: add one "
     "(1990-05-17T14:30+08:00) or give --tz Asia/Shanghai or --place CITY"),
    ([*CHART, "--solar-time", "mean"], "zwds: error: --solar-time mean needs the birth place's "
     "longitude: --longitude 116.4 (degrees east) or --place CITY"),
    ([*CHART, "--longitude", "-200.5", "--solar-time", "apparent"],
     "zwds: error: --longitude -200.5 is outside -180..180 (degrees east)"),
    (["calendar", "1599-12-31"],
     "zwds: error: date 1599-12-31 is outside the supported range (1600-02-01 to 2400-11-30)"),
    (["search", "ziwei@yin", "--from", "1600"], "zwds: error: year 1600 is outside the search "
     "span (the years 1601 to 2399, births from 1601-01-02 00:00 to 2399-12-31 00:00 UTC)"),
    (["search", "ziwei@yin", "--from", "1601-01-01", "--to", "1602"],
     "zwds: error: the search's start 1601-01-01T00:00:00+08:00 is outside the search span "
     "(the years 1601 to 2399, births from 1601-01-02 00:00 to 2399-12-31 00:00 UTC)"),
    (["search", "ziwei@yin", "--from", "2399-06-01", "--to", "2399-12-31T12:00"],
     "zwds: error: the search's end 2399-12-31T12:00:00+08:00 is outside the search span "
     "(the years 1601 to 2399, births from 1601-01-02 00:00 to 2399-12-31 00:00 UTC)"),
    (["search", "ziwei=yin", "--from", "2000"], "zwds: error: unknown criterion 'ziwei=yin' (the "
     "forms: STAR@BRANCH (ziwei@yin), STAR@PALACE (ziwei@career), STAR:BRIGHTNESS "
     "(taiyang:wang), life=BRANCH, body=BRANCH, bureau=wood3, lu|quan|ke|ji=STAR, "
     "year|month|day|hour=jia-zi, pillars=geng-wu,*,*,*, lunar_year=1990, lunar_month=4, "
     "lunar_day=15, leap=yes|no)"),
]


@pytest.mark.parametrize("argv, message", MESSAGES,
                         ids=["chart-offset", "flow-offset", "solar-time", "longitude",
                              "calendar-date", "search-year", "search-start", "search-end",
                              "criterion"])
def test_the_command_speaks_in_its_own_flags(argv, message):
    done = run(*argv)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", message + "\n")


def test_chinese_genders_and_the_whole_search_span_work_as_the_command():
    grids = [run(*CHART[:3], gender, "--color", "never", "--layout", "compact").stdout
             for gender in ("female", "女")]
    assert grids[0] == grids[1] and "命宫" in grids[0]
    casts = [run("cast", "--number", "1234", "--gender", gender, "--format", "json").stdout
             for gender in ("male", "男")]
    assert casts[0] == casts[1] and json.loads(casts[0])["kind"] == "casting"
    counts = [run("search", "ziwei@yin", "bureau=wood3", "--from", "2000", "--to", "2001",
                  "--gender", gender, "--count").stdout for gender in ("female", "女")]
    assert counts[0] == counts[1] and int(counts[0]) > 0
    whole = run("search", "ziwei@yin", "--from", "1601", "--to", "2399", "--count")
    assert whole.returncode == 0 and int(whole.stdout) > 0, whole.stderr


# Every command that draws a chart takes --school; its output then comes from that school.
SCHOOL_COMMANDS = [
    (["chart", "1995-03-15T10:00+08:00", "--gender", "male", "--format", "json"],
     lambda out: json.loads(out)["school"] == "zhongzhou" and json.loads(out)["life_master"][
         "key"] == "jumen"),
    (["chart", "1995-03-15T10:00+08:00", "--gender", "male", "--format", "text"],
     lambda out: "- 流派: 中州派\n" in out and "截空" in out and "截路" not in out),
    (["flow", "1995-03-15T10:00+08:00", "--gender", "male", "--at", "2026", "--format", "svg"],
     lambda out: "截空" in out and "截路" not in out),
    (["cast", "--number", "1234", "--gender", "male", "--format", "json"],
     lambda out: json.loads(out)["school"] == "zhongzhou"),
    (["search", "jiekong@wei", "--from", "1995-03-01", "--to", "1995-03-02", "--count"],
     lambda out: int(out) > 0),
]


@pytest.mark.parametrize("argv, seen", SCHOOL_COMMANDS,
                         ids=["chart-json", "chart-text", "flow-svg", "cast", "search"])
def test_school_option_draws_with_that_school(capsys, argv, seen):
    assert main([*argv, "--school", "zhongzhou"]) == 0
    assert seen(capsys.readouterr().out)


@pytest.mark.parametrize("argv", [argv for argv, _ in SCHOOL_COMMANDS],
                         ids=["chart-json", "chart-text", "flow-svg", "cast", "search"])
def test_an_unknown_school_is_a_usage_error_listing_the_schools(argv):
    done = run(*argv, "--school", "zhongzou")
    assert done.returncode == 2 and done.stdout == ""
    assert done.stderr == ("zwds: error: argument --school: invalid choice: 'zhongzou' "
                           "(choose from 'default', 'zhongzhou')\n")


def test_quick_reading_of_a_chart_line_takes_the_school():
    argv = [*CHART, "--school", "zhongzhou"]
    assert vars(quick_arguments(argv)) == vars(build_parser("chart").parse_args(argv))
    assert quick_arguments([*CHART, "--school", "other"]) is None  # the parser says why
