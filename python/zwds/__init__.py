"""zwds: Zi Wei Dou Shu charts of the traditional school, as plain data and as terminal grids.

    import zwds
    context = zwds.default_context()            # the default profile, shipped with the package
    summary = zwds.chart_summary(chart, context)  # palaces, stars, bureau, masters, body palace
    found = zwds.search("ziwei@yin", "bureau=wood3", start=1950, end=2000)  # runs of births
"""

from .profile import default_catalog, default_context, default_profile_path, star_names
from .search import Clock, Run, Search, SearchError, search
from .search import parse_criteria as search_criteria
from .summary import chart_summary

__all__ = [
    "Clock", "Run", "Search", "SearchError", "chart_summary", "default_catalog",
    "default_context", "default_profile_path", "search", "search_criteria", "star_names",
]
