"""`zwds serve`: the JSON API over HTTP (uvicorn running zwds.serve.app)."""

from __future__ import annotations

import ipaddress
import os

from .common import UsageFailure

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse


def _loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host.strip("[]")).is_loopback
    except ValueError:
        return False


def run(args: argparse.Namespace) -> str:
    try:
        import uvicorn  # noqa: F401
        import starlette  # noqa: F401
    except ImportError:
        raise UsageFailure("the server needs the web extra: pip install "
                           "'vorlix-ziwei[web]'") from None
    from ..serve.settings import DATA_VARIABLE, LOCAL_VARIABLE, TOKEN_VARIABLE

    token = args.token or os.environ.get(TOKEN_VARIABLE) or None
    if not _loopback(args.host) and token is None:
        raise UsageFailure(f"binding {args.host} serves other machines: give --token T (or "
                           f"set {TOKEN_VARIABLE}); without one only 127.0.0.1 is allowed")
    if token is not None and (len(token) < 16 or not token.isprintable() or " " in token):
        raise UsageFailure("the token must be at least 16 printable characters without "
                           "spaces (e.g. python -c 'import secrets; print(secrets."
                           "token_urlsafe())')")
    if not 0 <= args.port <= 65535:
        raise UsageFailure(f"--port {args.port} is outside 0..65535")
    if not 1 <= args.workers <= 64:
        raise UsageFailure(f"--workers {args.workers} is outside 1..64")
    from ..store import data_folder

    data = os.path.abspath(args.data) if args.data else str(data_folder())
    os.environ[DATA_VARIABLE] = data
    os.environ[LOCAL_VARIABLE] = "1" if token is None else "0"
    if token is not None:
        os.environ[TOKEN_VARIABLE] = token  # the workers read it; never printed or logged
    else:
        os.environ.pop(TOKEN_VARIABLE, None)
    import sys

    import uvicorn

    host = f"[{args.host}]" if ":" in args.host else args.host
    print(f"zwds serve: http://{host}:{args.port}/  (the API at /docs; data: {data}; "
          f"{'token required' if token else 'loopback only, no token'})", file=sys.stderr)
    uvicorn.run("zwds.serve.app:create_app", factory=True, host=args.host, port=args.port,
                workers=args.workers, access_log=False, server_header=False,
                timeout_graceful_shutdown=5, log_level=args.log_level,
                h11_max_incomplete_event_size=64 * 1024)
    return ""
