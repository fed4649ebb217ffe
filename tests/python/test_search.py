"""zwds.search: exact against a chart-by-chart walk of every moment at which a chart can change,
runs reported once per chart, criteria read from strings, streaming with limit and count, bad
requests refused, Ctrl-C honoured."""

from __future__ import annotations

import bisect
import dataclasses
import datetime as dt
import json
import random
import subprocess
import sys
import threading

import pytest

import zwds
from conftest import interrupted
from zwds.model import names
from zwds.search import Clock, Criterion, SearchError, instant_datetime, search

UTC = dt.timezone.utc


def module(label, stars):
    return {"label": label, "stars_json": json.dumps(stars), "brightness_json": "",
            "sihua_json": "", "flow_json": "", "masters_json": ""}


# Two module stars reading what the default profile's stars do not: the day count from the
# previous jie (with the gender's direction) and the solar month stem shifted by the hour.
EXTRA = module("extra", [
    {"key": "riyue", "rule": {"type": "anchor_offset", "anchor": "day", "boundary": "solar",
                              "offset": 3, "direction": "gender_shun_ni"}},
    {"key": "shiyue", "rule": {"type": "lookup_offset", "anchor": "month_stem",
                               "boundary": "solar", "shift_anchor": "hour",
                               "table": {s: i for i, s in enumerate(names.STEM_KEYS)}}},
])


@dataclasses.dataclass(frozen=True)
class Config:
    label: str
    start: dt.datetime
    end: dt.datetime
    clock: Clock
    options: tuple[int, ...]
    modules: tuple = ()
    selection: tuple = ()

    def context(self):
        return zwds.default_context(dict(self.selection), list(self.modules))


CST = dt.timezone(dt.timedelta(hours=8))
CONFIGS = [
    Config("school defaults", dt.datetime(1983, 11, 3, 7, 10, tzinfo=CST),
           dt.datetime(1985, 12, 20, tzinfo=CST), Clock.zone(), (0, 2, 0, 1, 1, 1)),
    Config("rat hour split, leap as next month, solar year stems, module stars",
           dt.datetime(2032, 5, 1, tzinfo=CST), dt.datetime(2034, 8, 9, 13, tzinfo=CST),
           Clock.zone(), (1, 1, 0, 0, 0, 0), (EXTRA,)),
    Config("apparent solar time, body as life palace, never shift a leap month",
           dt.datetime(1899, 12, 1, tzinfo=CST), dt.datetime(1901, 6, 1, tzinfo=CST),
           Clock.apparent_solar(87.6), (2, 0, 1, 1, 1, 0), (EXTRA,)),
]


# ------------------------------------------------------------------------------------------
# The brute-force walk


def walk_moments(config):
    """Every moment from the span's start at which a chart can change: each start of a double
    hour on the chart clock (and local midnight in rat-hour modes 1 and 2) and each jie."""
    import _ziwei_native
    from vorlix._native import CalendarDateTime

    from zwds.model.birth import calendar_for

    calendar = calendar_for(config.clock.zone_minutes)
    start_local, _ = _ziwei_native.clock_time(
        calendar, False, _split(config.start), config.clock.mode, config.clock.value)
    day = start_local.to_datetime().date() - dt.timedelta(days=1)
    hours = (1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23)
    if config.options[0] != 0:
        hours = (0,) + hours
    moments = {}
    while True:
        for hour in hours:
            local = CalendarDateTime(day.year, day.month, day.day, hour)
            instant, _ = _ziwei_native.clock_time(
                calendar, True, local, config.clock.mode, config.clock.value)
            moments[instant_datetime(instant)] = instant
        if instant_datetime(instant) >= config.end:
            break
        day += dt.timedelta(days=1)
    for year in range(config.start.year - 1, config.end.year + 1):
        for index, instant in calendar.solar_terms(year):
            if index % 2 == 0:
                moments[instant_datetime(instant)] = instant
    moments[config.start] = _split(config.start)
    # Each moment as a datetime and as the exact instant its chart is drawn at.
    return sorted((m, i) for m, i in moments.items() if config.start <= m < config.end)


def _split(moment):
    from vorlix._native import SplitJulianDate

    return SplitJulianDate.from_datetime(moment)


