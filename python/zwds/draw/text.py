"""Charts and horoscopes as deterministic Markdown, for reading and for language-model prompts.

The same chart always gives the same text: sections in a fixed order, palaces from the life
palace on, stars in the profile's order, names in the chosen language.
"""

from __future__ import annotations

from ..model import names
from ..model.values import Branch, Pillar, Star, Stem, TransformSource

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from ..model.chart import Chart
    from ..model.horoscope import Horoscope
    from ..model.values import Lang


def _term(key: str, lang: Lang) -> str:
    return names.label("terms", key, lang)


def _sep(lang: Lang) -> str:
    return ", " if lang == "en" else "、"


def _star_text(star: Star, lang: Lang) -> str:
    """A star with its brightness and transforms, e.g. "太阳 (旺, 化禄 生年)"."""
    notes = []
    if star.brightness is not None:
        notes.append(star.brightness.label(lang))
    notes.extend(f"{t.kind.label(lang)} {t.source.label(lang)}" for t in star.transforms)
    return star.label(lang) + (f" ({', '.join(notes)})" if notes else "")


def _pillar(stem: Stem, branch: Branch, lang: Lang) -> str:
    return Pillar(stem, branch).label(lang)


def _master(key: str | None, lang: Lang) -> str:
    return _term("none", lang) if key is None else names.star_label(key, lang)


def chart_text(chart: "Chart", lang: Lang = "zh-Hans") -> str:
    """The chart as Markdown: facts, a palace overview table, then each palace in detail."""
    names.language_index(lang)
    sep = _sep(lang)
    lines = [f"# {_term('chart' if chart.birth is not None else 'casting', lang)}", ""]
    birth = chart.birth
    if birth is not None:
        lunar = birth.lunar_date
        lunar_text = f"{lunar.year} {lunar.label(lang)}"
        lines += [
            f"- {_term('birth', lang)}: {birth.instant.isoformat()} (UTC)",
            f"- {_term('local_time', lang)}: {birth.local_time.isoformat()} "
            f"({_term(str(birth.clock), lang)})",
            f"- {_term('lunar_date', lang)}: {lunar_text}",
            f"- {_term('solar_pillars', lang)}: "
            + " ".join(p.label(lang) for p in birth.solar_pillars),
            f"- {_term('lunar_pillars', lang)}: "
            + " ".join(p.label(lang) for p in birth.lunar_pillars),
        ]
    lines += [
        f"- {_term('gender', lang)}: {chart.gender.label(lang)}",
        f"- {_term('bureau', lang)}: {chart.bureau.label(lang)}",
        f"- {_term('life_palace', lang)}: {chart.life_palace.branch.label(lang)}",
        f"- {_term('body_palace', lang)}: {chart.body_palace.branch.label(lang)} "
        f"({chart.body_palace.label(lang)})",
        f"- {_term('life_master', lang)}: {_master(chart.life_master, lang)}",
        f"- {_term('body_master', lang)}: {_master(chart.body_master, lang)}",
        f"- {_term('birth_transforms', lang)}: " + sep.join(
            f"{kind.label(lang)} {names.star_label(key, lang)}"
            for kind, key in chart.birth_transforms.items()),
        "",
        f"## {_term('palaces', lang)}",
        "",
        f"| {_term('palace', lang)} | {_term('pillar', lang)} "
        f"| {_term('major', lang)} | {_term('decade', lang)} |",
        "|---|---|---|---|",
    ]
    for palace in chart.palaces:
        body = f" ({_term('is_body', lang)})" if palace.is_body_palace else ""
        majors = sep.join(_star_text(s, lang) for s in palace.stars_of("major")) or "-"
        decade = palace.decade
        lines.append(
            f"| {palace.label(lang)}{body} | {_pillar(palace.stem, palace.branch, lang)}"
            f" | {majors} | {decade.start_age}-{decade.end_age} |")
    for palace in chart.palaces:
        body = f" ({_term('is_body', lang)})" if palace.is_body_palace else ""
        decade = palace.decade
        years = (f", {decade.start_year}-{decade.end_year}"
                 if decade.start_year is not None else "")
        lines += [
            "",
            f"### {palace.label(lang)}{body}: {_pillar(palace.stem, palace.branch, lang)}",
            "",
        ]
        by_category: dict[str, list[str]] = {}
        for star in palace.stars:
            by_category.setdefault(star.category.label(lang), []).append(_star_text(star, lang))
        for category, stars in by_category.items():
            lines.append(f"- {category}: {sep.join(stars)}")
        own = [s for s in palace.stars
               if any(t.source is not TransformSource.BIRTH for t in s.transforms)]
        if own:
            lines.append(f"- {_term('transforms', lang)}: " + sep.join(
                f"{s.label(lang)} {t.kind.label(lang)} {t.source.label(lang)}"
                for s in own for t in s.transforms if t.source is not TransformSource.BIRTH))
        lines.append(f"- {_term('decade', lang)}: {decade.start_age}-{decade.end_age} "
                     f"{_term('ages', lang)}{years}")
        lines.append(f"- {_term('small_limit_ages', lang)}: "
                     + ", ".join(str(a) for a in palace.small_limit_ages[:6]) + ", ...")
    if chart.birth is not None:
        lines += ["", f"## {_term('patterns', lang)}", ""]
        hits = chart.patterns(lang)
        for hit in hits:
            palace = chart.palace(hit.palace).label(lang)
            state = ""
            if hit.broken or hit.mitigated:
                state = f" ({_term('broken' if hit.broken else 'mitigated', lang)}: "
                state += _sep(lang).join(chart.star(k).label(lang) for k in hit.breaking_stars)
                state += ")"
            lines.append(f"- {hit.name}: {palace}{state}")
        if not hits:
            lines.append(f"- {_term('none', lang)}")
    return "\n".join(lines) + "\n"


