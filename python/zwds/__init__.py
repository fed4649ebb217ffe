"""zwds: Zi Wei Dou Shu (紫微斗数) charts of the traditional school, as a typed model, plain data
and text.

    import zwds
    chart = zwds.chart("1990-05-17T14:30+08:00", "female")
    chart.palace("life").stars             # the stars of the life palace
    chart.star("ziwei").branch             # Branch.SHEN
    chart.decades                          # the twelve decades
    now = chart.horoscope("2024-06-01T12:00+08:00")
    now.year.transforms                    # the year's four transforms
    chart.to_json(lang="en"); chart.to_text()

`zwds.chart_from_lunar` draws a chart from a lunar birth date, `zwds.cast` a casting chart;
`zwds.options()` lists the rule options that `options=` selects by name;
`zwds.search("ziwei@yin", "bureau=wood3", start=1950, end=2000)` finds runs of births.
"""

from .api import chart, chart_from_lunar
from .casting import cast
from .chart import Chart, Horoscope
from .model import (
    Birth, Branch, Brightness, Bureau, Decade, FlowStar, FourPillars, Gender, HoroscopeLayer,
    Lang, Layer, LunarDate, Palace, PalaceName, Pillar, SmallLimit, SolarTime, Star,
    StarCategory, Stem, Surrounding, Transform, TransformKind, TransformSource,
)
from .moments import FIRST_DATE, LAST_DATE
from .options import OptionInfo, context, options
from .profile import default_catalog, default_context, default_profile_path, star_names
from .search import Clock, Run, Search, SearchError, search
from .search import parse_criteria as search_criteria
from .summary import chart_summary

__all__ = [
    "Birth", "Branch", "Brightness", "Bureau", "cast", "Chart", "chart", "chart_from_lunar",
    "chart_summary", "Clock", "context", "Decade", "default_catalog", "default_context",
    "default_profile_path", "FIRST_DATE", "FlowStar", "FourPillars", "Gender", "Horoscope",
    "HoroscopeLayer", "Lang", "LAST_DATE", "Layer", "LunarDate", "OptionInfo", "options", "Palace",
    "PalaceName", "Pillar", "Run", "Search", "search", "search_criteria", "SearchError",
    "SmallLimit", "SolarTime", "Star", "star_names", "StarCategory", "Stem", "Surrounding",
    "Transform", "TransformKind", "TransformSource",
]