def chart_facts(context, config, moment, gender):
    """The chart at an instant and what the criteria read of it."""
    import _ziwei_native

    from zwds.model.birth import calendar_for

    calendar = calendar_for(config.clock.zone_minutes)
    local, _ = _ziwei_native.clock_time(calendar, False, moment, config.clock.mode,
                                        config.clock.value)
    chart, _ = context.create_chart_calendar(calendar, moment, local, config.clock.mode,
                                             config.clock.value, gender, list(config.options))
    day = local.to_datetime()
    if config.options[0] == 0 and day.hour == 23:
        day += dt.timedelta(hours=1)
    lunar = calendar.lunar_date(day.year, day.month, day.day)
    return chart, lunar


def holds(context, chart, lunar, criterion):
    kind, star, value, index = criterion.native()
    anchors = chart.anchors()
    if kind == "star_branch":
        return chart.star_position(star) == value
    if kind == "star_palace":
        return chart.star_palace(star) == value
    if kind == "life_branch":
        return anchors[19] == value
    if kind == "body_branch":
        return chart.summary()["body_palace"] == value
    if kind == "bureau":
        return anchors[16] == value
    if kind == "year_transform":
        return chart.has_transform(star, value)
    if kind == "brightness":
        return chart.brightness(star) == value
    if kind == "pillar":
        stem, branch = anchors[2 * index], anchors[2 * index + 1]
        return (6 * stem - 5 * branch + 60) % 60 == value
    if kind == "lunar_month":
        return lunar["month"] == value
    if kind == "lunar_day":
        return lunar["day"] == value
    if kind == "lunar_leap":
        return int(lunar["is_leap"]) == value
    if kind == "lunar_year":
        return lunar["year"] == value
    raise AssertionError(kind)


def criteria_from(context, chart, lunar, rng):
    """One to three criteria that the given chart meets, drawn at random."""
    stars = [s for s in range(context.star_count) if context.star_metadata(s)["is_natal"]
             and chart.star_position(s) >= 0]
    anchors = chart.anchors()
    pool = []
    for _ in range(3):
        star = rng.choice(stars)
        pool.append(Criterion("star_branch", star, chart.star_position(star)))
        pool.append(Criterion("star_palace", star, chart.star_palace(star)))
    for key in ("riyue", "shiyue"):
        star = context.find_star(key)
        if star >= 0:
            pool.append(Criterion("star_branch", star, chart.star_position(star)))
    bright = [s for s in stars if chart.brightness(s) >= 0]
    if bright:
        star = rng.choice(bright)
        pool.append(Criterion("brightness", star, chart.brightness(star)))
    transforms = chart.summary()["transforms"]
    kind = rng.randrange(4)
    star = transforms[names.TRANSFORM_KEYS[kind]]
    if 0 <= star < 65535:
        pool.append(Criterion("year_transform", star, kind))
    pool += [
        Criterion("life_branch", -1, anchors[19]),
        Criterion("body_branch", -1, chart.summary()["body_palace"]),
        Criterion("bureau", -1, anchors[16]),
        Criterion("pillar", -1, (6 * anchors[6] - 5 * anchors[7] + 60) % 60, 3),
        Criterion("pillar", -1, (6 * anchors[2] - 5 * anchors[3] + 60) % 60, 1),
        Criterion("pillar", -1, (6 * anchors[0] - 5 * anchors[1] + 60) % 60, 0),
        Criterion("lunar_year", -1, lunar["year"]),
        Criterion("lunar_day", -1, lunar["day"]),
        Criterion("lunar_month", -1, lunar["month"]),
        Criterion("lunar_leap", -1, int(lunar["is_leap"])),
    ]
    return rng.sample(pool, rng.randint(1, 3))


@pytest.fixture(scope="module", params=CONFIGS, ids=[c.label for c in CONFIGS])
def walked(request):
    """A configuration with the chart of every walk moment for both genders."""
    config = request.param
    context = config.context()
    moments = walk_moments(config)
    charts = {g: [chart_facts(context, config, i, g) for _, i in moments] for g in (0, 1)}
    return config, context, [m for m, _ in moments], charts


