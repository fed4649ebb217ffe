"""The API's declarations: each endpoint names its method, path, parameters (with their types,
limits and an example), body and responses once, and from that the requests are checked and the
OpenAPI document is written. Also what the endpoints share: reading parameters, JSON and
picture responses, running work off the event loop."""

from __future__ import annotations

import dataclasses
import json

from ..draw.plain import json_text
from ..model.names import LANGUAGES
from .problems import Problem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from collections.abc import Callable
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

JSON = "application/json"
NDJSON = "application/x-ndjson"
SVG = "image/svg+xml"
PNG = "image/png"
LANGS = LANGUAGES  # every endpoint speaks the names table's languages


@dataclasses.dataclass(frozen=True)
class Param:
    """A query (or path) parameter, or a field of a JSON body: its type ("string", "integer",
    "number", "boolean"), whether it is required or may repeat, its choices or range, an
    example and what it means."""

    name: str
    description: str
    type: str = "string"
    required: bool = False
    many: bool = False
    enum: tuple[str, ...] | None = None
    default: Any = None
    minimum: float | None = None
    maximum: float | None = None
    max_length: int = 200
    example: Any = None
    where: str = "query"

    def schema(self) -> dict[str, Any]:
        schema: dict[str, Any] = {"type": self.type}
        if self.enum:
            schema["enum"] = list(self.enum)
        if self.minimum is not None:
            schema["minimum"] = self.minimum
        if self.maximum is not None:
            schema["maximum"] = self.maximum
        if self.type == "string" and not self.enum:
            schema["maxLength"] = self.max_length
        if self.default is not None:
            schema["default"] = self.default
        return {"type": "array", "items": schema} if self.many else schema

    def read(self, value: Any) -> Any:
        """The value of one occurrence, converted and checked (Problem naming the field)."""
        if self.type == "string":
            if not isinstance(value, str):
                raise self.problem("must be text")
            if len(value) > self.max_length:
                raise self.problem(f"is longer than {self.max_length} characters")
            if "\x00" in value:
                raise self.problem("must not hold NUL characters")
        elif self.type == "boolean":
            if isinstance(value, str):
                flags = {"true": True, "1": True, "yes": True, "false": False, "0": False,
                         "no": False}
                if value.lower() not in flags:
                    raise self.problem("must be true or false")
                value = flags[value.lower()]
            elif not isinstance(value, bool):
                raise self.problem("must be true or false")
        else:
            value = self._number(value)
        if self.enum and value not in self.enum:
            raise self.problem(f"must be one of {', '.join(self.enum)}")
        return value

    def _number(self, value: Any) -> float | int:
        integer = self.type == "integer"
        if isinstance(value, str):
            text = value.strip()
            try:
                value = int(text) if integer else float(text)
            except ValueError:
                raise self.problem("must be a whole number" if integer else
                                   "must be a number") from None
        elif isinstance(value, bool) or not isinstance(value, (int, float)) or \
                (integer and not isinstance(value, int)):
            raise self.problem("must be a whole number" if integer else "must be a number")
        if value != value or value in (float("inf"), float("-inf")):
            raise self.problem("must be a finite number")
        if self.minimum is not None and value < self.minimum or \
                self.maximum is not None and value > self.maximum:
            raise self.problem(f"must be from {self.minimum:g} through {self.maximum:g}")
        return value

    def problem(self, reason: str) -> Problem:
        return Problem("invalid-parameter", f"{self.name} {reason}", field=self.name)


@dataclasses.dataclass
class Operation:
    """One endpoint as the OpenAPI document describes it."""

    method: str
    path: str
    summary: str
    description: str
    params: tuple[Param, ...]
    tag: str
    body: dict[str, Any] | None = None  # {"media": example} of the request body
    responses: dict[int, tuple[str, dict[str, Any]]] = dataclasses.field(default_factory=dict)
    endpoint: Callable[..., Any] | None = None

    @property
    def operation_id(self) -> str:
        return self.endpoint.__name__ if self.endpoint else self.path


OPERATIONS: list[Operation] = []


def endpoint(method: str, path: str, summary: str, *, tag: str,
             params: tuple[Param, ...] = (), body: dict[str, Any] | None = None,
             responses: dict[int, tuple[str, dict[str, Any]]] | None = None
             ) -> Callable[[Callable[..., Any]], Callable[..., Any]]:
    """Declares an endpoint: its function's docstring is the description."""

    def declare(function: Callable[..., Any]) -> Callable[..., Any]:
        OPERATIONS.append(Operation(
            method, path, summary, (function.__doc__ or "").strip(), tuple(params), tag, body,
            responses or {200: ("the result", {JSON: None})}, function))
        return function

    return declare


