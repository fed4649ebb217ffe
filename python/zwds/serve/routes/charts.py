"""Charts: the natal chart of a birth (JSON, SVG or PNG, a horoscope overlaid on request), the
horoscope of a moment, the patterns of a chart, and casting charts."""

from __future__ import annotations

import dataclasses

from ..api import JSON, LANGS, PNG, SVG, Param, endpoint, json_response, off_loop, \
    picture_response, query, wanted_format, written_json_response
from ...model.profile import SCHOOLS
from ..problems import Problem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

SCHOOL = Param("school", "the school whose rules draw the chart: default (the traditional "
               "school) or zhongzhou (中州派)", enum=SCHOOLS, default="default",
               example="zhongzhou")
BIRTH = (
    Param("birth", "local date-time of the birth, with its UTC offset or with tz or place",
          required=True, max_length=40, example="1990-05-17T14:30"),
    Param("gender", "the gender of the birth", required=True, enum=("male", "female"),
          example="female"),
    Param("tz", "zone of a birth without offset: an IANA name or an offset",
          max_length=64),
    Param("place", "birth place: a city (English, pinyin or Chinese) or a GeoNames id; gives "
          "the zone and the longitude", max_length=64, example="成都"),
    Param("longitude", "longitude of the birth place in degrees east (for solar time)",
          type="number", minimum=-180, maximum=180),
    Param("solar_time", "the chart clock: the zone's time, or local mean or apparent solar "
          "time at the longitude", enum=("zone", "mean", "apparent"), default="zone",
          example="mean"),
    Param("option", "a rule option of the school's profile, COMPONENT=OPTION or "
          "COMPONENT.STAR=OPTION (repeatable; see /api/options)", many=True, max_length=80,
          example="placement.tiankui=option2"),
    Param("setting", "a chart setting NAME=VALUE (repeatable; see /api/settings), tables as "
          "mutagens=庚:taiyang,wuqu,tiantong,taiyin or brightness=ziwei:陷,陷,平,... (twelve "
          "levels from 寅)", many=True, max_length=200, example="astro_type=earth"),
    Param("lang", "the language of names", enum=LANGS, default="zh-Hans", example="en"),
    SCHOOL,
)
FORMAT = Param("format", "the representation (else the Accept header decides)",
               enum=("json", "svg", "png"), example="svg")
AT = Param("at", "a moment: 2026, 2026-03, 2026-03-10 or 2026-03-10T14:00 (in the birth's "
           "zone unless it has an offset)", max_length=40, example="2026-03")
LAYERS = Param("layers", "how many horoscope layers the picture overlays: 2 (decade and year) "
               "to 5 (down to the hour); default: as many as `at` names", type="integer",
               minimum=2, maximum=5, example=3)
PICTURES = {JSON: None, SVG: None, PNG: None}


def birth_fields(values: dict[str, Any]) -> dict[str, Any]:
    """The keyword arguments of zwds.chart for a request's birth parameters (FieldError names
    the parameter at fault)."""
    from ...model.given import FieldError, birth_arguments

    options = None
    if values["option"]:
        from ...cli.common import UsageFailure, option_selection

        try:
            options = option_selection(values["option"])
        except UsageFailure as error:
            raise FieldError("option", str(error).replace("--option", "option")) from None
    arguments = birth_arguments(values["birth"], values["gender"], tz=values["tz"],
                                place=values["place"], longitude=values["longitude"],
                                solar_time=values["solar_time"], options=options,
                                school=values["school"])
    arguments.pop("place")
    if values.get("setting"):
        from ...model.settings import checked, parse_compact

        try:
            arguments["settings"] = checked(parse_compact(values["setting"]))
        except ValueError as error:
            raise FieldError("setting", str(error)) from None
    return arguments