@pytest.mark.parametrize("seed", range(6))
def test_search_matches_the_chart_by_chart_walk(walked, seed):
    config, context, moments, charts = walked
    rng = random.Random(seed)
    gender = rng.choice([None, 0, 1])
    genders = (0, 1) if gender is None else (gender,)
    chart, lunar = charts[rng.choice(genders)][rng.randrange(len(moments))]
    criteria = criteria_from(context, chart, lunar, rng)

    found = search(criteria, start=config.start, end=config.end, gender=gender,
                   context=context, clock=config.clock, options=config.options)
    runs = list(found)
    assert found.count() == len(runs) and not found.truncated
    order = [(r.start, names.GENDER_KEYS.index(r.gender)) for r in runs]
    assert order == sorted(order)
    for g in genders:
        mine = [r for r in runs if r.gender == names.GENDER_KEYS[g]]
        starts = [r.start for r in mine]
        for earlier, later in zip(mine, mine[1:]):
            assert earlier.end <= later.start, criteria
        # Every run begins where a chart can change, and every walk moment lies in a run
        # exactly when its chart meets the criteria.
        walk_set = set(moments)
        assert all(s in walk_set for s in starts), criteria
        for moment, (chart, lunar) in zip(moments, charts[g]):
            expected = all(holds(context, chart, lunar, c) for c in criteria)
            i = bisect.bisect_right(starts, moment) - 1
            inside = i >= 0 and mine[i].start <= moment < mine[i].end
            assert inside == expected, (criteria, g, moment)
    assert runs, "the criteria come from a chart of the span"


def test_runs_of_one_chart_are_reported_once_as_the_reverse_lookup_does(default_context):
    """Across a jie inside a double hour the chart of the default profile does not change, so
    the run goes on; the nine-star reverse lookup reports the same first moments."""
    from vorlix._native import CalendarDateTime

    from zwds.model.birth import calendar_for

    start = dt.datetime(1996, 1, 1, 0, 30, tzinfo=CST)
    end = dt.datetime(1996, 7, 1, 0, 30, tzinfo=CST)
    ziwei = default_context.find_star("ziwei")
    for rat_mode in (0, 1):
        options = (rat_mode, 2, 0, 1, 1, 1)
        runs = list(search("ziwei@wu", "zuofu@chen", start=start, end=end, gender="female",
                           options=options))
        targets = [-1] * 9
        targets[2], targets[8] = 4, 6
        matches, _ = default_context.reverse_calendar(
            calendar_for(480), _split(start), _split(end), CalendarDateTime(1996, 1, 1, 0, 30),
            0, 0.0, 1, list(options), targets)
        assert [r.start for r in runs] == [instant_datetime(m[0]) for m in matches]
        assert runs and all(r.chart().native.star_position(ziwei) == 6 for r in runs)


# ------------------------------------------------------------------------------------------
# Criteria from strings


@pytest.mark.parametrize(("text", "expected"), [
    ("ziwei@yin", [("star_branch", "ziwei", 2, 0)]),
    ("tianfu@spouse", [("star_palace", "tianfu", 2, 0)]),
    ("life=zi", [("life_branch", None, 0, 0)]),
    ("body=hai", [("body_branch", None, 11, 0)]),
    ("bureau=wood3", [("bureau", None, 1, 0)]),
    ("ji=taiyang", [("year_transform", "taiyang", 3, 0)]),
    ("taiyang:xian", [("brightness", "taiyang", 6, 0)]),
    ("hour=ren-zi", [("pillar", None, 48, 3)]),
    ("day=甲子", [("pillar", None, 0, 2)]),
    ("pillars=jiazi,*,,gui-hai", [("pillar", None, 0, 0), ("pillar", None, 59, 3)]),
    ("lunar_day=30", [("lunar_day", None, 30, 0)]),
    ("leap=yes", [("lunar_leap", None, 1, 0)]),
    ("lunar_year=1990", [("lunar_year", None, 1990, 0)]),
], ids=lambda v: v if isinstance(v, str) else "")
def test_criteria_from_strings(default_context, text, expected):
    parsed = zwds.search_criteria(text, default_context)
    assert [(c.kind, c.star, c.value, c.index) for c in parsed] == [
        (kind, -1 if key is None else default_context.find_star(key), value, index)
        for kind, key, value, index in expected]


@pytest.mark.parametrize(("text", "message"), [
    ("nosuch@yin", "unknown star 'nosuch' in criterion 'nosuch@yin'"),
    ("ziwei@north", "unknown branch 'north'"),
    ("bureau=wood4", "unknown bureau 'wood4'"),
    ("year=jia-chou", "'jia-chou' is not a pillar such as jia-zi"),
    ("pillars=jiazi,*", "'pillars=jiazi,*' needs four pillars"),
    ("lunar_day=31", "lunar_day must be a whole number 1..30, not '31'"),
    ("ziwei", "cannot read criterion 'ziwei'"),
    ("colour=red", "unknown criterion 'colour=red'"),
], ids=lambda v: v)
def test_unreadable_criteria_are_refused(default_context, text, message):
    with pytest.raises(SearchError, match="^" + message.replace("(", r"\(").replace("*", r"\*")):
        zwds.search_criteria(text, default_context)


