"""The ASGI application: the endpoints of routes/ behind the guard (token, host), the limits
(body size, time budget) and a last resort that answers any unexpected error with a bare 500
problem, logging where it arose but nothing a request carried."""

from __future__ import annotations

import contextlib
import importlib
import logging
import time

from .api import OPERATIONS
from .problems import Problem, handle, problem_response
from .settings import Settings

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

# A child of uvicorn's error logger, so that its lines go where the server's own go.
log = logging.getLogger("uvicorn.error.zwds")


class LastResort:
    """ASGI middleware, outermost: one access line per request (method, path without the
    query, status, milliseconds: never a name or a birth), and a 500 problem for an error that
    escaped every handler (its type and frames logged, not its message, which may quote a
    request)."""

    def __init__(self, app: Any) -> None:
        self.app = app

    async def __call__(self, scope: dict, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        began = time.perf_counter()
        status = 500
        started = False

        async def tracked_send(message: dict) -> None:
            nonlocal status, started
            if message["type"] == "http.response.start":
                status, started = message["status"], True
            await send(message)

        try:
            await self.app(scope, receive, tracked_send)
        except Exception as error:  # noqa: BLE001 - the last resort
            import traceback

            frames = "".join(traceback.format_tb(error.__traceback__))
            log.error("unexpected %s in %s %s\n%s", type(error).__name__, scope["method"],
                      scope["path"], frames)
            if not started:
                problem = Problem("internal", "the server could not answer this request")
                await problem_response(problem, scope["path"])(scope, receive, tracked_send)
        finally:
            log.info("%s %s %d %.1fms", scope["method"], scope["path"], status,
                     (time.perf_counter() - began) * 1000)


def _routes() -> list[Any]:
    from starlette.routing import Mount, Route
    from starlette.staticfiles import StaticFiles

    from . import routes

    for name in routes.MODULES:
        importlib.import_module(f"{routes.__name__}.{name}")
    table = []
    seen = set()
    for op in OPERATIONS:
        path = op.path.replace("{id}", "{id:int}")
        if (path, op.method) in seen:
            continue
        seen.add((path, op.method))
        table.append(Route(path, op.endpoint, methods=[op.method]))
    import pathlib

    static = pathlib.Path(__file__).parent / "static"
    table.append(Route("/docs", _docs_page, methods=["GET"]))
    table.append(Route("/", _home, methods=["GET"]))
    table.append(Mount("/static", StaticFiles(directory=static), name="static"))
    return table


def _page(name: str) -> Any:
    from starlette.responses import FileResponse
    import pathlib

    return FileResponse(pathlib.Path(__file__).parent / "static" / name, media_type="text/html")


async def _docs_page(request: Any) -> Any:
    return _page("docs.html")


async def _home(request: Any) -> Any:
    """The astrologer's workspace: the page reads its state from the query itself."""
    return _page("index.html")


def create_app(settings: Settings | None = None) -> Any:
    """The server's ASGI application (uvicorn's factory); settings from the environment
    unless given."""
    from starlette.applications import Starlette
    from starlette.exceptions import HTTPException

    from ..cli.parser import version
    from .openapi import document

    settings = settings or Settings.from_environment()

    @contextlib.asynccontextmanager
    async def lifespan(app: Any) -> Any:
        import anyio

        from ..store import FILE_NAME, Store

        def ready() -> Any:
            from ..model.profile import default_context
            from ..places import resolve

            store = Store(settings.data / FILE_NAME)
            default_context()
            resolve("Chengdu")  # builds the gazetteer's index once, before the first request
            return store

        app.state.store = await anyio.to_thread.run_sync(ready)
        try:
            yield
        finally:
            app.state.store.close()

    app = Starlette(routes=_routes(), lifespan=lifespan,
                    exception_handlers={Problem: handle, HTTPException: handle,
                                        Exception: handle, ValueError: handle})
    app.state.settings = settings
    app.state.version = version()
    app.state.openapi = document(app.state.version, settings.token is not None)
    from .limits import Limits
    from .security import Guard

    return LastResort(Guard(Limits(app, settings), settings))