def chart_and_zone(values: dict[str, Any]) -> tuple[Any, str | None]:
    """The chart of a request's birth parameters, and the zone the birth was read in (the
    one given, or the place's; None for a birth given with its offset only): a moment
    without an offset is read in it, with its summer time."""
    from ...model.entry import chart
    from ...model.given import FieldError

    arguments = birth_fields(values)
    try:
        return chart(**arguments), arguments["tz"]
    except (ValueError, TypeError) as error:
        raise FieldError("birth", str(error)) from None


def draw_chart(values: dict[str, Any]) -> Any:
    """The chart of a request's birth parameters."""
    return chart_and_zone(values)[0]


def horoscope_at(chart: Any, at: str, tz: str | None) -> tuple[Any, int]:
    """The horoscope of a moment named to the year, month, day or minute, and its depth."""
    from ...cli.common import UsageFailure, horoscope_of
    from ...model.given import FieldError

    try:
        return horoscope_of(chart, at, tz)
    except UsageFailure as error:
        raise FieldError("at", str(error)) from None
    except (ValueError, TypeError) as error:
        raise FieldError("at", str(error)) from None


def picture(chart: Any, horoscope: Any, depth: int, lang: str, fmt: str) -> Response:
    from ...draw.picture import view_svg
    from ...draw.view import chart_view

    return picture_response(view_svg(chart_view(chart, horoscope, lang, depth)), fmt)


@endpoint("GET", "/api/chart", "The natal chart of a birth", tag="charts",
          params=(*BIRTH, AT, LAYERS, FORMAT), responses={
              200: ("the chart: JSON (docs/chart.schema.json), or its picture with `format` "
                    "or Accept, a horoscope overlaid with `at`", PICTURES)})
async def chart(request: Request) -> Response:
    """The natal chart of a birth as `zwds.chart` draws it: `Chart.to_dict(lang)`, or the
    traditional square picture as SVG or PNG (`format=svg|png`, or `Accept: image/svg+xml`),
    with the horoscope of `at` overlaid on the picture (its first `layers` layers)."""
    values = query(request, (*BIRTH, AT, LAYERS, FORMAT))
    if values["layers"] is not None and values["at"] is None:
        raise Problem("invalid-parameter", "layers goes with at: the layers of which moment?",
                      field="layers")
    fmt = wanted_format(request, values["format"], ("json", "svg", "png"))

    def work() -> Response:
        drawn, zone = chart_and_zone(values)
        if fmt == "json":
            if values["at"] is not None:
                raise Problem("invalid-parameter", "at overlays a horoscope on the picture; "
                              "for its data ask /api/horoscope", field="at")
            return written_json_response(drawn.to_json(values["lang"], None))
        horoscope, depth = horoscope_at(drawn, values["at"], zone) \
            if values["at"] else (None, 0)
        return picture(drawn, horoscope, values["layers"] or depth, values["lang"], fmt)

    return await off_loop(work)


VIEW = (*BIRTH, AT, LAYERS,
        Param("chart", "also the natal chart's data (`Chart.to_dict(lang)`)", type="boolean",
              default=False, example=True))


@endpoint("GET", "/api/view", "A chart's picture and its horoscope's data in one answer",
          tag="charts", params=VIEW, responses={200: (
              '{"svg": the picture with the layers of `at` overlaid, "horoscope": '
              'Horoscope.to_dict(lang) or null without `at`, "chart": Chart.to_dict(lang) '
              'with chart=true}', {JSON: None})})
