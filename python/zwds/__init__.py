"""zwds: Zi Wei Dou Shu charts of the traditional school, as plain data and as terminal grids.

    import zwds
    context = zwds.default_context()            # the default profile, shipped with the package
    summary = zwds.chart_summary(chart, context)  # palaces, stars, bureau, masters, body palace
"""

from .profile import default_catalog, default_context, default_profile_path, star_names
from .summary import chart_summary

__all__ = [
    "chart_summary", "default_catalog", "default_context", "default_profile_path", "star_names",
]
