"""Errors as RFC 9457 problem documents: a type, a title, the status, a detail that says what
to fix and, where one field is at fault, the field."""

from __future__ import annotations

import json

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from starlette.requests import Request
    from starlette.responses import Response

MEDIA_TYPE = "application/problem+json"
TYPE_BASE = "https://vorlix.example/zwds/problems/"
# slug -> (status, title)
KINDS = {
    "invalid-parameter": (400, "A parameter cannot be read"),
    "invalid-body": (400, "The request body cannot be read"),
    "unauthorized": (401, "A valid token is required"),
    "forbidden-host": (403, "The request is not addressed to this machine"),
    "not-found": (404, "Not found"),
    "method-not-allowed": (405, "Method not allowed"),
    "not-acceptable": (406, "No representation of the kind asked for"),
    "conflict": (409, "Conflict"),
    "precondition-failed": (412, "The record has changed"),
    "body-too-large": (413, "The request body is too large"),
    "unsupported-media-type": (415, "Unsupported media type"),
    "invalid-field": (422, "A field cannot be used"),
    "out-of-time": (503, "The request ran out of time"),
    "internal": (500, "Internal error"),
}


class Problem(Exception):
    """An error to answer with a problem document; `extra` members are added to it."""

    def __init__(self, kind: str, detail: str, *, field: str | None = None,
                 headers: dict[str, str] | None = None, **extra: Any) -> None:
        super().__init__(detail)
        self.kind = kind
        self.status, self.title = KINDS[kind]
        self.detail = detail
        self.field = field
        self.headers = headers or {}
        self.extra = extra

    def document(self, instance: str | None = None) -> dict[str, Any]:
        body: dict[str, Any] = {"type": TYPE_BASE + self.kind, "title": self.title,
                                "status": self.status, "detail": self.detail}
        if instance:
            body["instance"] = instance
        if self.field is not None:
            body["field"] = self.field
        body.update(self.extra)
        return body

    def body(self, instance: str | None = None) -> bytes:
        return json.dumps(self.document(instance), ensure_ascii=False).encode("utf-8")


def problem_response(problem: Problem, instance: str | None = None) -> Response:
    from starlette.responses import Response

    return Response(problem.body(instance), problem.status, headers=problem.headers,
                    media_type=MEDIA_TYPE)


def as_problem(error: BaseException) -> Problem | None:
    """The problem an error of the library or of the routing stands for; None for an error
    that no input should cause."""
    from starlette.exceptions import HTTPException

    from ..model.given import FieldError
    from ..places import PlaceError
    from ..search import SearchError
    from ..store import ImportFailure, OutOfTime, RecordError, RecordNotFound, RevisionConflict

    if isinstance(error, Problem):
        return error
    if isinstance(error, FieldError):
        extra = {"candidates": [c.to_dict() for c in error.candidates]} \
            if error.candidates else {}
        return Problem("invalid-field", error.reason, field=error.field, **extra)
    if isinstance(error, RecordError):
        return Problem("invalid-field", error.reason, field=error.field)
    if isinstance(error, ImportFailure):
        return Problem("invalid-field", str(error), field=error.field, line=error.line)
    if isinstance(error, OutOfTime):
        return Problem("out-of-time", str(error), headers={"Retry-After": "1"})
    if isinstance(error, RecordNotFound):
        return Problem("not-found", str(error))
    if isinstance(error, RevisionConflict):
        return Problem("precondition-failed", str(error), revision=error.found)
    if isinstance(error, PlaceError):
        return Problem("invalid-field", str(error), field="place",
                       candidates=[c.to_dict() for c in error.candidates])
    if isinstance(error, SearchError):
        return Problem("invalid-field", str(error), field="criteria")
    if isinstance(error, ValueError):  # the library's word on an input no check above named
        return Problem("invalid-field", str(error))
    if isinstance(error, HTTPException):
        kind = {404: "not-found", 405: "method-not-allowed"}.get(error.status_code)
        if kind is not None:
            return Problem(kind, str(error.detail), headers=dict(error.headers or {}))
    return None


async def handle(request: Request, error: Exception) -> Response:
    """The app's handler of every error an endpoint raises."""
    problem = as_problem(error)
    if problem is None:
        raise error  # the last-resort middleware answers it
    return problem_response(problem, request.url.path)