async def view(request: Request) -> Response:
    """What a page shows of a birth at a moment, in one request: the picture (as
    `/api/chart?format=svg` draws it, with the first `layers` layers of the horoscope of
    `at`), the horoscope's data (as `/api/horoscope` gives it) and, with `chart=true`, the
    natal chart's data (as `/api/chart` gives it)."""
    values = query(request, VIEW)
    if values["layers"] is not None and values["at"] is None:
        raise Problem("invalid-parameter", "layers goes with at: the layers of which moment?",
                      field="layers")

    def work() -> Response:
        from ...draw.picture import view_svg
        from ...draw.view import chart_view

        drawn, zone = chart_and_zone(values)
        horoscope, depth = horoscope_at(drawn, values["at"], zone) if values["at"] else (None, 0)
        lang = values["lang"]
        answer = {"svg": view_svg(chart_view(drawn, horoscope, lang, values["layers"] or depth)),
                  "horoscope": None if horoscope is None else horoscope.to_dict(lang)}
        if values["chart"]:
            answer["chart"] = drawn.to_dict(lang)
        return json_response(answer)

    return await off_loop(work)


HOROSCOPE = (*BIRTH, dataclasses.replace(AT, required=True),
             Param("at_tz", "the zone of `at` when it has no offset (default: the birth's "
                   "zone, its summer time included)",
                   max_length=64, example="Asia/Shanghai"))


@endpoint("GET", "/api/horoscope", "The horoscope of a moment for a birth", tag="charts",
          params=HOROSCOPE,
          responses={200: ("Horoscope.to_dict(lang) (docs/horoscope.schema.json)",
                           {JSON: None})})
async def horoscope(request: Request) -> Response:
    """The horoscope of a moment for a birth, every layer: decade, small limit, year and, as
    far as `at` names them, month, day and hour."""
    values = query(request, HOROSCOPE)

    def work() -> Response:
        drawn, zone = chart_and_zone(values)
        found, _depth = horoscope_at(drawn, values["at"], values["at_tz"] or zone)
        return json_response(found.to_dict(values["lang"]))

    return await off_loop(work)


@endpoint("GET", "/api/patterns", "The patterns a natal chart forms", tag="charts",
          params=BIRTH, responses={200: ('{"patterns": [...]}: the "patterns" of '
                                         'docs/chart.schema.json', {JSON: None})})
async def patterns(request: Request) -> Response:
    """The patterns (格局) of a birth's natal chart, in the profile's order, with the palace
    judged from, whether broken or mitigated, and the stars that formed or broke them."""
    values = query(request, BIRTH)

    def work() -> Response:
        from ...draw.plain import pattern_dicts

        return json_response({"patterns": pattern_dicts(draw_chart(values), values["lang"])})

    return await off_loop(work)


CAST = (
    Param("number", "a casting number", type="integer", minimum=0, maximum=259199,
          example=1234),
    Param("text", "a text of digits to cast from", max_length=100),
    Param("random", "cast at random", type="boolean"),
    Param("gender", "the gender", required=True, enum=("male", "female"), example="male"),
    Param("lang", "the language of names", enum=LANGS, default="zh-Hans", example="en"),
    SCHOOL,
    FORMAT,
)


@endpoint("GET", "/api/cast", "A casting chart", tag="charts", params=CAST,
          responses={200: ("Chart.to_dict(lang) of kind casting, or its picture",
                           PICTURES)})
async def cast(request: Request) -> Response:
    """A casting chart from a casting `number`, a `text` of digits, or at random
    (`random=true`): exactly one of them."""
    values = query(request, CAST)
    given = [values["number"] is not None, values["text"] is not None, bool(values["random"])]
    if sum(given) != 1:
        raise Problem("invalid-parameter", "give exactly one of number, text or random=true",
                      field="number")
    if values["text"] is not None and not (values["text"].isascii()
                                           and values["text"].isdigit()):
        raise Problem("invalid-parameter", "text must be digits 0-9 only", field="text")
    fmt = wanted_format(request, values["format"], ("json", "svg", "png"))

    def work() -> Response:
        from ...model.entry import cast as cast_chart

        drawn = cast_chart(number=values["number"], text=values["text"],
                           gender=values["gender"], school=values["school"])
        if fmt == "json":
            return written_json_response(drawn.to_json(values["lang"], None))
        return picture(drawn, None, 0, values["lang"], fmt)

    return await off_loop(work)
