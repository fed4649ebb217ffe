"""Shared fixtures: profile paths, catalogs, contexts and birth facts."""

from __future__ import annotations

import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DATA = ROOT / "tests" / "data"
SMALL_PROFILE = DATA / "profiles" / "small" / "profile.toml"
MINIMAL_PROFILE = DATA / "profiles" / "minimal" / "profile.toml"
FACTS_PROFILE = DATA / "profiles" / "facts" / "profile.toml"
DEFAULT_PROFILE = ROOT / "profiles" / "default" / "profile.toml"


def pack(stem: int, branch: int) -> int:
    """A pillar packed as 16 * stem + branch."""
    return 16 * stem + branch


# Lunar year ding-chou, month 5, day 17, mao hour: bureau metal4, ziwei on mao, life palace on
# mao, body palace on you. Month bing-wu, day jia-zi, hour ding-mao.
SAMPLE_PILLARS = [pack(3, 1), pack(2, 6), pack(0, 0), pack(3, 3)]


def sample_facts(**changes) -> dict:
    facts = {
        "lunar_year": 1997,
        "lunar_month": 5,
        "lunar_day": 17,
        "lunar_is_leap": False,
        "lunar_month_name": 0,
        "effective_lunar_year": 1997,
        "effective_lunar_month": 5,
        "solar_day_from_previous_jie": 12,
        "solar_pillars": list(SAMPLE_PILLARS),
        "lunar_pillars": list(SAMPLE_PILLARS),
    }
    facts.update(changes)
    return facts


def ticks_during(call) -> tuple[int, float]:
    """Runs `call` while another thread ticks every half millisecond; returns the ticks taken
    meanwhile and the seconds `call` took. With the interpreter lock held throughout the call,
    the other thread would not tick at all."""
    import threading
    import time

    ticks = []
    running = True

    def tick():
        while running:
            ticks.append(1)
            time.sleep(0.0005)

    worker = threading.Thread(target=tick)
    worker.start()
    try:
        time.sleep(0.01)
        before = len(ticks)
        begin = time.monotonic()
        call()
        return len(ticks) - before, time.monotonic() - begin
    finally:
        running = False
        worker.join()


def interrupted(tmp_path: pathlib.Path, setup: str, work: str, wait: float = 0.3,
                bound: float = 10.0) -> tuple[int, str, float]:
    """Runs `setup` then `work` (Python lines) in a process of their own without the cache
    folder, sends SIGINT once the setup is done and `wait` seconds have passed, and returns
    the exit code (3 when the work ended with KeyboardInterrupt), the output and the seconds
    from the signal to the end of the process."""
    import os
    import signal
    import subprocess
    import sys
    import textwrap
    import time

    script = tmp_path / "interrupted.py"
    script.write_text(
        "import sys\n" + textwrap.dedent(setup) + "print('ready', flush=True)\ntry:\n" +
        textwrap.indent(textwrap.dedent(work), "    ") +
        "except KeyboardInterrupt:\n    print('interrupted', flush=True)\n    sys.exit(3)\n")
    process = subprocess.Popen([sys.executable, str(script)], stdout=subprocess.PIPE, text=True,
                               env=dict(os.environ, ZWDS_NO_CACHE="1"))
    assert process.stdout.readline().strip() == "ready"
    time.sleep(wait)
    process.send_signal(signal.SIGINT)
    sent = time.monotonic()
    out, _ = process.communicate(timeout=bound)
    return process.returncode, out.strip(), time.monotonic() - sent


@pytest.fixture(autouse=True, scope="session")
def _private_profile_cache(tmp_path_factory):
    """Keeps the compiled profile cache of the tests, and of the commands they start, out of
    the user's cache folder."""
    patch = pytest.MonkeyPatch()
    patch.setenv("XDG_CACHE_HOME", str(tmp_path_factory.mktemp("xdg-cache")))
    yield
    patch.undo()


@pytest.fixture(scope="session")
def native():
    import _ziwei_native

    return _ziwei_native


@pytest.fixture(scope="session")
def vorlix_native():
    import vorlix._native

    return vorlix._native


@pytest.fixture()
def small_catalog(native):
    return native.NativeZiweiDataCatalog(str(SMALL_PROFILE))


@pytest.fixture()
def small_context(native, small_catalog):
    return native.NativeZiweiContext(small_catalog._core_context_capsule(), {}, [])


@pytest.fixture(scope="session")
def default_context(native):
    catalog = native.NativeZiweiDataCatalog(str(DEFAULT_PROFILE))
    return native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])


@pytest.fixture()
def birth_moment(vorlix_native):
    """The instant and local time passed with explicit facts (not read by natal charts)."""
    return (
        vorlix_native.SplitJulianDate(2450617.5, 0.25),
        vorlix_native.CalendarDateTime(1997, 6, 21, 6, 0, 0.0),
    )


@pytest.fixture()
def make_chart(small_context, birth_moment):
    def make(context=None, facts=None, gender=0, **options):
        instant, local = birth_moment
        return (context or small_context).create_chart(
            facts or sample_facts(), instant, local, gender, **options
        )

    return make


@pytest.fixture(scope="session")
def calendar():
    """One calendar in China Standard Time, warmed by every test that uses it."""
    import vorlix

    return vorlix.ChineseCalendar()


@pytest.fixture(scope="session")
def facts_context(native):
    catalog = native.NativeZiweiDataCatalog(str(FACTS_PROFILE))
    return native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])


@pytest.fixture(scope="session")
def server(tmp_path_factory, _private_profile_cache):
    """The base URL of one `zwds serve` process on a loopback port for the session, with a
    data folder of its own (the server's log is beside it as server-PORT.log)."""
    from serving import running_server

    with running_server(tmp_path_factory.mktemp("serve") / "data") as url:
        yield url


@pytest.fixture(scope="session")
def web_server(tmp_path_factory, _private_profile_cache):
    """A `zwds serve` process of its own for the page's tests (its saved charts apart from
    the API tests' ones)."""
    from serving import running_server

    with running_server(tmp_path_factory.mktemp("web") / "data") as url:
        yield url


@pytest.fixture(scope="session")
def downloads(tmp_path_factory):
    """The folder the browser saves downloaded files in."""
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="session")
def chromium(downloads):
    """One headless Chromium (Selenium, Debian's chromedriver) for the page's tests."""
    from browser import start_browser

    driver = start_browser(downloads)
    yield driver
    driver.quit()


@pytest.fixture()
def page(chromium):
    """The browser at the desktop size, with an empty tab state."""
    from browser import DESKTOP

    chromium.set_window_size(*DESKTOP)
    chromium.get("about:blank")
    return chromium


def pytest_terminal_summary(terminalreporter):
    import sys

    taken = getattr(sys.modules.get("browser"), "TAKEN", None)
    if taken:
        terminalreporter.write_line(f"screenshots of the page ({len(taken)}): {taken[0].parent}")
