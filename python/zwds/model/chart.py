"""Chart: a natal chart read from the engine's compact data, built on demand.

A `Chart` holds the engine's chart object and one tuple of its data (fetched in one native
call); palaces and stars are made the first time they are read and kept.
"""

from __future__ import annotations

import datetime as dt
import functools
import weakref
from collections.abc import Iterator

from .. import _core
from . import names
from .edits import modified, reset, shifted
from .horoscope import horoscope_of
from .moments import TzLike, from_local_fields
from .patterns import judged_rows, pattern_hits
from .profile import school_of
from .settings import DEFAULT as DEFAULT_SETTINGS
from .values import (
    Birth, Branch, Brightness, Bureau, Decade, FourPillars, Gender, LunarDate, Palace,
    PalaceName, Pillar, SolarTime, Star, StarCategory, Stem, Surrounding, Transform,
    TransformKind, TransformSource, frozen_mapping,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Mapping
    from typing import Any

    from .horoscope import Horoscope
    from .settings import Settings
    from .values import Lang

NO_STAR = 65535
NO_BRANCH = 255
MAX_AGE = 120
# Small limits start (age 1) on xu, wei, chen or chou for year branches 0, 1, 2, 3 mod 4.
_SMALL_LIMIT_START = (10, 7, 4, 1)


_BRANCHES = tuple(Branch)
_STEMS = tuple(Stem)
_LEVELS = (None, *Brightness)
_PALACE_NAMES = tuple(PalaceName)


@functools.lru_cache(maxsize=8)
def _small_limit_ages(start: int, direction: int) -> tuple[tuple[int, ...], ...]:
    """The ages 1..MAX_AGE whose small limit falls on each branch."""
    ages: list[list[int]] = [[] for _ in range(12)]
    for age in range(1, MAX_AGE + 1):
        ages[(start + direction * (age - 1)) % 12].append(age)
    return tuple(tuple(a) for a in ages)


class StarTable:
    """The stars of one context by StarId: keys, categories, natal flags, a key index and the
    star records already made (a star on a branch with a brightness and transforms is the same
    value in every chart)."""

    __slots__ = ("keys", "categories", "natal", "index", "made", "_flow_ids", "_maps",
                 "__weakref__")

    def __init__(self, raw: tuple) -> None:
        keys, categories, natal = raw
        self.keys: tuple[str, ...] = keys
        self.categories = tuple(StarCategory(c) if c <= 5 else StarCategory.OTHER
                                for c in categories)
        self.natal = natal
        self.index = {key: star for star, key in enumerate(keys)}
        self.made: dict[tuple[int, int, int, int], Any] = {}
        self._flow_ids: tuple[int, ...] | None = None
        self._maps: dict[tuple[int, ...], Any] = {}

    def flow_ids(self) -> tuple[int, ...]:
        """The StarIds of the flow stars (placed per horoscope layer)."""
        if self._flow_ids is None:
            self._flow_ids = tuple(s for s, natal in enumerate(self.natal) if not natal)
        return self._flow_ids

    def transform_map(self, stars: tuple[int, ...]) -> Any:
        """A read-only kind -> star key mapping for four transform StarIds (shared)."""
        found = self._maps.get(stars)
        if found is None:
            found = self._maps[stars] = frozen_mapping(
                {TransformKind(kind): self.keys[star] for kind, star in enumerate(stars)
                 if star != NO_STAR})
        return found

    def find(self, name: str) -> int:
        """The StarId of a star key or of a star's name in any language."""
        star = self.index.get(name)
        if star is None:
            key = names.star_key(name)
            star = None if key is None else self.index.get(key)
        if star is None:
            raise ValueError(f"unknown star {name!r}: give a star key such as 'ziwei' or a "
                             "name such as '紫微'")
        return star


_tables: "weakref.WeakKeyDictionary[Any, StarTable]" = weakref.WeakKeyDictionary()


_last: list[Any] = [None, None]  # the context of the latest call and its table


def star_table(context: Any) -> StarTable:
    """The star table of a context, made once per context."""
    if _last[0] is context:
        return _last[1]
    table = _tables.get(context)
    if table is None:
        table = _tables[context] = StarTable(_core.star_table(context))
    _last[:] = [context, table]
    return table


class BirthInput:
    """How a chart's birth was given: the moment, its clock and the longitude."""

    __slots__ = ("moment", "clock", "longitude")

    def __init__(self, moment: dt.datetime, clock: SolarTime, longitude: float | None) -> None:
        self.moment = moment
        self.clock = clock
        self.longitude = longitude


def _pillars(raw: bytes) -> FourPillars:
    return FourPillars(*(Pillar(Stem(raw[i]), Branch(raw[i + 1])) for i in range(0, 8, 2)))


def _transforms(mask: int) -> tuple[Transform, ...]:
    if not mask:
        return ()
    return tuple(Transform(TransformKind(bit & 3), TransformSource(bit >> 2))
                 for bit in range(12) if mask >> bit & 1)


class Chart:
    """A natal chart (or a casting chart, whose `birth` is None).

    Made by `zwds.chart`, `zwds.chart_from_lunar` or `zwds.cast`; read it through its
    properties and queries:

        >>> chart = zwds.chart("1990-05-17T14:30+08:00", "female")
        >>> chart.palace("life").branch.key, chart.star("ziwei").branch.key
        ('xu', 'shen')
    """

    __slots__ = ("_native", "_context", "_data", "_input", "_table", "_palaces", "_stars",
                 "_birth", "_masks", "_pattern_rows", "_edits", "_drawn", "_settings",
                 "__weakref__")

    def __init__(self, native: Any, context: Any, data: tuple, birth: BirthInput | None,
                 settings: Settings | None = None) -> None:
        self._settings = DEFAULT_SETTINGS if settings is None else settings
        if self._settings and data[2] != NO_BRANCH:
            # The body palace mark moves with the life palace of an earth or human chart.
            mark = self._settings.body_mark(data[2], data[12][7])
            if mark != data[2]:
                data = (*data[:2], mark, *data[3:])
        self._native = native
        self._context = context
        self._data = data
        self._input = birth
        self._table = star_table(context)
        self._palaces: tuple[Palace, ...] | None = None
        self._stars: dict[int, Star] = {}
        self._birth: Birth | None = None
        self._masks = None
        self._pattern_rows: list | None = None
        self._edits: tuple = ()  # the edit steps from the unedited chart (zwds.model.edits)
        # How a natal chart was drawn from its birth input: ("moment", birth options) by
        # zwds.chart, ("search", ...) from a search's run (zwds.model.recipe).
        self._drawn: tuple | None = None

    # --- the engine objects -------------------------------------------------------------
    @property
    def native(self) -> Any:
        """The engine's chart object (`NativeZiweiChart` or `NativeCastingChart`)."""
        return self._native

    @property
    def context(self) -> Any:
        """The engine context the chart was drawn with."""
        return self._context

    @property
    def settings(self) -> dict[str, Any]:
        """The chart settings that differ from the defaults, as plain data ({} for none)."""
        return dict(self._settings.changed)

    @property
    def school(self) -> str | None:
        """The school whose profile drew the chart ("default" or "zhongzhou", see
        `zwds.schools()`); None for a chart of a context of another profile.

            >>> zwds.chart("1990-05-17T14:30+08:00", "female", school="zhongzhou").school
            'zhongzhou'
        """
        return school_of(self._context)

    # --- basic facts -------------------------------------------------------------------
    @property
    def birth(self) -> Birth | None:
        """The birth: instant, local time, clock, lunar date and both sets of pillars; None for
        a casting chart."""
        if self._birth is None and self._input is not None and self._data[13] is not None:
            data, given = self._data, self._input
            lunar = data[13]
            self._birth = Birth(
                instant=given.moment.astimezone(dt.timezone.utc),
                local_time=from_local_fields(data[15]),
                utc_offset=given.moment.utcoffset(),
                clock=given.clock,
                longitude=given.longitude,
                lunar_date=LunarDate(lunar[0], lunar[1], lunar[2], lunar[3], lunar[4], lunar[5]),
                solar_pillars=_pillars(data[11]),
                lunar_pillars=_pillars(data[12]),
            )
        return self._birth

    @property
    def gender(self) -> Gender:
        """Gender of the birth."""
        return Gender(self._data[3])

    @property
    def bureau(self) -> Bureau:
        """The five-element bureau."""
        return Bureau(self._data[4])

    @property
    def lunar_pillars(self) -> FourPillars:
        """The lunar four pillars the chart reads (also for casting charts)."""
        return _pillars(self._data[12])

    @property
    def life_master(self) -> str | None:
        """Key of the life master star (命主), None where the profile has no masters."""
        star = self._data[5]
        return None if star == NO_STAR else self._table.keys[star]

    @property
    def body_master(self) -> str | None:
        """Key of the body master star (身主), None where the profile has no masters."""
        star = self._data[6]
        return None if star == NO_STAR else self._table.keys[star]

    @property
    def birth_transforms(self) -> dict[TransformKind, str]:
        """The birth year's four transforms: kind -> star key."""
        keys = self._table.keys
        return {TransformKind(kind): keys[star] for kind, star in enumerate(self._data[7])
                if star != NO_STAR}

    # --- palaces and stars -------------------------------------------------------------
    @property
    def palaces(self) -> tuple[Palace, ...]:
        """The twelve palaces in order from the life palace (index 0)."""
        if self._palaces is None:
            self._palaces = self._build_palaces()
        return self._palaces

    @property
    def life_palace(self) -> Palace:
        """The life palace (命宫)."""
        return self.palaces[0]

    @property
    def body_palace(self) -> Palace:
        """The palace that the body palace (身宫) shares."""
        body = self._data[2]
        return next(p for p in self.palaces if p.branch == body)

    @property
    def decades(self) -> tuple[Decade, ...]:
        """The twelve decades (大限) in order of age."""
        return tuple(sorted((p.decade for p in self.palaces), key=lambda d: d.index))

    def palace(self, which: PalaceName | Branch | str | int) -> Palace:
        """A palace by its name or key ("life", "命宫", "命宮", "Life"), by a branch (`Branch`,
        "zi", "子") or by its index 0..11 from the life palace."""
        return self.palaces[self._palace_index(which)]

    def surrounding(self, which: PalaceName | Branch | str | int | Palace) -> Surrounding:
        """A palace with its opposite palace and its two trines (三方四正)."""
        palace = which if isinstance(which, Palace) else self.palace(which)
        by_branch = self._by_branch()
        b = palace.branch
        return Surrounding(palace, by_branch[(b + 6) % 12],
                           (by_branch[(b + 4) % 12], by_branch[(b + 8) % 12]))

    def star(self, name: str) -> Star:
        """A star of the chart by key ("ziwei") or name ("紫微", "Emperor")."""
        star = self._table.find(name)
        if self._data[8][star] == NO_BRANCH:
            raise ValueError(f"star {name!r} is not placed in a natal chart "
                             "(a flow star: see Chart.horoscope)")
        return self._star(star)

    def stars(self, category: StarCategory | str | None = None) -> tuple[Star, ...]:
        """Every placed star, palace by palace from the life palace, optionally of one
        category ("major", "lucky", "minor", "malefic", "cycle")."""
        wanted = None if category is None else StarCategory.parse(category)
        return tuple(star for palace in self.palaces for star in palace.stars
                     if wanted is None or star.category is wanted)

    def __iter__(self) -> Iterator[Palace]:
        return iter(self.palaces)

    def __repr__(self) -> str:
        birth = self._input.moment.isoformat() if self._input else "casting"
        return (f"<zwds.Chart {birth} {self.gender.key} {self.bureau.key} "
                f"life={self.life_palace.branch.key}>")

    def __eq__(self, other: object) -> bool:
        """Charts are equal when they place everything alike: palaces, stems, stars with
        brightness and transforms, bureau, masters, gender and both sets of pillars."""
        if not isinstance(other, Chart):
            return NotImplemented
        return self._data[:13] == other._data[:13] and self._table.keys == other._table.keys

    __hash__ = None  # type: ignore[assignment]

    def __reduce__(self) -> tuple:
        """Pickled by what defines it (birth input or casting number, gender, options, edits)
        and drawn again when unpickled."""
        from .recipe import chart_again, chart_recipe

        return chart_again, chart_recipe(self)

    def __copy__(self) -> "Chart":
        return self  # a chart never changes

    def __deepcopy__(self, memo: dict) -> "Chart":
        return self

    # --- horoscopes and edits ----------------------------------------------------------
    def horoscope(self, at: str | dt.datetime, *, tz: TzLike = None,
                  settings: Mapping[str, Any] | None = None) -> Horoscope:
        """The horoscope of a moment: decade, small limit and the year, month, day and hour
        layers. `at` is text named to the year, month, day or minute as the command's `--at`
        takes it ("2026" for 1 July, "2026-03" for its 15th, "2026-03-10" for its noon,
        "2026-03-10T14:00", an offset allowed), or an aware datetime; text without an offset
        and a naive datetime are read in `tz`, text without either at the birth's UTC offset.
        It is read with the chart's clock. It draws with the chart's settings; `settings` may
        change those that concern the target only (age_divide, day_divide, flow_star_branch).

            >>> chart.horoscope("2026-03").month.branch.key   # doctest: +SKIP
        """
        return horoscope_of(self, at, tz, settings)

    def patterns(self, lang: Lang = "zh-Hans") -> list[Any]:
        """The patterns (格局) this natal chart forms, in the profile's order: each a
        `zwds.patterns.PatternHit` with its key, names, palace, variant, whether it is broken and
        by which stars, and the stars that formed it. `lang` picks `PatternHit.name`.

            >>> [hit.key for hit in zwds.chart("1990-05-17T14:30+08:00", "female").patterns()]
            ... # doctest: +SKIP
        """
        if type(self._native).__name__ == "NativeCastingChart":
            raise ValueError("patterns are judged on natal charts, not on casting charts")
        return pattern_hits(self._judged_patterns(), lang)

    def modify(self, **overrides: int | bool | None) -> "Chart":
        """A chart drawn with some inputs overridden: `year_stem`, `year_branch` (codes or keys),
        `month` 1..12, `day` 1..30, `hour_branch`, `update_bureau` (recompute the bureau)."""
        return modified(self, overrides)

    def shift_life_palace(self, n: int) -> "Chart":
        """A chart whose life palace is moved by `n` positions."""
        return shifted(self, n)

    def reset(self) -> "Chart":
        """The unedited chart this one was edited from (itself when unedited)."""
        return reset(self)

    # --- plain data and text -----------------------------------------------------------
    def to_dict(self, lang: Lang = "zh-Hans") -> dict[str, Any]:
        """The chart as plain data (schema ``docs/chart.schema.json``), names in `lang`."""
        from ..draw.plain import chart_dict

        return chart_dict(self, lang)

    def to_json(self, lang: Lang = "zh-Hans", indent: int | None = 2) -> str:
        """`to_dict` as JSON text (UTF-8 characters kept)."""
        from ..draw.plain import chart_json

        return chart_json(self, lang, indent)

    def to_svg(self, lang: Lang = "zh-Hans") -> str:
        """The chart as the traditional square picture, an SVG document (800 x 800 units)."""
        from ..draw.picture import to_svg

        return to_svg(self, None, lang)

    def _repr_svg_(self) -> str:
        return self.to_svg()

    def to_text(self, lang: Lang = "zh-Hans") -> str:
        """The whole chart as deterministic Markdown: basic facts, a palace overview table and
        each palace with its stars, transforms and decade."""
        from ..draw.text import chart_text

        return chart_text(self, lang)

    # --- internals ---------------------------------------------------------------------
    def _judged_patterns(self) -> list[tuple]:
        """The engine's rows of the patterns this natal chart forms; the chart is immutable, so
        they are judged once, whatever the language asked."""
        if self._pattern_rows is None:
            self._pattern_rows = judged_rows(self._native, self._context)
        return self._pattern_rows

    def _palace_index(self, which: object) -> int:
        if isinstance(which, Palace):
            return which.index
        if isinstance(which, Branch):
            return self._data[0].index(int(which))
        if isinstance(which, PalaceName):
            return int(which)
        if isinstance(which, int) and not isinstance(which, bool):
            if 0 <= which <= 11:
                return which
            raise ValueError(f"palace index {which} is outside 0..11")
        if isinstance(which, str):
            found = names.lookup(PalaceName, which)
            if found is not None:
                return int(found)
            branch = names.lookup(Branch, which)
            if branch is not None:
                return self._data[0].index(int(branch))
        raise ValueError(
            f"unknown palace {which!r}: give a palace such as 'life' or '命宫', or a branch "
            "such as 'zi' or '子'")

    def _by_branch(self) -> list[Palace]:
        by_branch: list[Palace] = [None] * 12  # type: ignore[list-item]
        for palace in self.palaces:
            by_branch[palace.branch] = palace
        return by_branch

    def _mask(self, star: int) -> int:
        masks = self._masks
        if masks is None:
            masks = self._masks = memoryview(self._data[10]).cast("H")
        return masks[star]

    def _star(self, star: int) -> Star:
        data = self._data
        branch, level, mask = data[8][star], data[9][star], self._mask(star)
        made = self._table.made
        found = made.get((star, branch, level, mask))
        if found is None:
            found = made[(star, branch, level, mask)] = Star(
                key=self._table.keys[star],
                id=star,
                category=self._table.categories[star],
                branch=_BRANCHES[branch],
                brightness=_LEVELS[level],
                transforms=_transforms(mask),
            )
        return found

    def _direction(self) -> int:
        """+1 when decades run forward (a yang year and a male, or a yin year and a female)."""
        return 1 if self._data[12][0] % 2 == self._data[3] else -1

    def small_limit_branch(self, age: int) -> int:
        """The branch of the small limit of virtual age `age`, counted from the lunar year
        branch: forward for a male, backward for a female."""
        start = _SMALL_LIMIT_START[self._data[12][1] % 4]
        step = (age - 1) if self._data[3] == 0 else -(age - 1)
        return (start + step) % 12

    def _small_limit_ages(self) -> tuple[tuple[int, ...], ...]:
        """The small-limit ages (1..120) of each branch."""
        return _small_limit_ages(_SMALL_LIMIT_START[self._data[12][1] % 4],
                                 1 if self._data[3] == 0 else -1)

    def _build_palaces(self) -> tuple[Palace, ...]:
        data = self._data
        branches, stems, body = data[0], data[1], data[2]
        star_branches, levels = data[8], data[9]
        masks = memoryview(data[10]).cast("H")
        natal = self._table.natal
        made = self._table.made
        on_branch: list[list[Star]] = [[] for _ in range(12)]
        for star, branch in enumerate(star_branches):
            if branch != NO_BRANCH and natal[star]:
                found = made.get((star, branch, levels[star], masks[star]))
                on_branch[branch].append(found or self._star(star))
        ages = self._small_limit_ages()
        decades = _decades(branches[0], self._direction(), data[4], stems,
                           None if data[13] is None else data[13][4])
        return tuple(
            Palace(
                index=index,
                key=_PALACE_NAMES[index],
                branch=_BRANCHES[branch],
                stem=_STEMS[stems[branch]],
                is_body_palace=branch == body,
                stars=tuple(on_branch[branch]),
                decade=decades[branch],
                small_limit_ages=ages[branch],
            )
            for index, branch in enumerate(branches))


@functools.lru_cache(maxsize=1024)
def _decades(life: int, direction: int, bureau: int, stems: bytes,
             birth_year: int | None) -> tuple[Decade, ...]:
    """The decade of each branch: decade i (1..12) on branch life + (i - 1) * direction."""
    by_branch: list[Decade] = [None] * 12  # type: ignore[list-item]
    for index in range(1, 13):
        branch = (life + (index - 1) * direction) % 12
        start_age = bureau + 2 + 10 * (index - 1)
        by_branch[branch] = Decade(
            index=index, start_age=start_age, end_age=start_age + 9,
            start_year=None if birth_year is None else birth_year + start_age - 1,
            end_year=None if birth_year is None else birth_year + start_age + 8,
            branch=_BRANCHES[branch], stem=_STEMS[stems[branch]],
        )
    return tuple(by_branch)
