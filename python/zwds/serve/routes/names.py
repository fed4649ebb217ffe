"""The names of a chart's building blocks in one language: what a client shows for the keys
of the JSON bodies (brightness, transforms, palaces ...) and offers in a search form (the
natal stars by category)."""

from __future__ import annotations

import functools

from ..api import LANGS, Param, endpoint, json_response, off_loop, query

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

NAMES = (Param("lang", "the language of the names", enum=LANGS, default="zh-Hans",
               example="en"),)
TABLES = ("stems", "branches", "palaces", "brightness", "transforms", "transform_sources",
          "bureaus", "categories", "genders", "layers", "terms")
NAMES_EXAMPLE = {"lang": "en", "branches": {"zi": "Zi"}, "brightness": {"miao": "Exalted"},
                 "lunar_months": ["month 1"], "lunar_days": ["day 1"],
                 "stars": [{"key": "ziwei", "name": "Emperor", "category": "major",
                            "natal": True}]}


@functools.lru_cache(maxsize=len(LANGS))
def names_in(lang: str) -> dict[str, Any]:
    """Every table of names in `lang` (key -> name, in the engine's order), the lunar months
    and days as dates name them, and the stars of the default profile with their category and
    whether a natal chart places them."""
    from ...model import names
    from ...model.profile import default_context

    column = names.language_index(lang)
    data = names.names_data()
    answer: dict[str, Any] = {"lang": lang}
    for table in TABLES:
        answer[table] = {key: words[column] for key, words in data[table].items()}
    answer["lunar_months"] = [_lunar_month(month, lang) for month in range(1, 13)]
    answer["lunar_days"] = [_lunar_day(day, lang) for day in range(1, 31)]
    context = default_context()
    stars = []
    for star in range(context.star_count):
        meta = context.star_metadata(star)
        stars.append({"key": meta["key"], "name": names.star_label(meta["key"], lang),
                      "category": names.CATEGORY_KEYS[meta["category"]],
                      "natal": bool(meta["is_natal"])})
    answer["stars"] = stars
    return answer


def _lunar_month(month: int, lang: str) -> str:
    """A lunar month as dates name it: month 4, 四月, 4월, tháng 4."""
    from ...model import names

    return {"en": f"month {month}", "ko": f"{month}월", "vi": f"tháng {month}"}.get(
        lang, names.LUNAR_MONTH_NAMES[month - 1] + "月")


def _lunar_day(day: int, lang: str) -> str:
    """A lunar day as dates name it: day 23, 廿三, 23일, ngày 23."""
    from ...model import names

    return {"en": f"day {day}", "ko": f"{day}일", "vi": f"ngày {day}"}.get(
        lang, names.lunar_day_name(day))


@endpoint("GET", "/api/names", "Names of the chart's building blocks", tag="options",
          params=NAMES, responses={200: (
              "{table: {key: name}} for stems, branches, palaces, brightness, transforms, "
              "transform_sources, bureaus, categories, genders, layers and terms; "
              "lunar_months and lunar_days; stars as [{key, name, category, natal}]",
              {"application/json": NAMES_EXAMPLE})})
async def names_table(request: Request) -> Response:
    """The names of stems, branches, palaces, brightness levels, transforms and their
    sources, bureaus, star categories, genders, horoscope layers and chart terms in `lang`,
    keyed as the chart and horoscope bodies key them; the lunar months and days; and every
    star of the default profile with its category and whether a natal chart places it (the
    stars a search criterion may name)."""
    values = query(request, NAMES)
    return await off_loop(lambda: json_response(names_in(values["lang"])))
