"""Writes grids.json: digests of the terminal grids, the flow tables and the pictures of
horoscopes shown to fewer than five layers, for the random charts of ../outputs/record.py, so
that a faster drawing can be checked to give the same bytes.

    .venv/bin/python tests/data/grids/record.py
"""

import hashlib
import importlib.util
import json
import pathlib

HERE = pathlib.Path(__file__).parent
_spec = importlib.util.spec_from_file_location("record_outputs",
                                               HERE.parent / "outputs" / "record.py")
outputs = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(outputs)


def _digest(text: str) -> str:
    return hashlib.blake2b(text.encode(), digest_size=12).hexdigest()


def drawings(case: dict, n: int) -> dict[str, str]:
    """The digest of each drawing of one case; horoscopes are shown to 2..5 layers by `n`."""
    import zwds
    from zwds.draw.flowgrid import flow_grids
    from zwds.draw.grid import render_view
    from zwds.draw.picture import view_svg
    from zwds.draw.view import chart_view

    lang = case["lang"]
    if case["cast"]:
        chart = zwds.cast(number=int(case["birth"][:4]) * 37, gender=case["gender"])
    else:
        clock = case["solar_time"]
        chart = zwds.chart(case["birth"], case["gender"], solar_time=clock,
                           longitude=None if clock == "zone" else case["longitude"])
    view = chart_view(chart, None, lang)
    found = {"chart.compact": render_view(view, "compact", False),
             "chart.full.colour": render_view(view, "full", True)}
    if not case["cast"]:
        horoscope = chart.horoscope(case["target"])
        depth = 2 + n % 4
        view = chart_view(chart, horoscope, lang, depth)
        found |= {"horoscope.full": render_view(view, "full", False),
                  "horoscope.compact.colour": render_view(view, "compact", True),
                  "horoscope.svg": view_svg(view),
                  "flow": flow_grids(chart, horoscope, depth, lang, n % 2 == 1)}
    return {name: _digest(text) for name, text in found.items()}


def recorded_cases():
    """The cases of ../outputs/record.py with their position."""
    return list(enumerate(outputs.cases()))


if __name__ == "__main__":
    recorded = [{**case, "n": n, "drawings": drawings(case, n)} for n, case in recorded_cases()]
    (HERE / "grids.json").write_text(json.dumps(recorded, indent=1) + "\n")
