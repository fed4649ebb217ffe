"""Birth places: the gazetteer searched by name, and one place by its id."""

from __future__ import annotations

from ..api import Param, endpoint, json_response, off_loop, query
from ..problems import Problem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from starlette.requests import Request
    from starlette.responses import Response

PLACES = (
    Param("q", "a city name in English, pinyin or Chinese; 'Name, CC' keeps one country",
          required=True, max_length=100, example="成都"),
    Param("country", "keep one country's cities: an ISO code or an English country name",
          max_length=60, example="CN"),
    Param("limit", "how many places at most", type="integer", minimum=1, maximum=50,
          default=10, example=5),
)
PLACE_EXAMPLE = {"id": 1815286, "name": "Chengdu", "country": "CN", "country_name": "China",
                 "latitude": 30.66667, "longitude": 104.06667, "zone": "Asia/Shanghai",
                 "population": 13568357, "matched": "成都"}


@endpoint("GET", "/api/places", "Birth places by name", tag="places", params=PLACES,
          responses={200: ('{"places": [...]}: cities whose name is the query (most populous '
                           'first), then those whose name begins with it',
                           {"application/json": {"places": [PLACE_EXAMPLE]}})})
async def places(request: Request) -> Response:
    """Cities of the gazetteer (GeoNames cities of 15,000 people or more) a name may mean,
    each with its id, country, coordinates, IANA zone and population. A chart's `place`
    takes the name when it names one city clearly, else the id."""
    values = query(request, PLACES)

    def work() -> Response:
        from ...places import PlaceError, find

        try:
            found = find(values["q"], country=values["country"], limit=values["limit"])
        except PlaceError as error:
            field = "country" if "country" in str(error) else "q"
            raise Problem("invalid-parameter", str(error), field=field) from None
        return json_response({"places": [place.to_dict() for place in found]})

    return await off_loop(work)


@endpoint("GET", "/api/places/{id}", "One birth place", tag="places",
          params=(Param("id", "a GeoNames id", type="integer", required=True, minimum=1,
                        maximum=2**53, example=1815286, where="path"),),
          responses={200: ("the place", {"application/json": PLACE_EXAMPLE})})
async def place(request: Request) -> Response:
    """The city with a GeoNames id."""
    query(request, ())
    place_id = request.path_params["id"]

    def work() -> Response:
        from ...places import UnknownPlace, get

        try:
            return json_response(get(place_id).to_dict())
        except UnknownPlace as error:
            raise Problem("not-found", str(error)) from None

    return await off_loop(work)
