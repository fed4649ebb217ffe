"""The page of a server started with a token: opened as /#token=T it works, and the token
leaves the address (a copied link does not carry it); opened without it, it says so."""

from __future__ import annotations

import secrets

import pytest

from browser import open_page, wait
from serving import running_server
from test_web_chart import SAMPLE, css, url


@pytest.fixture(scope="module")
def guarded(tmp_path_factory):
    token = secrets.token_urlsafe(24)
    # One argument, "--token=T": a random token may begin with "-", which argparse would
    # otherwise read as an option of its own.
    with running_server(tmp_path_factory.mktemp("web-token") / "data", f"--token={token}") as base:
        yield base, token


def test_the_token_is_taken_from_the_address_and_kept_for_the_tab(page, guarded):
    base, token = guarded
    open_page(page, url(base, **SAMPLE) + f"#token={token}")
    assert page.execute_script("return document.querySelectorAll('#picture g.palace').length") == 12
    assert token not in page.current_url and "#" not in page.current_url
    open_page(page, url(base, **SAMPLE, at="2026"))  # the same tab: the token is still known
    assert page.execute_script("return document.querySelectorAll('#picture g.palace').length") == 12


def test_without_the_token_the_page_says_what_is_needed(page, guarded):
    base, _token = guarded
    page.get(f"{base}/docs")  # a page of the server's own, to forget what the tab kept
    page.execute_script("sessionStorage.clear()")
    page.get(url(base, **SAMPLE, lang="en"))
    wait(page, lambda d: css(d, "#chart-status").text, "no word of the token")
    assert css(page, "#chart-status").text == \
        "This server needs its token: open the page as /#token=… (the token it was started with)."
    assert not page.find_elements("css selector", "#picture g.palace")
