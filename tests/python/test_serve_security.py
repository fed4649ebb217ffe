"""The server's token rule, as Jupyter's: the loopback without a token, any other address only
with one; every /api call then carries it (Authorization: Bearer), else 401."""

from __future__ import annotations

import subprocess

import httpx
import pytest

from serving import ZWDS, command_environment, running_server

TOKEN = "s3cret-token-for-the-tests-0123456789"


@pytest.mark.parametrize("arguments, message", [
    (["--host", "0.0.0.0"], "binding 0.0.0.0 serves other machines: give --token T"),
    (["--host", "::"], "binding :: serves other machines"),
    (["--token", "short"], "the token must be at least 16 printable characters"),
    (["--workers", "0"], "--workers 0 is outside 1..64"),
], ids=["any-address", "any-ipv6-address", "short-token", "workers"])
def test_the_server_refuses_to_start_and_says_why_in_one_line(tmp_path, arguments, message):
    done = subprocess.run([*ZWDS, "serve", "--data", str(tmp_path), *arguments],
                          capture_output=True, text=True, env=command_environment(),
                          timeout=60)
    assert done.returncode == 2
    assert done.stderr.count("\n") == 1 and message in done.stderr
    assert not (tmp_path / "charts.sqlite").exists()


@pytest.fixture(scope="module")
def guarded(tmp_path_factory, _private_profile_cache):
    with running_server(tmp_path_factory.mktemp("guarded") / "data", "--token", TOKEN) as url:
        yield url


@pytest.mark.parametrize("headers, status", [
    ({}, 401),
    ({"Authorization": "Bearer wrong-token-of-the-same-size-0123456"}, 401),
    ({"Authorization": f"Basic {TOKEN}"}, 401),
    ({"Authorization": f"Bearer {TOKEN}x"}, 401),
    ({"Authorization": f"Bearer {TOKEN}"}, 200),
    ({"Authorization": f"bearer {TOKEN}", "Host": "charts.example.org"}, 200),
], ids=["missing", "wrong", "other-scheme", "longer", "right", "right-any-host"])
def test_every_api_call_needs_the_token(guarded, headers, status):
    for path in ("/api/health", "/api/records", "/api/openapi.json",
                 "/api/chart?birth=1990-05-17T14:30%2B08:00&gender=male"):
        answer = httpx.get(guarded + path, headers=headers, timeout=30)
        assert answer.status_code == status, path
        if status == 401:
            assert answer.headers["content-type"] == "application/problem+json"
            assert answer.headers["www-authenticate"].startswith("Bearer")
            assert TOKEN not in answer.text


def test_the_page_needs_no_token_but_holds_no_data(guarded):
    answer = httpx.get(guarded + "/docs", timeout=30)
    assert answer.status_code == 200 and "<main" in answer.text
    document = httpx.get(guarded + "/api/openapi.json", timeout=30,
                         headers={"Authorization": f"Bearer {TOKEN}"}).json()
    assert document["security"] == [{"token": []}]


def test_the_token_is_never_logged(guarded):
    from serving import LOGS

    httpx.get(guarded + "/api/health", headers={"Authorization": f"Bearer {TOKEN}"})
    assert TOKEN not in LOGS[guarded].read_text()
