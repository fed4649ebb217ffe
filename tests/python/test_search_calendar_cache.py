"""The search calendar cache as zwds uses it: a search through facts read from the cache folder
gives exactly the runs of freshly built facts, the command keeps one entry for the default
years, and ZWDS_NO_CACHE turns the cache off."""

from __future__ import annotations

import datetime as dt
import importlib
import os
import pathlib
import subprocess
import sys

import pytest

import zwds
import zwds._core as core

SEARCH = importlib.import_module("zwds.search")
CST = dt.timezone(dt.timedelta(hours=8))


def packed_runs(criteria: tuple, years: tuple, clock) -> list[bytes]:
    """The packed records of a search's runs, with the process's calendar facts forgotten."""
    SEARCH._search_calendars.clear()
    found = zwds.search(*criteria, start=dt.datetime(years[0], 1, 1, tzinfo=CST),
                        end=dt.datetime(years[1], 1, 1, tzinfo=CST), clock=clock)
    size = SEARCH._RECORD.size
    return [bytes(run._batch[run._at:run._at + size]) for run in found]


@pytest.mark.parametrize("clock, years, kept", [
    (SEARCH.Clock.zone(), (1990, 2010), (1898, 2102)),
    (SEARCH.Clock.mean_solar(116.4), (1990, 1996), (1988, 1997)),
], ids=["zone time, within the default years", "mean solar time, the years asked"])
def test_cached_facts_give_the_runs_of_fresh_ones(monkeypatch, tmp_path, clock, years, kept):
    criteria = ("ziwei@wu", "wenchang@life")
    monkeypatch.setenv("ZWDS_NO_CACHE", "1")
    fresh = packed_runs(criteria, years, clock)
    monkeypatch.delenv("ZWDS_NO_CACHE")
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path))
    written = packed_runs(criteria, years, clock)
    [facts] = SEARCH._search_calendars.values()
    assert (facts.first_year, facts.last_year) == kept
    assert len(list((tmp_path / "vorlix-ziwei").glob("searchcal-*.bin"))) == 1
    hit = packed_runs(criteria, years, clock)
    assert fresh and written == fresh and hit == fresh
    _facts, outcome = core.search_calendar_cached(
        SEARCH._calendar(clock), clock.mode, clock.value, *kept, *kept,
        str(tmp_path / "vorlix-ziwei"))
    assert outcome == "hit"
    SEARCH._search_calendars.clear()


def test_the_command_reads_one_entry_and_can_do_without(tmp_path):
    command = [str(pathlib.Path(sys.executable).with_name("zwds")), "search", "ziwei@wu",
               "wenchang@life", "--json"]

    def run(**env: str) -> str:
        return subprocess.run(command, env=dict(os.environ, **env), capture_output=True,
                              text=True, check=True).stdout

    cached = tmp_path / "cached"
    first = run(XDG_CACHE_HOME=str(cached))
    assert run(XDG_CACHE_HOME=str(cached)) == first
    assert len(list((cached / "vorlix-ziwei").glob("searchcal-*.bin"))) == 1
    unused = tmp_path / "unused"
    assert run(XDG_CACHE_HOME=str(unused), ZWDS_NO_CACHE="1") == first
    assert not unused.exists()
