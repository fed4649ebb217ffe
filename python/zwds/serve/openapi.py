"""The OpenAPI 3.1 document, written from the endpoints' declarations (api.OPERATIONS)."""

from __future__ import annotations

from .api import OPERATIONS, Operation
from .problems import KINDS, MEDIA_TYPE, TYPE_BASE

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

# The JSON Schemas the chart and horoscope bodies follow, by their $id.
SCHEMAS = {"chart": "https://vorlix.example/zwds/chart.schema.json",
           "horoscope": "https://vorlix.example/zwds/horoscope.schema.json"}
PROBLEM_SCHEMA = {
    "type": "object",
    "properties": {"type": {"type": "string"}, "title": {"type": "string"},
                   "status": {"type": "integer"}, "detail": {"type": "string"},
                   "instance": {"type": "string"},
                   "field": {"type": "string", "description": "the parameter or field at fault"},
                   "candidates": {"type": "array", "description": "places a name could mean"},
                   "line": {"type": "integer", "description": "the import's bad line"}},
    "required": ["type", "title", "status", "detail"],
}


def _parameter(param: Any) -> dict[str, Any]:
    entry = {"name": param.name, "in": param.where, "required": param.required or
             param.where == "path", "description": param.description, "schema": param.schema()}
    if param.many:
        entry["explode"] = True
    if param.example is not None:
        entry["example"] = [param.example] if param.many else param.example
    return entry


def _content(media: dict[str, Any], schema: dict[str, Any] | None = None) -> dict[str, Any]:
    content = {}
    for kind, example in media.items():
        entry: dict[str, Any] = {}
        if schema is not None and kind == "application/json":
            entry["schema"] = schema
        if example is not None:
            entry["example"] = example
        content[kind] = entry
    return content


def _operation(op: Operation) -> dict[str, Any]:
    schema = None
    if op.path == "/api/chart" or op.path == "/api/cast":
        schema = {"$ref": SCHEMAS["chart"]}
    elif op.path == "/api/horoscope":
        schema = {"$ref": SCHEMAS["horoscope"]}
    responses: dict[str, Any] = {
        str(status): {"description": text, **({"content": _content(media, schema)}
                                             if media else {})}
        for status, (text, media) in op.responses.items()}
    responses["default"] = {"description": "an error: a problem document (RFC 9457)",
                            "content": {MEDIA_TYPE: {"schema": {"$ref": "#/components/"
                                                                "schemas/Problem"}}}}
    entry: dict[str, Any] = {"operationId": op.operation_id, "summary": op.summary,
                             "description": op.description, "tags": [op.tag],
                             "parameters": [_parameter(p) for p in op.params],
                             "responses": responses}
    if op.body is not None:
        entry["requestBody"] = {"required": True, "content": {
            kind: {"example": example} for kind, example in op.body.items()}}
    return entry


def document(version: str, token: bool) -> dict[str, Any]:
    paths: dict[str, Any] = {}
    for op in OPERATIONS:
        paths.setdefault(op.path, {})[op.method.lower()] = _operation(op)
    doc: dict[str, Any] = {
        "openapi": "3.1.0",
        "info": {"title": "zwds", "version": version,
                 "description": "Zi Wei Dou Shu charts over HTTP: the zwds library's results "
                                "as JSON (its to_dict shapes) or pictures. Errors are problem "
                                f"documents (RFC 9457); their types: "
                                f"{', '.join(TYPE_BASE + k for k in KINDS)}."},
        "paths": paths,
        "components": {"schemas": {"Problem": PROBLEM_SCHEMA}},
        "tags": [{"name": name} for name in dict.fromkeys(op.tag for op in OPERATIONS)],
    }
    if token:
        doc["components"]["securitySchemes"] = {"token": {"type": "http", "scheme": "bearer"}}
        doc["security"] = [{"token": []}]
    return doc
