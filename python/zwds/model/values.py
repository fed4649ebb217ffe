"""The chart model: closed code sets as enums and the parts of a chart as immutable records.

Keys (``"ziwei"``, ``"life"``, ``"jia"``) are the language-independent identity of every thing;
``label(lang)`` gives its name in Simplified Chinese (``"zh-Hans"``, the default), Traditional
Chinese (``"zh-Hant"``), English (``"en"``), Japanese (``"ja"``), Korean (``"ko"``) or
Vietnamese (``"vi"``).

    >>> import zwds
    >>> chart = zwds.chart("1990-05-17T14:30+08:00", "female")
    >>> chart.palace("life").stars[0].label("en")
    'Greedy Wolf'
"""

from __future__ import annotations

import enum
from datetime import datetime, timedelta
from types import MappingProxyType

from . import names
from .record import Record, _set

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Literal, Mapping

    Lang = Literal["zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"]


def __getattr__(name: str) -> object:
    # `Lang`, a language for names: Simplified Chinese, Traditional Chinese or English. Made on
    # first read, so that the command's start does not import typing.
    if name == "Lang":
        from typing import Literal

        value = globals()[name] = Literal["zh-Hans", "zh-Hant", "en", "ja", "ko", "vi"]
        return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


class _Coded(enum.IntEnum):
    """An engine code with a lower-case key and names in three languages. Every member is
    true, code 0 included, so that `if star.brightness:` tests for a level, not for its code."""

    key: str
    """The language-independent key, e.g. ``"jia"``."""

    def __init__(self, *args: object) -> None:
        self.key = self._name_.lower()

    def __bool__(self) -> bool:
        return True

    def __str__(self) -> str:
        # Printed (and formatted with an empty spec) as its key, "xu"; int() and number formats
        # ("{:d}", "%d") still give the engine's code, and repr() is <Branch.XU: 10>.
        return self.key

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The name in `lang` (``"zh-Hans"``, ``"zh-Hant"``, ``"en"``, ``"ja"``, ``"ko"`` or
        ``"vi"``)."""
        return names.label(self._table, self.key, lang)

    @classmethod
    def parse(cls, value: object) -> "_Coded":
        """The member named by a key, a name in any language, or the code itself."""
        found = names.lookup(cls, value)
        if found is None:
            choices = ", ".join(member.key for member in cls)
            raise ValueError(f"unknown {cls._what}: {value!r} (expected one of {choices})")
        return found


class Stem(_Coded):
    """A heavenly stem 0..9 (甲 jia .. 癸 gui); even stems are yang."""

    _table = enum.nonmember("stems")
    _what = enum.nonmember("stem")
    JIA = 0
    YI = 1
    BING = 2
    DING = 3
    WU = 4
    JI = 5
    GENG = 6
    XIN = 7
    REN = 8
    GUI = 9


class Branch(_Coded):
    """An earthly branch 0..11 (子 zi .. 亥 hai); a palace position is a branch."""

    _table = enum.nonmember("branches")
    _what = enum.nonmember("branch")
    ZI = 0
    CHOU = 1
    YIN = 2
    MAO = 3
    CHEN = 4
    SI = 5
    WU = 6
    WEI = 7
    SHEN = 8
    YOU = 9
    XU = 10
    HAI = 11


class PalaceName(_Coded):
    """The twelve palaces by their index from the life palace (命宫 = 0)."""

    _table = enum.nonmember("palaces")
    _what = enum.nonmember("palace")
    LIFE = 0
    SIBLINGS = 1
    SPOUSE = 2
    CHILDREN = 3
    WEALTH = 4
    HEALTH = 5
    TRAVEL = 6
    FRIENDS = 7
    CAREER = 8
    PROPERTY = 9
    FORTUNE = 10
    PARENTS = 11


class Brightness(_Coded):
    """A star's brightness level, 庙 miao (strongest) .. 陷 xian (weakest)."""

    _table = enum.nonmember("brightness")
    _what = enum.nonmember("brightness level")
    MIAO = 0
    WANG = 1
    DE = 2
    LI = 3
    PING = 4
    BU = 5
    XIAN = 6


class TransformKind(_Coded):
    """The four transforms: 化禄 lu, 化权 quan, 化科 ke, 化忌 ji."""

    _table = enum.nonmember("transforms")
    _what = enum.nonmember("transform")
    LU = 0
    QUAN = 1
    KE = 2
    JI = 3


