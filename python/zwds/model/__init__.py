"""The chart model: charts, horoscopes, birth moments, casting charts and edits, rule options,
the names table and the default profile. It imports nothing that draws: `Chart.to_svg` and the
other outputs import their drawing module (`zwds.draw`) when they are called.

    values      enums and frozen records (Branch, Star, Palace, Decade ...)
    names       the names table: every key's label in each language
    moments     birth and target moments, zones and the chart clock
    birth       birth facts of local times, for the scale-out modules
    profile     the default profile, its catalog and contexts, the cache folder
    options     the profile's rule options, chosen by name
    casting     the data of a casting chart
    edits       charts with overridden inputs or a shifted life palace
    patterns    the patterns (格局) a chart forms
    horoscope   the decade, small limit and flow layers of a moment
    chart       Chart: a natal or casting chart
    entry       the entry points: zwds.chart, zwds.chart_from_lunar, zwds.cast
"""
