"""Chart patterns (格局): which of the profile's patterns a natal chart forms.

    import zwds
    from zwds.patterns import patterns
    for hit in patterns(zwds.chart("1990-05-17T14:30+08:00", "female")):
        print(hit.key, hit.name, hit.palace_name, hit.broken)

The judging lives with the chart model (`zwds.model.patterns`); this module is where users
import it from.
"""

from .model.patterns import PatternHit, PatternKind, patterns

__all__ = ["PatternHit", "PatternKind", "patterns"]