class TransformSource(_Coded):
    """Whose stem transforms a star: the birth year's, its own palace's (a self-transform) or
    the opposite palace's."""

    _table = enum.nonmember("transform_sources")
    _what = enum.nonmember("transform source")
    BIRTH = 0
    SELF = 1
    OPPOSITE = 2


class Bureau(_Coded):
    """The five-element bureau; its number (2..6) is the age at which the first decade starts."""

    _table = enum.nonmember("bureaus")
    _what = enum.nonmember("bureau")
    WATER2 = 0
    WOOD3 = 1
    METAL4 = 2
    EARTH5 = 3
    FIRE6 = 4

    @property
    def number(self) -> int:
        """The bureau number 2..6."""
        return int(self) + 2


class StarCategory(_Coded):
    """The kind of a star as the profile declares it."""

    _table = enum.nonmember("categories")
    _what = enum.nonmember("star category")
    MAJOR = 0
    LUCKY = 1
    MINOR = 2
    MALEFIC = 3
    CYCLE = 4
    OTHER = 5


class Gender(_Coded):
    """The gender of a birth (male = 0, female = 1 in the engine)."""

    _table = enum.nonmember("genders")
    _what = enum.nonmember("gender")
    MALE = 0
    FEMALE = 1


class Layer(_Coded):
    """The layers of a horoscope, from the decade down to the hour."""

    _table = enum.nonmember("layers")
    _what = enum.nonmember("layer")
    DECADE = 0
    YEAR = 1
    MONTH = 2
    DAY = 3
    HOUR = 4


class SolarTime(enum.StrEnum):
    """The clock a chart is read in: the zone's civil time, local mean solar time or local
    apparent (true) solar time at the birth's longitude."""

    ZONE = "zone"
    MEAN = "mean"
    APPARENT = "apparent"


class Pillar(Record):
    """A stem and a branch of equal parity, e.g. 壬寅 ren-yin."""

    __slots__ = ("stem", "branch")

    stem: Stem
    branch: Branch

    def __init__(self, stem: Stem, branch: Branch) -> None:
        _set(self, "stem", stem)
        _set(self, "branch", branch)

    @property
    def key(self) -> str:
        """The pillar as ``"stem-branch"`` keys, e.g. ``"ren-yin"``."""
        return f"{self.stem.key}-{self.branch.key}"

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The pillar's name: ``"壬寅"`` in Chinese, ``"Ren-Yin"`` in English, ``"Nhâm Dần"``
        in Vietnamese."""
        return names.pillar_label(self.stem.label(lang), self.branch.label(lang), lang)


class FourPillars(Record):
    """Year, month, day and hour pillars."""

    __slots__ = ("year", "month", "day", "hour")

    year: Pillar
    month: Pillar
    day: Pillar
    hour: Pillar

    def __init__(self, year: Pillar, month: Pillar, day: Pillar, hour: Pillar) -> None:
        _set(self, "year", year)
        _set(self, "month", month)
        _set(self, "day", day)
        _set(self, "hour", hour)

    def __iter__(self):
        return iter((self.year, self.month, self.day, self.hour))


class LunarDate(Record):
    """A date of the Chinese lunar calendar. `month` is 1..12; `is_leap` marks an intercalary
    month. `chart_month` is the month the chart counts with (a leap month counts as the next
    month from its 16th day on in the default school) and `chart_year` the lunar year it counts
    with."""

    __slots__ = ("year", "month", "day", "is_leap", "chart_year", "chart_month")

    year: int
    month: int
    day: int
    is_leap: bool
    chart_year: int
    chart_month: int

    def __init__(
        self,
        year: int,
        month: int,
        day: int,
        is_leap: bool,
        chart_year: int,
        chart_month: int,
    ) -> None:
        _set(self, "year", year)
        _set(self, "month", month)
        _set(self, "day", day)
        _set(self, "is_leap", is_leap)
        _set(self, "chart_year", chart_year)
        _set(self, "chart_month", chart_month)

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The date as read, e.g. ``"四月廿三"`` or ``"month 4 day 23"``; a leap month is marked."""
        return names.lunar_date_label(self.month, self.day, self.is_leap, lang)


