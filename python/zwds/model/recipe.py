"""Charts and horoscopes pickled by what defines them, and drawn again when unpickled.

A natal chart is its birth input (moment, clock, longitude), gender, context, edits and chart
settings; a casting chart its casting number or text, gender, chart mode, context and edits; a
context is how zwds composed it (option selection, rule modules, profile path). Unpickling draws the chart
again, so it crosses process boundaries (multiprocessing, Dask) whatever the engine objects.
"""

from __future__ import annotations

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import datetime as dt
    from typing import Any

    from .chart import Chart
    from .horoscope import Horoscope

# Casting methods: 1 a number, 2 a text of digits, 3 random (drawn again as its number).
_NUMBER, _TEXT = 1, 2


def chart_recipe(chart: Chart) -> tuple:
    """What `chart` is drawn from, as plain values."""
    from .profile import context_recipe

    recipe = context_recipe(chart.context)
    if recipe is None:
        raise TypeError("a chart drawn with a context not made by zwds (zwds.context, options=) "
                        "cannot be pickled")
    from .edits import edit_steps

    edits = edit_steps(chart)
    given = chart._input
    if given is None:
        summary = chart.native.summary()
        method, index, text = chart._data[14]
        source = (_TEXT, text) if method == _TEXT else (_NUMBER, index)
        return ("casting", source, summary["gender"], summary["chart_mode"], recipe, edits)
    if chart._drawn is None:
        raise TypeError("this chart was not drawn by zwds.chart or a search: it cannot be "
                        "pickled")
    return ("natal", given.moment, str(given.clock), given.longitude, int(chart.gender), recipe,
            edits, chart._drawn, dict(chart._settings.changed))


def chart_again(kind: str, *recipe: Any) -> Chart:
    """The chart of a recipe made by `chart_recipe`."""
    from .profile import context_again

    if kind == "natal":
        from .chart import BirthInput
        from .entry import natal_chart
        from .values import SolarTime

        from .settings import checked

        moment, clock, longitude, gender, context, edits, drawn, settings = recipe
        ctx = context_again(*context)
        if drawn[0] == "search":
            from .entry import chart_of_run

            _, search_clock, options, instant, local = drawn
            chart = chart_of_run(ctx, search_clock, options, instant, local, gender, moment)
        else:
            chart = natal_chart(ctx, BirthInput(moment, SolarTime(clock), longitude), gender,
                                drawn[1], checked(settings))
    else:
        from .casting import casting_data
        from .chart import Chart

        (method, value), gender, mode, context, edits = recipe
        ctx = context_again(*context)
        native = ctx.casting(method, value, gender, mode, -1)
        chart = Chart(native, ctx, casting_data(native, ctx), None)
    from .edits import replayed

    return replayed(chart, edits)


def horoscope_again(chart: Chart, at: dt.datetime,
                    settings: dict[str, str] | None = None) -> Horoscope:
    """The horoscope of `chart` at the aware moment `at`, with its target settings."""
    return chart.horoscope(at, settings=settings)