def query(request: Request, params: tuple[Param, ...]) -> dict[str, Any]:
    """The query parameters of a request, checked against their declarations; an unknown
    or repeated one is refused too (a typo should not be ignored silently)."""
    declared = {p.name: p for p in params if p.where == "query"}
    values: dict[str, Any] = {}
    for name, value in request.query_params.multi_items():
        param = declared.get(name)
        if param is None:
            raise Problem("invalid-parameter", f"unknown parameter {name[:40]!r} (known: "
                          f"{', '.join(declared) or 'none'})", field=name[:40])
        if param.many:
            values.setdefault(name, []).append(param.read(value))
            if len(values[name]) > 20:
                raise param.problem("is given more than 20 times")
        elif name in values:
            raise param.problem("is given more than once")
        else:
            values[name] = param.read(value)
    return _completed(values, declared.values())


def fields(document: Any, params: tuple[Param, ...]) -> dict[str, Any]:
    """The fields of a JSON body, checked against the declarations."""
    if not isinstance(document, dict):
        raise Problem("invalid-body", "the body must be a JSON object")
    declared = {p.name: p for p in params if p.where == "query"}
    values: dict[str, Any] = {}
    for name, value in document.items():
        param = declared.get(name)
        if param is None:
            raise Problem("invalid-field", f"unknown field {name[:40]!r} (known: "
                          f"{', '.join(declared)})", field=name[:40])
        if value is None:
            continue
        if param.many:
            if not isinstance(value, list) or len(value) > 20:
                raise param.problem("must be a list of at most 20 values")
            values[name] = [param.read(item) for item in value]
        else:
            values[name] = param.read(value)
    return _completed(values, declared.values())


def _completed(values: dict[str, Any], params: Any) -> dict[str, Any]:
    for param in params:
        if param.name not in values:
            if param.required:
                raise Problem("invalid-parameter", f"{param.name} is required (e.g. "
                              f"{param.name}={param.example})", field=param.name)
            values[param.name] = [] if param.many else param.default
    return values


async def json_body(request: Request) -> Any:
    """The request's JSON body (400 when it is not JSON, 415 when it says it is not)."""
    kind = request.headers.get("content-type", JSON).split(";")[0].strip().lower()
    if kind not in (JSON, "application/merge-patch+json"):
        raise Problem("unsupported-media-type", f"send the body as {JSON}, not {kind[:60]}")
    raw = await request.body()
    try:
        return json.loads(raw)
    except (ValueError, RecursionError) as error:
        raise Problem("invalid-body", f"the body is not JSON: {str(error)[:200]}") from None


def json_response(data: Any, status: int = 200, headers: dict[str, str] | None = None
                  ) -> Response:
    return written_json_response(json_text(data, None), status, headers)


def written_json_response(text: str, status: int = 200, headers: dict[str, str] | None = None
                          ) -> Response:
    """A response of JSON text already written (a chart's `to_json(lang, None)`)."""
    from starlette.responses import Response

    return Response(text.encode("utf-8"), status, headers=headers, media_type=JSON)


def wanted_format(request: Request, given: str | None, choices: tuple[str, ...]) -> str:
    """The representation asked for: `format`, else the Accept header, else JSON."""
    if given is not None:
        return given
    accept = request.headers.get("accept", "")
    for media, name in ((SVG, "svg"), (PNG, "png"), (NDJSON, "ndjson")):
        if media in accept and JSON not in accept and name in choices:
            return name
    if accept and not any(kind in accept for kind in (JSON, "*/*", "application/*", "+json")) \
            and not any(m in accept for m in (SVG, PNG, NDJSON)):
        raise Problem("not-acceptable", f"this endpoint answers with "
                      f"{', '.join(choices)}; the Accept header asks for {accept[:80]}")
    return "json"


def picture_response(svg: str, fmt: str) -> Response:
    from starlette.responses import Response

    if fmt == "svg":
        return Response(svg.encode("utf-8"), media_type=SVG)
    from ..draw.picture import svg_to_png

    return Response(svg_to_png(svg), media_type=PNG)


async def off_loop(work: Callable[[], Any]) -> Any:
    """Runs CPU work in the thread pool, off the event loop. A request that runs out of time
    stops waiting for it (the thread finishes on its own; nothing it does is kept)."""
    import anyio

    return await anyio.to_thread.run_sync(work, abandon_on_cancel=True)