class Birth(Record):
    """The moment of a birth and the calendar facts a chart is drawn from.

    `instant` is the birth in UTC (an aware datetime); `local_time` is the naive reading of the
    chart's clock (`clock`: zone time, or mean or apparent solar time at `longitude`, degrees
    east); `utc_offset` is the zone's offset at the birth. `solar_pillars` are the four pillars
    of the solar-term (jie) calendar; `lunar_pillars` the pillars the chart reads (the year and
    month of the lunar date, the day and hour as the solar ones).
    """

    __slots__ = (
        "instant",
        "local_time",
        "utc_offset",
        "clock",
        "longitude",
        "lunar_date",
        "solar_pillars",
        "lunar_pillars",
    )

    instant: datetime
    local_time: datetime
    utc_offset: timedelta | None
    clock: SolarTime
    longitude: float | None
    lunar_date: LunarDate
    solar_pillars: FourPillars
    lunar_pillars: FourPillars

    def __init__(
        self,
        instant: datetime,
        local_time: datetime,
        utc_offset: timedelta | None,
        clock: SolarTime,
        longitude: float | None,
        lunar_date: LunarDate,
        solar_pillars: FourPillars,
        lunar_pillars: FourPillars,
    ) -> None:
        _set(self, "instant", instant)
        _set(self, "local_time", local_time)
        _set(self, "utc_offset", utc_offset)
        _set(self, "clock", clock)
        _set(self, "longitude", longitude)
        _set(self, "lunar_date", lunar_date)
        _set(self, "solar_pillars", solar_pillars)
        _set(self, "lunar_pillars", lunar_pillars)


class Transform(Record):
    """One transform of a star: its kind and the stem that causes it."""

    __slots__ = ("kind", "source")

    kind: TransformKind
    source: TransformSource

    def __init__(self, kind: TransformKind, source: TransformSource) -> None:
        _set(self, "kind", kind)
        _set(self, "source", source)


class Star(Record):
    """A star as it sits in a chart: its key (the profile's), id (the context's StarId),
    category, branch, brightness (None where the school gives none) and transforms."""

    __slots__ = ("key", "id", "category", "branch", "brightness", "transforms")

    key: str
    id: int
    category: StarCategory
    branch: Branch
    brightness: Brightness | None
    transforms: tuple[Transform, ...]

    def __init__(
        self,
        key: str,
        id: int,
        category: StarCategory,
        branch: Branch,
        brightness: Brightness | None,
        transforms: tuple[Transform, ...],
    ) -> None:
        _set(self, "key", key)
        _set(self, "id", id)
        _set(self, "category", category)
        _set(self, "branch", branch)
        _set(self, "brightness", brightness)
        _set(self, "transforms", transforms)

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The star's name, e.g. ``"紫微"`` or ``"Emperor"``; the key for a star without one."""
        return names.star_label(self.key, lang)

    def transform(self, source: TransformSource = TransformSource.BIRTH) -> TransformKind | None:
        """The kind of the transform from `source` (birth year by default), or None."""
        for found in self.transforms:
            if found.source is source:
                return found.kind
        return None

    def has_transform(self, kind: TransformKind | str, source: TransformSource | str | None = None
                      ) -> bool:
        """True if the star carries transform `kind` (from `source`, or from any source)."""
        kind = TransformKind.parse(kind)
        wanted = None if source is None else TransformSource.parse(source)
        return any(t.kind is kind and (wanted is None or t.source is wanted)
                   for t in self.transforms)


class Decade(Record):
    """A ten-year limit (大限): its 1-based index, ages, the lunar years they span, and its
    palace position. `is_childhood` marks the years before the first decade (index 0)."""

    __slots__ = (
        "index",
        "start_age",
        "end_age",
        "start_year",
        "end_year",
        "branch",
        "stem",
        "is_childhood",
    )

    index: int
    start_age: int
    end_age: int
    start_year: int | None
    end_year: int | None
    branch: Branch
    stem: Stem
    is_childhood: bool

    def __init__(
        self,
        index: int,
        start_age: int,
        end_age: int,
        start_year: int | None,
        end_year: int | None,
        branch: Branch,
        stem: Stem,
        is_childhood: bool = False,
    ) -> None:
        _set(self, "index", index)
        _set(self, "start_age", start_age)
        _set(self, "end_age", end_age)
        _set(self, "start_year", start_year)
        _set(self, "end_year", end_year)
        _set(self, "branch", branch)
        _set(self, "stem", stem)
        _set(self, "is_childhood", is_childhood)


