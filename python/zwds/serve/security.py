"""Who may call the API: with a token, only requests that carry it (Authorization: Bearer,
compared in constant time); without one, only requests addressed to the loopback (a page
elsewhere cannot reach the server through a name of its own that resolves to 127.0.0.1). And
the headers every response carries: a strict Content-Security-Policy, no sniffing, no
framing, and no caching, since the answers hold personal data."""

from __future__ import annotations

import hmac
import ipaddress

from .problems import Problem

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    from .settings import Settings

HEADERS = [
    (b"content-security-policy",
     b"default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
     b"connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"),
    (b"x-content-type-options", b"nosniff"),
    (b"x-frame-options", b"DENY"),
    (b"referrer-policy", b"no-referrer"),
    (b"cross-origin-resource-policy", b"same-origin"),
    (b"cache-control", b"no-store"),
]


def loopback_host(host: str | None) -> bool:
    """Whether a Host header names the loopback: localhost, 127.0.0.0/8 or [::1], any port."""
    if host is None:
        return True
    name = host.strip().lower()
    if name.startswith("["):
        name = name[1:name.find("]")] if "]" in name else name
    elif name.count(":") == 1:
        name = name.partition(":")[0]
    if name in ("localhost", "localhost."):
        return True
    try:
        return ipaddress.ip_address(name).is_loopback
    except ValueError:
        return False


def token_matches(header: str | None, token: str) -> bool:
    """Whether an Authorization header carries the token ("Bearer T"), compared in constant
    time."""
    if not header:
        return False
    scheme, _, given = header.partition(" ")
    if scheme.lower() != "bearer":
        return False
    return hmac.compare_digest(given.strip().encode("utf-8"), token.encode("utf-8"))


class Guard:
    """ASGI middleware: refuses what the settings do not allow (403, 401) and adds HEADERS to
    every response."""

    def __init__(self, app: Any, settings: Settings) -> None:
        self.app = app
        self.settings = settings

    async def __call__(self, scope: dict, receive: Any, send: Any) -> None:
        if scope["type"] != "http":
            return await self.app(scope, receive, send)
        from .problems import problem_response

        headers = {k.decode("latin-1"): v.decode("latin-1") for k, v in scope["headers"]}
        problem = None
        if self.settings.token is None and self.settings.local_only and \
                not loopback_host(headers.get("host")):
            problem = Problem("forbidden-host", "this server answers requests addressed to "
                              "localhost only; start it with a token to serve others")
        elif self.settings.token is not None and scope["path"].startswith("/api/") and \
                not token_matches(headers.get("authorization"), self.settings.token):
            problem = Problem("unauthorized", "send the server's token as "
                              "'Authorization: Bearer TOKEN'",
                              headers={"WWW-Authenticate": 'Bearer realm="zwds"'})

        async def send_with_headers(message: dict) -> None:
            if message["type"] == "http.response.start":
                message["headers"] = [*message.get("headers", []), *HEADERS]
            await send(message)

        if problem is not None:
            return await problem_response(problem, scope["path"])(scope, receive,
                                                                  send_with_headers)
        await self.app(scope, receive, send_with_headers)
