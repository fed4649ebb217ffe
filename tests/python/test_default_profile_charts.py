"""The school's worked example charts, drawn by the engine with the default profile."""

from __future__ import annotations

import re

import pytest

from test_default_profile import BRANCHES, EXAMPLES, STEMS

KINDS = ("lu", "quan", "ke", "ji")


def pillar(text: str) -> int:
    stem, branch = text.split("-")
    return 16 * STEMS.index(stem) + BRANCHES.index(branch)


def example_facts(text: str) -> dict:
    header = text.strip().splitlines()[0]
    found = re.search(
        r"year (\d+), month (\d+)( \(leap\))?, day (\d+); lunar four pillars: (.*)$", header
    )
    year, month, leap, day, pillars = found.groups()
    month, day = int(month), int(day)
    packed = [pillar(p) for p in pillars.split()]
    # A leap month counts as the next month from its 16th day on (the default strategy).
    effective = month + 1 if leap and day >= 16 else month
    return {
        "lunar_year": int(year),
        "lunar_month": month,
        "lunar_day": day,
        "lunar_is_leap": bool(leap),
        "lunar_month_name": 1 if leap else 0,
        "effective_lunar_year": int(year),
        "effective_lunar_month": effective,
        "solar_day_from_previous_jie": 1,
        "solar_pillars": packed,
        "lunar_pillars": packed,
    }


def expected_stars(text: str) -> dict[str, tuple[int, int, str | None]]:
    stars = {}
    for line in text.strip().splitlines()[2:]:
        branch, listed = re.fullmatch(r"- (\w+): stem \w+, palace \d+: (.*)", line).groups()
        for item in listed.split(", "):
            key, level, kind = re.fullmatch(r"([\w.]+)(?:\[(\d)\])?(?:/(\w+))?", item).groups()
            stars[key] = (BRANCHES.index(branch), -1 if level is None else int(level), kind)
    return stars


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_example_chart_star_by_star(default_context, birth_moment, label):
    text = EXAMPLES[label]
    gender = 1 if "female" in label else 0
    chart = default_context.create_chart(example_facts(text), *birth_moment, gender)
    expected = expected_stars(text)
    wrong = {}
    for key, (branch, level, kind) in expected.items():
        star = default_context.find_star(key)
        actual = (chart.star_position(star), chart.brightness(star))
        if actual != (branch, level):
            wrong[key] = ((branch, level), actual)
    assert wrong == {}
    year_transforms = chart.summary()["transforms"]
    assert {
        kind: default_context.star_metadata(year_transforms[kind])["key"] for kind in KINDS
    } == {kind: key for key, (_, _, kind) in expected.items() if kind}
    header = text.strip().splitlines()[1]
    life_master, body_master = re.search(r"life master (\w+), body master (\w+)", header).groups()
    summary = chart.summary()
    assert default_context.star_metadata(summary["life_master"])["key"] == life_master
    assert default_context.star_metadata(summary["body_master"])["key"] == body_master
    natal_count = sum(
        default_context.star_metadata(s)["is_natal"] for s in range(default_context.star_count)
    )
    assert sum(len(chart.palace_stars(b)) for b in range(12)) == natal_count == len(expected)
