"""Charts and horoscopes as deterministic Markdown, for reading and for language-model prompts.

The same chart always gives the same text: sections in a fixed order, palaces from the life
palace on, stars in the profile's order, names in the chosen language.

A chart's text is read straight from the engine's data (see `codes`), without making the
model's palaces and stars. What a star shows (its name, brightness and transforms) is the same
in every chart that places it alike, so it is written once per star table and language and
looked up by the star's codes.
"""

from __future__ import annotations

import datetime as dt
import functools

from ..model import names
from ..model.moments import from_local_fields
from .codes import (
    NO_BRANCH, NO_STAR, Labels, decades_by_branch, labels, layer_codes, star_codes, star_names,
    transform_bits,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from ..model.chart import Chart, StarTable
    from ..model.horoscope import Horoscope
    from ..model.values import Lang

    # (branch, category name, text, transforms from other sources)
    StarText = tuple[int, str, str, tuple[str, ...]]

BIRTH_SOURCE = 0
MAJOR = 0


def _sep(lang: Lang) -> str:
    return "、" if lang in ("zh-Hans", "zh-Hant", "ja") else ", "


class StarTexts(dict):
    """What a natal star shows, by its codes (star, branch, level, mask), made on first use:
    (branch, category name, the star with its brightness and transforms as "太阳 (旺, 化禄
    生年)", and its transforms from other sources than the birth year as "太阳 化权 自化");
    None for a star the chart does not place and for a flow star."""

    def __init__(self, table: StarTable, lang: str) -> None:
        super().__init__()
        self.words = labels(lang)
        self.names = star_names(table, lang)
        self.categories = table.categories
        self.natal = table.natal

    def __missing__(self, codes: tuple[int, int, int, int]) -> StarText | None:
        star, branch, level, mask = codes
        value = None
        if branch != NO_BRANCH and self.natal[star]:
            words, name = self.words, self.names[star]
            bits = transform_bits(mask)
            notes = [words.brightness[level]] if level else []
            notes += [f"{words.kinds[kind]} {words.sources[source]}" for kind, source in bits]
            own = tuple(f"{name} {words.kinds[kind]} {words.sources[source]}"
                        for kind, source in bits if source != BIRTH_SOURCE)
            value = (branch, words.categories[self.categories[star]],
                     name + (f" ({', '.join(notes)})" if notes else ""), own)
        self[codes] = value
        return value


@functools.lru_cache(maxsize=64)
def star_texts(table: StarTable, lang: str) -> StarTexts:
    """The star texts of a star table in `lang`, shared by every chart of the table."""
    return StarTexts(table, lang)


def _palace_stars(chart: Chart, lang: Lang) -> tuple[list[dict[str, list[str]]],
                                                      list[list[str]]]:
    """By branch: the texts of the natal stars by category name (categories in the order their
    first star comes in the profile, stars in the profile's order), and the transforms of those
    stars from other sources than the birth year."""
    groups: list[dict[str, list[str]]] = [{} for _ in range(12)]
    own: list[list[str]] = [[] for _ in range(12)]
    for branch, category, text, transforms in filter(
            None, map(star_texts(chart._table, lang).__getitem__, star_codes(chart))):
        group = groups[branch].get(category)
        if group is None:
            groups[branch][category] = [text]
        else:
            group.append(text)
        if transforms:
            own[branch] += transforms
    return groups, own


@functools.lru_cache(maxsize=12)
def _small_ages(first: int) -> str:
    """The first six small-limit ages of a branch whose first is `first`: the small limit
    comes back to a branch every twelve years."""
    return ", ".join(str(first + 12 * n) for n in range(6)) + ", ..."


def _birth_lines(chart: Chart, words: Labels, lang: Lang) -> list[str]:
    """The birth facts of a natal chart: the instant, the clock's local time, the lunar date and
    both sets of pillars."""
    given, data = chart._input, chart._data
    term = words.terms
    lunar = data[13]
    lunar_text = f"{lunar[0]} {names.lunar_date_label(lunar[1], lunar[2], lunar[3], lang)}"
    return [
        f"- {term['birth']}: {given.moment.astimezone(dt.timezone.utc).isoformat()} (UTC)",
        f"- {term['local_time']}: {from_local_fields(data[15]).isoformat()} "
        f"({term[str(given.clock)]})",
        f"- {term['lunar_date']}: {lunar_text}",
        f"- {term['solar_pillars']}: {_four_pillars(data[11], words)}",
        f"- {term['lunar_pillars']}: {_four_pillars(data[12], words)}",
    ]


def _four_pillars(raw: bytes, words: Labels) -> str:
    """Four pillars from the engine's (stem, branch) bytes, e.g. "庚午 辛巳 壬午 丁未"."""
    pillars = words.pillars
    return " ".join([pillars[raw[i]][raw[i + 1]] for i in range(0, 8, 2)])


def _facts(chart: Chart, words: Labels, lang: Lang) -> list[str]:
    """Gender, bureau, life and body palaces, the masters and the birth year's transforms."""
    data, term = chart._data, words.terms
    stars = star_names(chart._table, lang)
    body = data[2]

    def master(star: int) -> str:
        return term["none"] if star == NO_STAR else stars[star]

    return _school_line(chart, words, lang) + [
        f"- {term['gender']}: {words.genders[data[3]]}",
        f"- {term['bureau']}: {words.bureaus[data[4]]}",
        f"- {term['life_palace']}: {words.branches[data[0][0]]}",
        f"- {term['body_palace']}: {words.branches[body]} "
        f"({words.palaces[data[0].index(body)]})",
        f"- {term['life_master']}: {master(data[5])}",
        f"- {term['body_master']}: {master(data[6])}",
        f"- {term['birth_transforms']}: " + _sep(lang).join([
            f"{words.kinds[kind]} {stars[star]}" for kind, star in enumerate(data[7])
            if star != NO_STAR]),
        *_settings_line(chart._settings.changed, words),
    ]


def _school_line(chart: Chart, words: Labels, lang: Lang) -> list[str]:
    """The school line of a chart or horoscope of another school than the default (none
    otherwise, so that a default chart's text stays as it always was)."""
    school = chart.school
    if school in (None, "default"):
        return []
    return [f"- {words.terms['school']}: {names.label('schools', school, lang)}"]


def _settings_line(changed: dict, words: Labels) -> list[str]:
    """The settings line of a chart or horoscope drawn with settings other than the
    defaults (none otherwise)."""
    if not changed:
        return []
    from ..model.settings import compact

    return [f"- {words.terms['settings']}: " + " ".join(compact(changed))]


def _overview(rows: list[str], words: Labels) -> list[str]:
    """The palace overview table: name, pillar, major stars and decade of each palace."""
    term = words.terms
    return [
        "",
        f"## {term['palaces']}",
        "",
        f"| {term['palace']} | {term['pillar']} | {term['major']} | {term['decade']} |",
        "|---|---|---|---|",
        *rows,
    ]


def _patterns(chart: Chart, words: Labels, lang: Lang) -> list[str]:
    term = words.terms
    lines = ["", f"## {term['patterns']}", ""]
    hits = chart.patterns(lang)
    for hit in hits:
        state = ""
        if hit.broken or hit.mitigated:
            state = f" ({term['broken' if hit.broken else 'mitigated']}: "
            state += _sep(lang).join(chart.star(k).label(lang) for k in hit.breaking_stars)
            state += ")"
        lines.append(f"- {hit.name}: {words.palaces[hit.palace]}{state}")
    if not hits:
        lines.append(f"- {term['none']}")
    return lines


def chart_text(chart: Chart, lang: Lang = "zh-Hans") -> str:
    """The chart as Markdown: facts, a palace overview table, then each palace in detail."""
    words = labels(lang)
    term, sep = words.terms, _sep(lang)
    data = chart._data
    natal = chart._input is not None and data[13] is not None
    lines = [f"# {term['chart' if natal else 'casting']}", ""]
    if natal:
        lines += _birth_lines(chart, words, lang)
    lines += _facts(chart, words, lang)
    groups, own = _palace_stars(chart, lang)
    stems, body = data[1], data[2]
    decades = decades_by_branch(chart)
    birth_year = None if data[13] is None else data[13][4]
    ages = chart._small_limit_ages()
    is_body, decade_word, ages_word = f" ({term['is_body']})", term["decade"], term["ages"]
    small_word, transforms_word = term["small_limit_ages"], term["transforms"]
    major = words.categories[MAJOR]
    rows, details = [], []
    for index, branch in enumerate(data[0]):
        title = words.palaces[index] + (is_body if branch == body else "")
        pillar = words.pillars[stems[branch]][branch]
        start_age, span = decades[branch]
        years = ("" if birth_year is None
                 else f", {birth_year + start_age - 1}-{birth_year + start_age + 8}")
        majors = sep.join(groups[branch].get(major, ())) or "-"
        rows.append(f"| {title} | {pillar} | {majors} | {span} |")
        details += ["", f"### {title}: {pillar}", ""]
        details += [f"- {name}: {sep.join(texts)}" for name, texts in groups[branch].items()]
        if own[branch]:
            details.append(f"- {transforms_word}: {sep.join(own[branch])}")
        details.append(f"- {decade_word}: {span} {ages_word}{years}")
        details.append(f"- {small_word}: {_small_ages(ages[branch][0])}")
    lines += _overview(rows, words)
    lines += details
    if natal:
        lines += _patterns(chart, words, lang)
    return "\n".join(lines) + "\n"


@functools.lru_cache(maxsize=64)
def _layer_palaces(life: int, lang: str) -> str:
    """A layer's palaces from its life palace on branch `life`, each with its branch."""
    words = labels(lang)
    return _sep(lang).join(f"{words.palaces[k]} {words.branches[(life - k) % 12]}"
                           for k in range(12))


def horoscope_text(horoscope: Horoscope, lang: Lang = "zh-Hans") -> str:
    """The horoscope as Markdown: the target, age, decade, small limit and every layer."""
    words = labels(lang)
    term, sep, pillars = words.terms, _sep(lang), words.pillars
    chart = horoscope.chart
    natal = [""] * 12  # the natal palace's name by branch
    for index, branch in enumerate(chart._data[0]):
        natal[branch] = words.palaces[index]
    stars = star_names(chart._table, lang)
    flow_stars = chart._table.flow_ids()
    decade, small = horoscope.decade, horoscope.small_limit
    lines = [
        f"# {term['horoscope']}",
        "",
        *_school_line(chart, words, lang),
        f"- {term['target']}: {horoscope.at.isoformat()}",
        f"- {term['lunar_date']}: {horoscope.lunar_year} "
        + names.lunar_date_label(horoscope.lunar_month, horoscope.lunar_day,
                                 horoscope.is_leap_month, lang),
        f"- {term['age']}: {horoscope.age}",
        f"- {term['decade']}: {pillars[decade.stem][decade.branch]} "
        f"({natal[decade.branch]}), {decade.start_age}-{decade.end_age}"
        + (f" {term['childhood']}" if decade.is_childhood else ""),
        f"- {term['small_limit']}: {pillars[small.stem][small.branch]} ({natal[small.branch]})",
        *_settings_line(horoscope.settings, words),
    ]
    for level, stem, branch, transforms, star_branches in layer_codes(horoscope):
        lines += [
            "",
            f"## {words.layers[level]}: {pillars[stem][branch]} ({natal[branch]})",
            "",
            f"- {term['transforms']}: " + sep.join([
                f"{words.kinds[kind]} {stars[star]}"
                for kind, star in enumerate(transforms) if star != NO_STAR]),
            f"- {term['flow_stars']}: " + sep.join([
                f"{stars[star]} {words.branches[star_branches[star]]}"
                for star in flow_stars if star_branches[star] != NO_BRANCH]),
            f"- {term['palaces']}: {_layer_palaces(branch, lang)}",
        ]
    return "\n".join(lines) + "\n"
