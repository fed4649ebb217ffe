"""`zwds flow` as terminal text: the horoscope alone, layer by layer.

The first table gives each layer's period, pillar, life palace, four transforms and flow stars;
the second gives, branch by branch, the palace each layer puts there and the natal palace, so
that a reader follows one branch across the layers."""

from __future__ import annotations

from typing import Any

from . import names
from .chartview import FLOW_PREFIX, FLOW_SHORT, LAYER_LIFE, WORDS
from .grid import display_width

LAYER_TITLES = {
    "zh-Hans": ("大限", "流年", "流月", "流日", "流时"),
    "zh-Hant": ("大限", "流年", "流月", "流日", "流時"),
    "en": ("Decade", "Year", "Month", "Day", "Hour"),
}
HEAD = {
    "zh-Hans": ("层", "干支", "命宫", "四化", "流曜", "宫位", "本命"),
    "zh-Hant": ("層", "干支", "命宮", "四化", "流曜", "宮位", "本命"),
    "en": ("Layer", "Pillar", "Life", "Transforms", "Flow stars", "Branch", "Natal"),
}


def _table(rows: list[list[str]]) -> list[str]:
    widths = [max(display_width(row[c]) for row in rows) for c in range(len(rows[0]))]
    return ["  ".join(cell + " " * (widths[c] - display_width(cell))
                      for c, cell in enumerate(row)).rstrip() for row in rows]


def _paint(text: str, style: str, colour: bool) -> str:
    return f"\x1b[{style}m{text}\x1b[0m" if colour and style else text


def flow_grids(chart: Any, horoscope: Any, depth: int, lang: str, colour: bool) -> str:
    """The horoscope of `chart` for its first `depth` layers as two text tables."""
    head = HEAD[lang]
    titles = LAYER_TITLES[lang]
    layers = horoscope.layers[:depth]
    sep = ", " if lang == "en" else " "
    words = WORDS[lang]
    rows = [[head[0], head[1], head[2], head[3]]]
    flows = []
    for layer in layers:
        level = int(layer.level)
        pillar = (f"{layer.stem.label(lang)}-{layer.branch.label(lang)}" if lang == "en"
                  else layer.stem.label(lang) + layer.branch.label(lang))
        title = titles[level]
        if level == 0:
            decade = horoscope.decade
            title += f" {decade.start_age}-{decade.end_age}"
        elif level == 1:
            title += f" {horoscope.lunar_year} {words['age']} {horoscope.small_limit.age}"
        transforms = sep.join(f"{kind.label(lang)}{names.star_label(key, lang)}"
                              if lang != "en" else f"{kind.label(lang)} "
                              f"{names.star_label(key, lang)}"
                              for kind, key in layer.transforms.items())
        rows.append([title, pillar, layer.branch.label(lang), transforms])
        stars = []
        for flow in layer.flow_stars:
            short = FLOW_SHORT.get(lang, {}).get(flow.key.removeprefix("flow."))
            name = FLOW_PREFIX[lang][level] + (short or flow.label(lang))
            stars.append(f"{name}@{flow.branch.label(lang)}")
        flows.append(f"{titles[level]}: {sep.join(stars)}" if stars else "")
    out = _table(rows)
    out.append("")
    out.append(f"{head[4]}:")
    out += [f"  {line}" for line in flows if line]
    out.append("")
    # Branch by branch: the natal palace and each layer's palace there.
    natal = {int(p.branch): p for p in chart.palaces}
    table = [[head[5], head[6], *(titles[int(layer.level)] for layer in layers)]]
    for branch in range(12):
        row = [names.BRANCH_NAMES[branch] if lang != "en" else names.BRANCH_KEYS[branch],
               natal[branch].label(lang)]
        for layer in layers:
            name = layer.palace_names[branch].label(lang)
            if int(layer.branch) == branch:
                name = LAYER_LIFE[lang][int(layer.level)]
            row.append(name)
        table.append(row)
    lines = _table(table)
    lives = {int(layer.branch) for layer in layers}
    out.append(lines[0])
    for branch, line in enumerate(lines[1:]):
        out.append(_paint(line, "1;31", colour) if branch in lives else line)
    return "\n".join(out)
