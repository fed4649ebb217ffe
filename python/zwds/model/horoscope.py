"""Horoscopes: the decade, the small limit and the five flow layers of a target moment."""

from __future__ import annotations

import datetime as dt

from .. import _core
from .moments import (
    TzLike, clock_arguments, from_local_fields, local_fields, partial_moment, split_julian,
    to_moment,
)
from .values import (
    Branch, Decade, FlowStar, HoroscopeLayer, Layer, PalaceName, SmallLimit, Stem,
)

_BRANCHES = tuple(Branch)
_STEMS = tuple(Stem)
_LAYERS = tuple(Layer)
_PALACE_NAMES = tuple(PalaceName)
NO_BRANCH = 255

# Horoscope flow options: lunar months and days, the late rat hour counting as the next day,
# childhood years on the traditional palaces, the month palace counted by the month number.
HOROSCOPE_OPTIONS = (1, 0, 0, 1)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Mapping
    from typing import Any

    from .chart import Chart, StarTable
    from .values import Lang


def horoscope_of(chart: "Chart", at: str | dt.datetime, tz: TzLike,
                 settings: Mapping[str, Any] | None = None) -> "Horoscope":
    """The horoscope of `chart` at the moment `at` (read with the chart's clock), drawn with the
    chart's settings and `settings` over them."""
    from .settings import for_horoscope

    chosen = for_horoscope(chart._settings, settings)
    given = chart._input
    if given is None:
        raise ValueError("a casting chart has no birth: horoscopes need a chart of a birth")
    if isinstance(at, str):
        # Named to the year, month, day or minute as the command's --at is; a moment without
        # an offset or tz is read at the birth's UTC offset.
        at, _depth = partial_moment(at)
        if at.tzinfo is None and tz is None:
            at = at.replace(tzinfo=dt.timezone(given.moment.utcoffset()))
    moment = to_moment(at, tz, "target")
    if moment < given.moment:
        raise ValueError(f"target time {moment.isoformat()} is before the birth "
                         f"({given.moment.isoformat()})")
    calendar, mode, value = clock_arguments(moment, given.clock, given.longitude)
    jd1, jd2 = split_julian(moment)
    fields = local_fields(moment)
    month_basis, rat_hour_mode, childhood_mode, month_count_mode = HOROSCOPE_OPTIONS
    limits, layers = _core.horoscope_data(chart.native, calendar, jd1, jd2, fields, mode, value,
                                          month_basis, chosen.rat_hour_mode(rat_hour_mode),
                                          childhood_mode, month_count_mode,
                                          *chosen.flow_settings())
    (_birth_year, target_year, month, _effective_month, _sequence, is_leap, day, _hour,
     _segment, decade, age) = limits
    index, start_age, end_age, start_year, end_year, childhood, branch, stem = decade
    small = chart.small_limit_branch(age)
    local = from_local_fields(fields) if mode != 0 else moment.replace(tzinfo=None)
    return Horoscope(
        chart=chart,
        at=moment,
        local_time=local,
        decade=Decade(index, start_age, end_age, start_year, end_year, _BRANCHES[branch],
                      _STEMS[stem], childhood),
        small_limit=SmallLimit(age, _BRANCHES[small], _STEMS[chart._data[1][small]]),
        raw_layers=layers,
        lunar_year=target_year,
        lunar_month=month,
        lunar_day=day,
        is_leap_month=is_leap,
        settings=chosen.changed,
    )