def horoscope_text(horoscope: "Horoscope", lang: Lang = "zh-Hans") -> str:
    """The horoscope as Markdown: the target, age, decade, small limit and every layer."""
    names.language_index(lang)
    sep = _sep(lang)
    chart = horoscope.chart
    decade, small = horoscope.decade, horoscope.small_limit
    lines = [
        f"# {_term('horoscope', lang)}",
        "",
        f"- {_term('target', lang)}: {horoscope.at.isoformat()}",
        f"- {_term('lunar_date', lang)}: {horoscope.lunar_year} "
        + names.lunar_date_label(horoscope.lunar_month, horoscope.lunar_day,
                                 horoscope.is_leap_month, lang),
        f"- {_term('age', lang)}: {horoscope.age}",
        f"- {_term('decade', lang)}: {_pillar(decade.stem, decade.branch, lang)} "
        f"({chart.palace(decade.branch).label(lang)}), {decade.start_age}-{decade.end_age}"
        + (f" {_term('childhood', lang)}" if decade.is_childhood else ""),
        f"- {_term('small_limit', lang)}: {_pillar(small.stem, small.branch, lang)} "
        f"({chart.palace(small.branch).label(lang)})",
    ]
    for layer in horoscope.layers:
        natal = chart.palace(layer.branch)
        lines += [
            "",
            f"## {layer.level.label(lang)}: {_pillar(layer.stem, layer.branch, lang)} "
            f"({natal.label(lang)})",
            "",
            f"- {_term('transforms', lang)}: " + sep.join(
                f"{kind.label(lang)} {names.star_label(key, lang)}"
                for kind, key in layer.transforms.items()),
            f"- {_term('flow_stars', lang)}: " + sep.join(
                f"{star.label(lang)} {star.branch.label(lang)}" for star in layer.flow_stars),
            f"- {_term('palaces', lang)}: " + sep.join(
                f"{layer.palace_names[p.branch].label(lang)} {p.branch.label(lang)}"
                for p in sorted(chart.palaces, key=lambda p: layer.palace_names[p.branch])),
        ]
    return "\n".join(lines) + "\n"