class SmallLimit(Record):
    """The small limit (小限) of one year of life: the age (virtual age, 1 in the birth year)
    and the palace position that year stands on."""

    __slots__ = ("age", "branch", "stem")

    age: int
    branch: Branch
    stem: Stem

    def __init__(self, age: int, branch: Branch, stem: Stem) -> None:
        _set(self, "age", age)
        _set(self, "branch", branch)
        _set(self, "stem", stem)


class Palace(Record):
    """One of the twelve palaces: `index` 0..11 from the life palace, its name as
    `key`, its branch and stem, whether the body palace shares it, its stars in the profile's
    order, its decade and the ages (up to 120) whose small limit stands on it."""

    __slots__ = (
        "index",
        "key",
        "branch",
        "stem",
        "is_body_palace",
        "stars",
        "decade",
        "small_limit_ages",
    )

    index: int
    key: PalaceName
    branch: Branch
    stem: Stem
    is_body_palace: bool
    stars: tuple[Star, ...]
    decade: Decade
    small_limit_ages: tuple[int, ...]

    def __init__(
        self,
        index: int,
        key: PalaceName,
        branch: Branch,
        stem: Stem,
        is_body_palace: bool,
        stars: tuple[Star, ...],
        decade: Decade,
        small_limit_ages: tuple[int, ...],
    ) -> None:
        _set(self, "index", index)
        _set(self, "key", key)
        _set(self, "branch", branch)
        _set(self, "stem", stem)
        _set(self, "is_body_palace", is_body_palace)
        _set(self, "stars", stars)
        _set(self, "decade", decade)
        _set(self, "small_limit_ages", small_limit_ages)

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The palace's name, e.g. ``"命宫"`` or ``"Life"``."""
        return self.key.label(lang)

    def stars_of(self, category: StarCategory | str) -> tuple[Star, ...]:
        """The stars of one category on this palace."""
        category = StarCategory.parse(category)
        return tuple(star for star in self.stars if star.category is category)


class Surrounding(Record):
    """A palace with its opposite palace and its two trines (三方四正)."""

    __slots__ = ("palace", "opposite", "trines")

    palace: Palace
    opposite: Palace
    trines: tuple[Palace, Palace]

    def __init__(self, palace: Palace, opposite: Palace, trines: tuple[Palace, Palace]) -> None:
        _set(self, "palace", palace)
        _set(self, "opposite", opposite)
        _set(self, "trines", trines)

    def __iter__(self):
        return iter((self.palace, self.opposite, *self.trines))


class FlowStar(Record):
    """A flow star of a horoscope layer and the branch it stands on."""

    __slots__ = ("key", "branch")

    key: str
    branch: Branch

    def __init__(self, key: str, branch: Branch) -> None:
        _set(self, "key", key)
        _set(self, "branch", branch)

    def label(self, lang: Lang = "zh-Hans") -> str:
        """The flow star's name."""
        return names.star_label(self.key, lang)


class HoroscopeLayer(Record):
    """One layer of a horoscope (decade, year, month, day or hour): its coordinate pillar
    (`stem`, `branch`: the layer's life palace), the layer's name for the palace on each branch
    (`palace_names[branch]`), its four transforms (kind -> star key) and its flow stars."""

    __slots__ = ("level", "stem", "branch", "palace_names", "transforms", "flow_stars")

    level: Layer
    stem: Stem
    branch: Branch
    palace_names: tuple[PalaceName, ...]
    transforms: Mapping[TransformKind, str]
    flow_stars: tuple[FlowStar, ...]

    def __init__(
        self,
        level: Layer,
        stem: Stem,
        branch: Branch,
        palace_names: tuple[PalaceName, ...],
        transforms: Mapping[TransformKind, str],
        flow_stars: tuple[FlowStar, ...],
    ) -> None:
        _set(self, "level", level)
        _set(self, "stem", stem)
        _set(self, "branch", branch)
        _set(self, "palace_names", palace_names)
        _set(self, "transforms", transforms)
        _set(self, "flow_stars", flow_stars)

    def palace_branch(self, palace: PalaceName | str) -> Branch:
        """The branch on which this layer puts the palace `palace` (key or name)."""
        wanted = PalaceName.parse(palace)
        return Branch(self.palace_names.index(wanted))


def frozen_mapping(items: Mapping) -> Mapping:
    """A read-only view of a new dict."""
    return MappingProxyType(dict(items))

