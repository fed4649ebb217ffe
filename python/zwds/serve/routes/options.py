"""The rule options of a school's profile that a chart's `option` parameters choose."""

from __future__ import annotations

from ..api import endpoint, json_response, off_loop, query
from .charts import SCHOOL

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from starlette.requests import Request
    from starlette.responses import Response


@endpoint("GET", "/api/options", "The profile's rule options", tag="options",
          params=(SCHOOL,))
async def options(request: Request) -> Response:
    """Every option of the school's profile (the default school's unless `school` names
    another) by component, with its description and the stars or stems it applies to: what
    `option=COMPONENT=OPTION` or `option=COMPONENT.STAR=OPTION` chooses on the chart
    endpoints."""
    values = query(request, (SCHOOL,))

    def work() -> Response:
        from ...model.options import options as all_options

        return json_response({"options": [
            {"component": o.component, "name": o.name, "description": o.description,
             "keys": list(o.keys), "details": dict(o.details)}
            for o in all_options(values["school"])]})

    return await off_loop(work)


@endpoint("GET", "/api/settings", "The chart settings", tag="options")
async def settings(request: Request) -> Response:
    """Every chart setting with its values (null for a table of rows), its default and what it
    switches: what `setting=NAME=VALUE` sets on the chart endpoints."""
    query(request, ())

    def work() -> Response:
        from ...model.settings import settings as all_settings

        return json_response({"settings": [
            {"name": s.name, "values": None if s.values is None else list(s.values),
             "default": s.default, "description": s.description} for s in all_settings()]})

    return await off_loop(work)
