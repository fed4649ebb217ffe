"""A `zwds serve` process on a loopback port for the tests: started with the command as a user
starts it, waited for until it answers, stopped at the end."""

from __future__ import annotations

import contextlib
import os
import pathlib
import signal
import socket
import subprocess
import sys
import time

ZWDS = [sys.executable, "-m", "zwds"]
LOGS: dict[str, pathlib.Path] = {}  # the log file of each running server, by its URL


def free_port() -> int:
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def command_environment() -> dict[str, str]:
    """The tests' environment without a token: the command runs the installed package, as the
    tests do."""
    env = dict(os.environ)
    env.pop("ZWDS_TOKEN", None)
    return env


@contextlib.contextmanager
def running_server(data: pathlib.Path, *arguments: str, wait: float = 90.0):
    """The base URL of a server started on a free loopback port with `arguments`."""
    import httpx

    port = free_port()
    log = open(data.parent / f"server-{port}.log", "wb")
    process = subprocess.Popen([*ZWDS, "serve", "--port", str(port), "--data", str(data),
                                *arguments], env=command_environment(), stdout=log,
                               stderr=subprocess.STDOUT)
    url = f"http://127.0.0.1:{port}"
    LOGS[url] = data.parent / f"server-{port}.log"
    try:
        deadline = time.monotonic() + wait
        while True:
            if process.poll() is not None:
                raise RuntimeError(f"the server ended: {LOGS[url].read_text()}")
            try:
                httpx.get(url + "/docs", timeout=1.0)
                break
            except httpx.TransportError:
                if time.monotonic() > deadline:
                    raise RuntimeError("the server did not answer in time") from None
                time.sleep(0.1)
        yield url
    finally:
        process.send_signal(signal.SIGINT)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        log.close()
