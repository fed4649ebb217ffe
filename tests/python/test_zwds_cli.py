"""The zwds command line: charts of births, JSON, one-line messages for what cannot be charted."""

from __future__ import annotations

import datetime as dt
import json
import pathlib
import re
import subprocess
import sys

import pytest

from test_default_profile import BRANCHES, EXAMPLES
from test_default_profile_charts import example_facts, expected_stars
from test_zwds_grid import example_document
from zwds.birth import BirthError, parse_birth
from zwds.cli import main
from zwds.grid import render_grid

BIRTH = "1990-05-17T14:30+08:00"
EXAMPLE_1 = "1903-01-24 14:30 male"


@pytest.mark.parametrize("text, utc", [
    (BIRTH, dt.datetime(1990, 5, 17, 6, 30)),
    ("1990-05-17T14:30:15-05:30", dt.datetime(1990, 5, 17, 20, 0, 15)),
    ("1600-02-01T00:00+08:00", dt.datetime(1600, 1, 31, 16, 0)),
    ("2400-11-30T23:59:59+00:00", dt.datetime(2400, 11, 30, 23, 59, 59)),
], ids=["offset", "negative-offset-seconds", "first-instant", "last-second"])
def test_parse_birth_accepts(text, utc):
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
    with pytest.raises(BirthError, match=re.escape(message)):
        parse_birth(text)


@pytest.mark.parametrize("argv, message", [
    (["chart", "1990-02-30T10:00+08:00", "--gender", "male"],
     "invalid birth time '1990-02-30T10:00+08:00': expected an ISO local date-time with its UTC "
     "offset, such as 1990-05-17T14:30+08:00"),
    (["chart", "1990-05-17 14:30", "--gender", "male"],
     "birth time '1990-05-17 14:30' needs its UTC offset, such as +08:00"),
    (["chart", "1500-05-17T14:30+08:00", "--gender", "male"],
     "birth time '1500-05-17T14:30+08:00' is outside the supported range "
     "(1600-02-01 to 2400-11-30, local dates)"),
    ([], "the following arguments are required: COMMAND"),
    (["draw"], "argument COMMAND: invalid choice: 'draw'"),
    (["chart", BIRTH], "the following arguments are required: --gender"),
    (["chart", BIRTH, "--gender", "x"], "argument --gender: invalid choice: 'x'"),
    (["chart", BIRTH, "--gender", "male", "--lang", "fr"], "argument --lang: invalid choice: 'fr'"),
    (["chart", BIRTH, "--gender", "male", "--colour"], "unrecognized arguments: --colour"),
], ids=["malformed-date", "no-offset", "out-of-range", "no-command", "unknown-command",
        "no-gender", "unknown-gender", "unknown-lang", "unknown-option"])
def test_errors_print_one_line_and_exit_2(capsys, argv, message):
    assert main(argv) == 2
    out, err = capsys.readouterr()
    # argparse's own messages go on to list the choices, worded by the Python release.
    assert out == ""
    assert err.startswith(f"zwds: error: {message}") and err.count("\n") == 1
    assert err.endswith("\n")


@pytest.mark.parametrize("command", [
    [sys.executable, "-m", "zwds"],
    [str(pathlib.Path(sys.executable).with_name("zwds"))],
], ids=["python-m", "console-script"])
def test_installed_commands_report_errors_without_traceback(command):
    done = subprocess.run([*command, "chart", "1990-05-17T14:30", "--gender", "female"],
                          capture_output=True, text=True, check=False)
    assert (done.returncode, done.stdout) == (2, "")
    assert done.stderr == (
        "zwds: error: birth time '1990-05-17T14:30' needs its UTC offset, such as +08:00\n")


def example_argv(label: str, *options: str) -> list[str]:
    """`zwds chart` arguments for a worked example's birth (China Standard Time)."""
    gender = "female" if "female" in label else "male"
    return ["chart", label[:16].replace(" ", "T") + "+08:00", "--gender", gender, *options]


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_json_chart_of_example_birth(capsys, label):
    assert main(example_argv(label, "--json")) == 0
    document = json.loads(capsys.readouterr().out)
    assert list(document) == ["birth", "chart"]
    facts = example_facts(EXAMPLES[label])
    assert document["birth"] == {
        "local_time": label[:16].replace(" ", "T") + "+08:00",
        "utc_offset_minutes": 480,
        "lunar_date": {"year": facts["lunar_year"], "month": facts["lunar_month"],
                       "day": facts["lunar_day"], "is_leap": facts["lunar_is_leap"]},
    }
    chart = document["chart"]
    assert list(chart) == ["gender", "lunar_pillars", "bureau", "life_palace", "body_palace",
                           "life_master", "body_master", "transforms", "palaces"]
    text = EXAMPLES[label]
    assert " ".join(chart["lunar_pillars"]) in text.strip().splitlines()[0]
    stars = expected_stars(text)
    found = {s["key"]: (BRANCHES.index(p["branch"]),
                        -1 if s["brightness"] is None else s["brightness"],
                        (s["transforms"].get("birth") or [None])[0])
             for p in chart["palaces"] for s in p["stars"]}
    assert found == stars
    assert list(chart["palaces"][0]["stars"][0]) == [
        "key", "name", "category", "brightness", "transforms"]


@pytest.mark.parametrize("lang", ["zh", "en"])
def test_grid_of_example_birth_matches_its_explicit_facts(capsys, birth_moment, lang):
    assert main(example_argv(EXAMPLE_1, "--lang", lang)) == 0
    assert capsys.readouterr().out == render_grid(example_document(EXAMPLE_1, birth_moment),
                                                  lang) + "\n"


def test_late_rat_hour_counts_as_the_next_day(capsys):
    # 23:30 the evening before Example 2's birth (00:30): the same lunar date and the same chart.
    assert main(["chart", "1994-02-04T23:30+08:00", "--gender", "female", "--json"]) == 0
    document = json.loads(capsys.readouterr().out)
    assert document["birth"]["lunar_date"] == {"year": 1993, "month": 12, "day": 25,
                                               "is_leap": False}
    stars = expected_stars(EXAMPLES["1994-02-05 00:30 female"])
    found = {s["key"]: BRANCHES.index(p["branch"])
             for p in document["chart"]["palaces"] for s in p["stars"]}
    assert found == {key: branch for key, (branch, _, _) in stars.items()}


def test_python_m_draws_the_chart():
    done = subprocess.run([sys.executable, "-m", "zwds", *example_argv(EXAMPLE_1)],
                          capture_output=True, text=True, check=True)
    assert "| 命宫            丙午 |" in done.stdout and done.stderr == ""


def test_closed_output_pipe_ends_quietly():
    done = subprocess.Popen([sys.executable, "-m", "zwds", *example_argv(EXAMPLE_1, "--json")],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    done.stdout.close()  # the reader is gone before the chart is written
    assert (done.wait(), done.stderr.read()) == (1, b"")
    done.stderr.close()
