"""A chart read by its codes, for the drawings: the natal stars on each branch straight from the
engine's data, and the names of the codes in one language.

Every chart in a language names the same few hundred things; `labels` makes those names once
per language as tuples indexed by code, and `star_names` once per star table, so that a drawing
looks a name up by index instead of asking each enum member or record for its label.
"""

from __future__ import annotations

import functools
from collections import namedtuple

from ..model import names
from ..model.values import (
    Branch, Brightness, Bureau, Gender, Layer, PalaceName, Pillar, StarCategory, Stem,
    TransformKind, TransformSource,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Iterator

    from ..model.chart import Chart, StarTable
    from ..model.horoscope import Horoscope

NO_BRANCH = 255
NO_STAR = 65535


class Labels(namedtuple("Labels", (
        "stems branches pillars palaces brightness kinds sources categories genders bureaus "
        "layers terms"))):
    """The names of every code in one language: tuples by code (`pillars[stem][branch]`,
    `brightness[level]` with level 0 for none and "" as its name) and the terms by key.

    stems, branches, palaces, kinds, sources, categories, genders, bureaus, layers:
    tuple[str, ...]; pillars: tuple[tuple[str, ...], ...]; brightness: tuple[str, ...];
    terms: dict[str, str]"""

    __slots__ = ()


@functools.lru_cache(maxsize=None)
def labels(lang: str) -> Labels:
    """The names of the codes in `lang`; ValueError for an unknown language."""
    names.language_index(lang)

    def of(codes: type) -> tuple[str, ...]:
        return tuple(member.label(lang) for member in codes)

    return Labels(
        stems=of(Stem), branches=of(Branch),
        pillars=tuple(tuple(Pillar(stem, branch).label(lang) for branch in Branch)
                      for stem in Stem),
        palaces=of(PalaceName), brightness=("", *of(Brightness)), kinds=of(TransformKind),
        sources=of(TransformSource), categories=of(StarCategory), genders=of(Gender),
        bureaus=of(Bureau), layers=of(Layer),
        terms={key: names.label("terms", key, lang) for key in names.names_data()["terms"]},
    )


@functools.lru_cache(maxsize=64)
def star_names(table: StarTable, lang: str) -> tuple[str, ...]:
    """The name of every star of a star table in `lang`, by StarId."""
    return tuple(names.star_label(key, lang) for key in table.keys)


def star_codes(chart: Chart) -> Iterator[tuple[int, int, int, int]]:
    """(star, branch, level, mask) of every star of the chart's star table, in StarId order
    (the profile's), straight from the engine's data: branch NO_BRANCH for a star the chart
    does not place, level 0 for no brightness (else the brightness code + 1), mask the
    transform bits (bit 4 * source + kind). Flow stars are included; the table's `natal`
    tells them apart. The same codes are the same star in every chart, so a drawing keeps
    what it makes of a star by them."""
    data = chart._data
    return zip(range(len(data[8])), data[8], data[9], memoryview(data[10]).cast("H"))


def layer_codes(horoscope: Horoscope, depth: int = 5) -> tuple[tuple, ...]:
    """The first `depth` layers of a horoscope as the engine gives them: (level, stem, branch of
    the layer's life palace, the StarIds of its four transforms in kind order, NO_STAR for
    none, and the branch of every star by StarId, NO_BRANCH where the layer places none)."""
    return horoscope._raw_layers[:depth]


@functools.lru_cache(maxsize=8)
def decade_spans(bureau: int) -> tuple[tuple[int, str], ...]:
    """The start age and the ages ("5-14") of the twelve decades of a bureau code, in order."""
    return tuple((start, f"{start}-{start + 9}") for start in range(bureau + 2, bureau + 122, 10))


def decades_by_branch(chart: Chart) -> list[tuple[int, str]]:
    """The start age and the ages of the decade on each branch: the first on the life palace,
    the next ones forward or backward from it."""
    data = chart._data
    spans = decade_spans(data[4])
    life, direction = data[0][0], chart._direction()
    return [spans[(branch - life) * direction % 12] for branch in range(12)]


def transform_bits(mask: int) -> tuple[tuple[int, int], ...]:
    """The (kind, source) codes of a star's transform mask, in the model's order."""
    return tuple((bit & 3, bit >> 2) for bit in range(12) if mask >> bit & 1)
