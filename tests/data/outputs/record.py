"""Writes outputs.json: digests of every output of 300 random charts and horoscopes (natal and
casting, every language), so that a faster output path can be checked to give the same bytes.

    .venv/bin/python tests/data/outputs/record.py
"""

import hashlib
import json
import pathlib
import random

import zwds

LANGS = ("zh-Hans", "zh-Hant", "en")
HERE = pathlib.Path(__file__).parent


def cases(count: int = 300):
    """(label, kwargs) of deterministic random births and targets."""
    pick = random.Random(20261217)
    for n in range(count):
        year = pick.randint(1900, 2090)
        birth = (f"{year:04d}-{pick.randint(1, 12):02d}-{pick.randint(1, 28):02d}"
                 f"T{pick.randint(0, 23):02d}:{pick.choice((0, 15, 30, 59)):02d}"
                 f"{pick.choice(('+08:00', '+09:00', '-05:00', '+00:00'))}")
        target = f"{year + pick.randint(0, 90):04d}-{pick.randint(1, 12):02d}-15T12:00+08:00"
        yield {"birth": birth, "gender": pick.choice(("male", "female")),
               "lang": LANGS[n % 3], "target": target,
               "solar_time": pick.choice(("zone", "zone", "mean", "apparent")),
               "longitude": round(pick.uniform(-120, 140), 2), "cast": n % 25 == 7}


def outputs(case: dict) -> dict[str, str]:
    """The digest of each output of one case."""
    lang = case["lang"]
    if case["cast"]:
        chart = zwds.cast(number=int(case["birth"][:4]) * 37, gender=case["gender"])
        shown = {"chart": chart}
    else:
        clock = case["solar_time"]
        chart = zwds.chart(case["birth"], case["gender"], solar_time=clock,
                           longitude=None if clock == "zone" else case["longitude"])
        shown = {"chart": chart, "horoscope": chart.horoscope(case["target"])}
    found = {}
    for name, value in shown.items():
        for form, text in (("dict", json.dumps(value.to_dict(lang), ensure_ascii=False)),
                           ("json", value.to_json(lang)), ("json0", value.to_json(lang, None)),
                           ("text", value.to_text(lang)), ("svg", value.to_svg(lang))):
            found[f"{name}.{form}"] = hashlib.blake2b(text.encode(), digest_size=12).hexdigest()
    return found


if __name__ == "__main__":
    recorded = [{**case, "outputs": outputs(case)} for case in cases()]
    (HERE / "outputs.json").write_text(json.dumps(recorded, indent=1) + "\n")