# ------------------------------------------------------------------------------------------
# Spans, limits, streaming and charts


def test_limit_truncates_and_count_sees_everything():
    found = search("ziwei@zi", start=2000, end=2001, limit=50)
    runs = list(found)
    assert len(runs) == 50 and found.truncated
    assert found.count() > 50
    assert not search("ziwei@zi", start=2000, end=2001, limit=found.count()).truncated


def test_runs_give_their_charts_and_read_as_data(default_context):
    run = next(iter(search("ziwei@yin", "bureau=wood3", start=1990, end=1990, gender="male")))
    chart = run.chart()
    assert chart.star("ziwei").branch.key == "yin" and chart.bureau.key == "wood3"
    assert chart.native.star_position(default_context.find_star("ziwei")) == 2
    assert chart.birth.instant == run.start and chart.gender.key == "male"
    assert chart.birth.local_time == run.start_local
    data = run.as_dict()
    assert data["gender"] == "male" and data["hour"] == run.pillars[3].split("-")[1]
    assert dt.datetime.fromisoformat(data["start"]) == run.start
    assert run.start_local == run.start.astimezone(CST).replace(tzinfo=None)


def test_runs_are_views_of_packed_records_that_the_collector_can_free():
    import copy
    import gc
    import weakref

    from zwds import _core
    from zwds.search import Run

    class Holder:  # a source that refers back to its runs: a cycle only the collector breaks
        pass

    holder = Holder()
    runs = _core.views_of_batch(Run, bytes(200), 100, holder)
    holder.runs = runs
    assert [run._at for run in runs] == [0, 100] and runs[1]._source is holder
    with pytest.raises(AttributeError):
        runs[0].gender = "male"
    alive = weakref.ref(holder)
    del holder, runs
    gc.collect()
    assert alive() is None
    for args, error in [((Run, bytes(150), 100, None), ValueError),
                        ((int, bytes(100), 100, None), TypeError),
                        ((Run, bytes(100), 0, None), ValueError)]:
        with pytest.raises(error):
            _core.views_of_batch(*args)
    with pytest.raises(ValueError):
        Run(bytes(100), 101)
    # A search's runs hold nothing that leads back to them: the collector need not track them.
    run = next(iter(search("ziwei@zi", start=2000, end=2000, limit=1)))
    assert not gc.is_tracked(run) and run.chart().star("ziwei").branch.key == "zi"
    assert copy.copy(run) == run and copy.copy(run).start == run.start


def test_progress_reaches_the_end():
    seen = []
    list(search("life=zi", "lu=taiyang", start=1950, end=1960, progress=seen.append))
    assert seen and seen[-1] == 1.0 and seen == sorted(seen)


def test_pillars_find_each_moment_with_those_pillars():
    runs = list(search("pillars=geng-wu,xin-si,ren-wu,ding-wei", gender="female"))
    # The sample birth of the README (1990-05-17 14:30 China Standard Time) is one of them.
    assert dt.datetime(1990, 5, 17, 13) in [r.start_local for r in runs]
    assert all(r.pillars == ("geng-wu", "xin-si", "ren-wu", "ding-wei") for r in runs)


@pytest.mark.parametrize(("kwargs", "message"), [
    ({"start": 2000, "end": 1999}, "the search's end must come after its start"),
    ({"start": 1600}, r"year 1600 is outside the search span \(the years 1601 to 2399, births "
     r"from 1601-01-02 00:00 to 2399-12-31 00:00 UTC\)$"),
    ({"start": "1601-01-01T12:00+08:00"}, r"the search's start 1601-01-01T12:00:00\+08:00 is "
     r"outside the search span \(the years 1601 to 2399, births from 1601-01-02 00:00 to "
     r"2399-12-31 00:00 UTC\)$"),
    ({"end": "2399-12-31T12:00+00:00"}, r"the search's end 2399-12-31T12:00:00\+00:00 is "
     r"outside the search span \(the years 1601 to 2399, births"),
    ({"gender": "other"}, "gender must be male, female, 0, 1 or None for both"),
    ({"limit": -1}, "limit must be a whole number >= 0 or None"),
    ({"options": (0, 2, 0)}, "options: six birth options required"),
    ({"start": "yesterday"}, "cannot read time 'yesterday'"),
    ({"clock": Clock.mean_solar(200.0)}, "clock: mode 0, 1 or 2"),
], ids=lambda v: v if isinstance(v, str) else "")
def test_bad_requests_are_refused(kwargs, message):
    with pytest.raises(SearchError, match="^" + message):
        search("ziwei@zi", **kwargs)


