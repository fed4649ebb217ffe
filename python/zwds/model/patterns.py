"""Chart patterns (格局): the profile's patterns that a natal chart forms.

    import zwds
    from zwds.patterns import patterns
    for hit in patterns(chart):                      # chart: a natal chart of zwds
        print(hit.name, hit.palace_name, "broken" if hit.broken else "clean")

Each hit names the pattern, the option (school variant) that matched, the palace it was judged
from, whether it is broken (auspicious patterns) or mitigated (inauspicious ones) and the stars
that formed and broke it. The options come from the chart's context; another context with the
same rules (for example one that selects other pattern variants) may be passed instead.
"""

from __future__ import annotations

import enum

from .. import _core
from .names import LANGUAGES, names_data
from .record import Record, _set

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any


# Palace names by palace index (0 = life palace), counted from the life palace.
PALACE_NAMES = ("命宫", "兄弟", "夫妻", "子女", "财帛", "疾厄", "迁移", "仆役", "官禄", "田宅",
                "福德", "父母")


class PatternKind(enum.Enum):
    """How a pattern reads."""

    AUSPICIOUS = "auspicious"
    INAUSPICIOUS = "inauspicious"
    MIXED = "mixed"


class PatternHit(Record):
    """One pattern formed in a chart, judged from one palace.

    >>> hit.key, hit.names["en"], hit.palace_name, hit.broken   # doctest: +SKIP
    ('zi_fu_tong_gong', 'Emperor and Treasury together', '命宫', False)
    """

    __slots__ = (
        "key",
        "variant",
        "names",
        "name",
        "kind",
        "palace",
        "branch",
        "broken",
        "mitigated",
        "triggering_stars",
        "breaking_stars",
    )

    key: str
    variant: str  # the option of the pattern that matched, "option1" for the primary reading
    names: dict[str, str]  # by language: "zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"
    name: str  # the name in the language asked for
    kind: PatternKind
    palace: int  # palace index judged from, 0 = life palace
    branch: int  # that palace's branch, 0 子 .. 11 亥
    broken: bool  # formed, but its breaking condition holds
    mitigated: bool  # inauspicious, but its mitigating condition holds
    triggering_stars: tuple[str, ...]
    breaking_stars: tuple[str, ...]

    def __init__(
        self,
        key: str,
        variant: str,
        names: dict[str, str],
        name: str,
        kind: PatternKind,
        palace: int,
        branch: int,
        broken: bool,
        mitigated: bool,
        triggering_stars: tuple[str, ...],
        breaking_stars: tuple[str, ...],
    ) -> None:
        _set(self, "key", key)
        _set(self, "variant", variant)
        _set(self, "names", names)
        _set(self, "name", name)
        _set(self, "kind", kind)
        _set(self, "palace", palace)
        _set(self, "branch", branch)
        _set(self, "broken", broken)
        _set(self, "mitigated", mitigated)
        _set(self, "triggering_stars", triggering_stars)
        _set(self, "breaking_stars", breaking_stars)

    @property
    def palace_name(self) -> str:
        return PALACE_NAMES[self.palace]


def patterns(chart: Any, context: Any = None, lang: str = "zh-Hans") -> list[PatternHit]:
    """The patterns a natal chart forms, in the profile's order.

    `chart` is a natal chart (a `zwds.Chart` or the native chart object); `context`, when given,
    must be composed with the rules the chart was drawn with and decides which variant of each
    pattern is used.
    `lang` picks the language of `PatternHit.name`.

    >>> [hit.key for hit in patterns(chart)]    # doctest: +SKIP
    ['zi_fu_tong_gong', 'jun_chen_qing_hui', 'fu_bi_gong_zhu']
    """
    return pattern_hits(judged_rows(chart, context), lang)


def judged_rows(chart: Any, context: Any = None) -> list[tuple]:
    """The engine's rows of the patterns a natal chart forms."""
    native = getattr(chart, "native", chart)
    import _ziwei_native

    if not isinstance(native, _ziwei_native.NativeZiweiChart):
        raise TypeError(f"chart must be a zwds.Chart or a native natal chart, not "
                        f"{type(chart).__name__}")
    if context is not None and not isinstance(context, _ziwei_native.NativeZiweiContext):
        raise TypeError(f"context must be a zwds context, not {type(context).__name__}")
    return _core.chart_patterns(native, context)


def other_names(key: str, en: str) -> dict[str, str]:
    """A pattern's names in the languages after the profile's three, from the names table;
    a pattern the table lacks (a user profile's own) goes by its English name."""
    found = names_data()["patterns"].get(key)
    return {lang: found[column] if found else en
            for column, lang in enumerate(LANGUAGES) if column >= 3}


def pattern_hits(rows: list[tuple], lang: str = "zh-Hans") -> list[PatternHit]:
    """The hits of judged rows, named in `lang`."""
    if lang not in LANGUAGES:
        raise ValueError(f"lang must be one of {', '.join(LANGUAGES)}, not {lang!r}")
    hits = []
    for (key, option, hans, hant, en, kind, palace, branch, broken, mitigated, triggers,
         breakers) in rows:
        names = {"zh-Hans": hans, "zh-Hant": hant, "en": en, **other_names(key, en)}
        hits.append(PatternHit(key, option, names, names[lang], PatternKind(kind), palace, branch,
                               broken, mitigated, tuple(triggers), tuple(breakers)))
    return hits
