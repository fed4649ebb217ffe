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
`zwds.options()` lists the rule options that `options=` selects by name, `zwds.settings()` the
chart settings that `settings=` switches;
`zwds.search("ziwei@yin", "bureau=wood3", start=1950, end=2000)` finds runs of births.
"""

import sys
import types

TYPE_CHECKING = False  # typing itself is not imported at start

# Public names are loaded on first use (module __getattr__), so that `import zwds` and the
# command's start stay light: a name's module is imported only when the name is read.
_LAZY = {
    "chart": "model.entry", "chart_from_lunar": "model.entry", "cast": "model.entry",
    "Chart": "model.chart", "Horoscope": "model.horoscope",
    **dict.fromkeys((
        "Birth", "Branch", "Brightness", "Bureau", "Decade", "FlowStar", "FourPillars",
        "Gender", "HoroscopeLayer", "Lang", "Layer", "LunarDate", "Palace", "PalaceName",
        "Pillar", "SmallLimit", "SolarTime", "Star", "StarCategory", "Stem", "Surrounding",
        "Transform", "TransformKind", "TransformSource"), "model.values"),
    "FIRST_DATE": "model.moments", "LAST_DATE": "model.moments",
    "OptionInfo": "model.options", "context": "model.options", "options": "model.options",
    "SettingInfo": "model.settings", "settings": "model.settings",
    "CacheWarning": "model.profile", "default_catalog": "model.profile",
    "default_context": "model.profile",
    "default_profile_path": "model.profile", "star_names": "model.profile",
    "schools": "model.profile",
    "Clock": "search", "Run": "search", "Search": "search", "SearchError": "search",
    "search": "search",
    "chart_summary": "draw.summary",
}
_RENAMED = {"search_criteria": ("search", "parse_criteria")}
# Modules that moved into the package's folders, still reachable by their old attribute name.
_MOVED = {"names": "model.names"}
_SUBMODULES = frozenset(("_core", "batch", "cli", "dask", "draw", "model", "patterns", "places",
                         "search", "serve", "store"))


def __getattr__(name: str) -> object:
    import importlib

    module, attribute = _RENAMED.get(name) or (_LAZY.get(name), name)
    if module is None:
        if name in _SUBMODULES or name in _MOVED:
            return importlib.import_module(f"{__name__}.{_MOVED.get(name, name)}")
        raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
    value = getattr(importlib.import_module(f"{__name__}.{module}"), attribute)
    globals()[name] = value  # later reads find it directly
    return value


def __dir__() -> list[str]:
    return sorted({*globals(), *__all__})


class _Package(types.ModuleType):
    """The package's module type: importing a submodule binds it on the package, except where
    the package's own function carries that name (zwds.chart, zwds.options, zwds.search stay
    the functions, whichever is loaded first)."""

    def __setattr__(self, name: str, value: object) -> None:
        if name in _LAZY and isinstance(value, types.ModuleType):
            return
        super().__setattr__(name, value)

    def __reduce__(self) -> tuple:
        # Pickled by name, as pickling libraries (cloudpickle) do for a plain module.
        import importlib

        return importlib.import_module, (self.__name__,)


sys.modules[__name__].__class__ = _Package

if TYPE_CHECKING:
    from .draw.summary import chart_summary
    from .model.chart import Chart
    from .model.entry import cast, chart, chart_from_lunar
    from .model.horoscope import Horoscope
    from .model.moments import FIRST_DATE, LAST_DATE
    from .model.options import OptionInfo, context, options
    from .model.settings import SettingInfo, settings
    from .model.profile import (
        CacheWarning, default_catalog, default_context, default_profile_path, schools,
        star_names,
    )
    from .model.values import (
        Birth, Branch, Brightness, Bureau, Decade, FlowStar, FourPillars, Gender,
        HoroscopeLayer, Lang, Layer, LunarDate, Palace, PalaceName, Pillar, SmallLimit,
        SolarTime, Star, StarCategory, Stem, Surrounding, Transform, TransformKind,
        TransformSource,
    )
    from .search import Clock, Run, Search, SearchError, search
    from .search import parse_criteria as search_criteria

__all__ = [
    "Birth", "Branch", "Brightness", "Bureau", "CacheWarning", "cast", "Chart", "chart",
    "chart_from_lunar",
    "chart_summary", "Clock", "context", "Decade", "default_catalog", "default_context",
    "default_profile_path", "FIRST_DATE", "FlowStar", "FourPillars", "Gender", "Horoscope",
    "HoroscopeLayer", "Lang", "LAST_DATE", "Layer", "LunarDate", "OptionInfo", "options", "Palace",
    "PalaceName", "Pillar", "Run", "schools", "Search", "search", "search_criteria", "SearchError",
    "SettingInfo", "settings", "SmallLimit", "SolarTime", "Star", "star_names", "StarCategory",
    "Stem", "Surrounding",
    "Transform", "TransformKind", "TransformSource",
]