def test_ctrl_c_stops_a_running_search_within_a_second(tmp_path):
    """A count over the whole calendar with a criterion nothing meets, on apparent solar time
    (whose calendar facts the process makes itself, with no cache folder), takes long enough to
    be interrupted; SIGINT ends it with KeyboardInterrupt."""
    code, out, seconds = interrupted(
        tmp_path,
        "import zwds\n"
        "from zwds.search import Clock\n"
        "found = zwds.search('ziwei@zi', 'ziwei@wu', start=1602, end=2398,\n"
        "                    clock=Clock.apparent_solar(101.25))\n",
        "found.count()\n")
    assert (code, out) == (3, "interrupted") and seconds < 1.0


def test_one_search_iterator_refuses_a_second_thread_while_it_takes_a_batch():
    """The first thread's next() waits in the batches' generator (here in the progress call);
    a second thread's next() meanwhile gets the ValueError a generator gives, and the first
    goes on to the end with every run."""
    entered, release = threading.Event(), threading.Event()

    def progress(_share):
        if not entered.is_set():
            entered.set()
            release.wait(10)

    found = search("ziwei@yin", start=1950, end=1952, progress=progress)
    expected = len(list(search("ziwei@yin", start=1950, end=1952)))
    it = iter(found)
    taken = []
    first = threading.Thread(target=lambda: taken.extend(it))
    first.start()
    assert entered.wait(10)
    with pytest.raises(ValueError, match="^iterator already executing"):
        next(it)
    release.set()
    first.join(10)
    assert len(taken) == expected and taken == sorted(taken, key=lambda r: r.start)


def test_two_threads_pulling_one_search_iterator_do_not_crash(tmp_path):
    """Two threads call next() on one iterator as fast as they can: each run is handed out
    once, a clash is a ValueError, and the process ends normally."""
    script = tmp_path / "pull.py"
    script.write_text(
        "import threading, zwds\n"
        "it = iter(zwds.search('ziwei@yin', start=1950, end=1980))\n"
        "taken, clashes = [], []\n"
        "def pull():\n"
        "    while True:\n"
        "        try:\n"
        "            taken.append(next(it))\n"
        "        except ValueError:\n"
        "            clashes.append(1)\n"
        "        except StopIteration:\n"
        "            return\n"
        "threads = [threading.Thread(target=pull) for _ in range(2)]\n"
        "for t in threads: t.start()\n"
        "for t in threads: t.join()\n"
        "expected = zwds.search('ziwei@yin', start=1950, end=1980).count()\n"
        "print(len(taken) == expected == len(set(taken)))\n"
    )
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                          timeout=120)
    assert (done.returncode, done.stdout.strip(), done.stderr) == (0, "True", "")


def test_the_calendars_of_many_solar_clocks_are_kept_only_for_the_last_few():
    """Every longitude is a clock with calendar facts of its own (megabytes over the default
    years): a process keeps those of the CALENDARS_KEPT clocks searched last."""
    import importlib

    module = importlib.import_module("zwds.search")
    clocks = [Clock.mean_solar(100.0 + i / 4) for i in range(module.CALENDARS_KEPT + 3)]
    for clock in clocks:
        search("ziwei@zi", start=2000, end=2000, clock=clock, limit=1).runs()
    kept = [(key[1], key[2]) for key in module._search_calendars]
    assert len(kept) == module.CALENDARS_KEPT
    assert kept == [(c.mode, c.value) for c in clocks[-module.CALENDARS_KEPT:]]
    search("ziwei@zi", start=2000, end=2000, clock=clocks[-module.CALENDARS_KEPT], limit=1).runs()
    assert list(module._search_calendars)[-1][2] == clocks[-module.CALENDARS_KEPT].value