class Horoscope:
    """The horoscope of one moment for a chart: its decade (大限), small limit (小限) and the
    year, month, day and hour layers (流年, 流月, 流日, 流时), each a `HoroscopeLayer`."""

    __slots__ = ("chart", "at", "local_time", "decade", "small_limit", "_raw_layers", "_layers",
                 "lunar_year", "lunar_month", "lunar_day", "is_leap_month", "settings")

    def __init__(self, chart: Chart, at: dt.datetime, local_time: dt.datetime, decade: Decade,
                 small_limit: SmallLimit, raw_layers: tuple, lunar_year: int,
                 lunar_month: int, lunar_day: int, is_leap_month: bool,
                 settings: dict[str, Any] | None = None) -> None:
        self.chart = chart
        self.at = at
        self.local_time = local_time
        self.decade = decade
        self.small_limit = small_limit
        self._raw_layers = raw_layers
        self._layers: tuple[HoroscopeLayer, ...] | None = None
        self.lunar_year = lunar_year
        self.lunar_month = lunar_month
        self.lunar_day = lunar_day
        self.is_leap_month = is_leap_month
        # The chart settings it was drawn with that are not the defaults.
        self.settings = {} if settings is None else settings

    @property
    def layers(self) -> tuple[HoroscopeLayer, ...]:
        """The five layers: decade, year, month, day, hour."""
        if self._layers is None:
            table = self.chart._table
            self._layers = tuple(make_layer(table, raw) for raw in self._raw_layers)
        return self._layers

    @property
    def decade_layer(self) -> HoroscopeLayer:
        """The decade layer (its palace is the decade's palace)."""
        return self.layers[Layer.DECADE]

    @property
    def year(self) -> HoroscopeLayer:
        """The year layer (流年)."""
        return self.layers[Layer.YEAR]

    @property
    def month(self) -> HoroscopeLayer:
        """The month layer (流月)."""
        return self.layers[Layer.MONTH]

    @property
    def day(self) -> HoroscopeLayer:
        """The day layer (流日)."""
        return self.layers[Layer.DAY]

    @property
    def hour(self) -> HoroscopeLayer:
        """The hour layer (流时)."""
        return self.layers[Layer.HOUR]

    @property
    def age(self) -> int:
        """The virtual age (虚岁) in the target's lunar year."""
        return self.small_limit.age

    def layer(self, level: Layer | str) -> HoroscopeLayer:
        """A layer by level ("decade", "year", "month", "day", "hour")."""
        return self.layers[Layer.parse(level)]

    def to_dict(self, lang: Lang = "zh-Hans") -> dict[str, Any]:
        """The horoscope as plain data (schema ``docs/horoscope.schema.json``)."""
        from ..draw.plain import horoscope_dict

        return horoscope_dict(self, lang)

    def to_json(self, lang: Lang = "zh-Hans", indent: int | None = 2) -> str:
        """`to_dict` as JSON text."""
        from ..draw.plain import horoscope_dict, json_text

        return json_text(horoscope_dict(self, lang), indent)

    def to_svg(self, lang: Lang = "zh-Hans") -> str:
        """The chart with this horoscope overlaid, as the square picture (SVG document)."""
        from ..draw.picture import to_svg

        return to_svg(self.chart, self, lang)

    def _repr_svg_(self) -> str:
        return self.to_svg()

    def to_text(self, lang: Lang = "zh-Hans") -> str:
        """The horoscope as deterministic Markdown."""
        from ..draw.text import horoscope_text

        return horoscope_text(self, lang)

    def __repr__(self) -> str:
        return (f"<zwds.Horoscope {self.at.isoformat()} age={self.age} "
                f"decade={self.decade.branch.key} year={self.year.branch.key}>")

    def __reduce__(self) -> tuple:
        # Pickled as its chart, moment and target settings, worked out again when unpickled.
        from .recipe import horoscope_again
        from .settings import target_values

        return horoscope_again, (self.chart, self.at, target_values(self.settings))


_LAYER_PALACES = tuple(tuple(_PALACE_NAMES[(life - b) % 12] for b in range(12))
                       for life in range(12))


def make_layer(table: StarTable, raw: tuple) -> HoroscopeLayer:
    """A horoscope layer from the engine's (level, stem, branch, transforms, star branches)."""
    level, stem, branch, transforms, star_branches = raw
    keys = table.keys
    made = table.made
    flow_stars = []
    for star in table.flow_ids():
        b = star_branches[star]
        if b != NO_BRANCH:
            found = made.get((star, b, -1, -1))
            if found is None:
                found = made[(star, b, -1, -1)] = FlowStar(keys[star], _BRANCHES[b])
            flow_stars.append(found)
    return HoroscopeLayer(
        level=_LAYERS[level],
        stem=_STEMS[stem],
        branch=_BRANCHES[branch],
        palace_names=_LAYER_PALACES[branch],
        transforms=table.transform_map(transforms),
        flow_stars=tuple(flow_stars),
    )

