"""The API about itself: its OpenAPI document, the page that shows it, and its health."""

from __future__ import annotations

from ..api import endpoint, json_response, query

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from starlette.requests import Request
    from starlette.responses import Response


@endpoint("GET", "/api/openapi.json", "This API's OpenAPI document", tag="meta",
          responses={200: ("the OpenAPI 3.1 document", {"application/json": None})})
async def openapi(request: Request) -> Response:
    """The OpenAPI 3.1 document of the API, written from the endpoints' declarations; the
    page /docs shows it."""
    query(request, ())
    return json_response(request.app.state.openapi)


@endpoint("GET", "/api/health", "Whether the server answers", tag="meta",
          responses={200: ("the server's version", {"application/json":
                                                    {"status": "ok", "version": "0.1.0"}})})
async def health(request: Request) -> Response:
    """{"status": "ok"} and the package's version."""
    query(request, ())
    return json_response({"status": "ok", "version": request.app.state.version})
