"""What one request may take: a body of at most Settings.max_body bytes (413 beyond it, read
or declared) and Settings.time_budget seconds (503 when no answer has begun by then)."""

from __future__ import annotations

import asyncio

from .problems import Problem, problem_response

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from .settings import Settings


class _TooLarge(Exception):
    pass


class Limits:
    """ASGI middleware enforcing the body size and the time budget."""

    def __init__(self, app: Any, settings: Settings) -> None:
        self.app = app
        self.max_body = settings.max_body
        self.budget = settings.time_budget

    async def __call__(self, scope: dict, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        too_large = Problem("body-too-large", f"a request body may hold at most "
                            f"{self.max_body} bytes")
        for name, value in scope["headers"]:
            if name == b"content-length":
                if not value.isdigit() or int(value) > self.max_body:
                    return await problem_response(too_large, scope["path"])(scope, receive,
                                                                            send)
        received = 0
        started = False

        async def limited_receive() -> dict:
            nonlocal received
            message = await receive()
            if message["type"] == "http.request":
                received += len(message.get("body", b""))
                if received > self.max_body:
                    raise _TooLarge
            return message

        async def tracked_send(message: dict) -> None:
            nonlocal started
            if message["type"] == "http.response.start":
                started = True
            await send(message)

        try:
            async with asyncio.timeout(self.budget):
                await self.app(scope, limited_receive, tracked_send)
        except TimeoutError:
            if not started:
                late = Problem("out-of-time", f"the request took longer than its budget of "
                               f"{self.budget:g} s; ask for less (a narrower search, a "
                               "smaller import)", headers={"Retry-After": "1"})
                await problem_response(late, scope["path"])(scope, receive, send)
        except _TooLarge:
            if not started:
                await problem_response(too_large, scope["path"])(scope, receive, send)
