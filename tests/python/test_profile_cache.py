"""The compiled profile cache as zwds uses it: the default catalog is read from the cache
folder once it has been written, and the cache never changes what a profile gives."""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import _ziwei_native
import zwds._core as core
from conftest import SMALL_PROFILE, sample_facts


@pytest.fixture()
def chart_of(birth_moment):
    """Every star's branch and brightness in a sample chart of a catalog's plain context."""

    def chart(catalog) -> list:
        context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
        drawn = context.create_chart(sample_facts(), *birth_moment, 1)
        return [(drawn.star_position(star), drawn.brightness(star))
                for star in range(context.star_count)]

    return chart


@pytest.fixture()
def profile_copy(tmp_path) -> pathlib.Path:
    shutil.copytree(SMALL_PROFILE.parent, tmp_path / "profile")
    return tmp_path / "profile" / "profile.toml"


def test_written_once_then_read_with_the_same_charts(profile_copy, tmp_path, chart_of):
    cache = tmp_path / "cache"
    plain = _ziwei_native.NativeZiweiDataCatalog(str(profile_copy))
    first, outcome = core.load_catalog_cached(str(profile_copy), str(cache))
    assert outcome == "written"
    entry = pathlib.Path(core.profile_cache_entry(str(profile_copy), str(cache)))
    assert entry.parent == cache and entry.is_file()
    second, outcome = core.load_catalog_cached(str(profile_copy), str(cache))
    assert outcome == "hit"
    assert isinstance(second, _ziwei_native.NativeZiweiDataCatalog)
    assert chart_of(second) == chart_of(first) == chart_of(plain)
    second.reload()  # reads the TOML files again
    assert chart_of(second) == chart_of(plain)


@pytest.mark.parametrize("damage", [b"", b"ZWDSPROF", None], ids=["empty", "header only", "flipped"])
def test_a_damaged_entry_is_rewritten(profile_copy, tmp_path, damage, chart_of):
    cache = tmp_path / "cache"
    core.load_catalog_cached(str(profile_copy), str(cache))
    entry = pathlib.Path(core.profile_cache_entry(str(profile_copy), str(cache)))
    whole = entry.read_bytes()
    entry.write_bytes(damage if damage is not None else whole[:-1] + bytes([whole[-1] ^ 1]))
    catalog, outcome = core.load_catalog_cached(str(profile_copy), str(cache))
    assert outcome == "written"
    assert entry.read_bytes() == whole
    assert chart_of(catalog) == chart_of(_ziwei_native.NativeZiweiDataCatalog(str(profile_copy)))


@pytest.mark.parametrize("path", ["missing.toml", str(SMALL_PROFILE.parent)], ids=["absent", "a folder"])
def test_errors_are_those_of_the_plain_load(tmp_path, path):
    with pytest.raises(Exception) as plain:
        _ziwei_native.NativeZiweiDataCatalog(path)
    with pytest.raises(type(plain.value)) as cached:
        core.load_catalog_cached(path, str(tmp_path / "cache"))
    assert str(cached.value) == str(plain.value)
    assert not (tmp_path / "cache").exists() or not any((tmp_path / "cache").iterdir())


def test_zwds_keeps_the_default_profile_in_the_xdg_cache_folder(tmp_path):
    env = dict(os.environ, XDG_CACHE_HOME=str(tmp_path))
    script = ("import zwds, zwds._core as c; zwds.default_catalog(); "
              "print(c.load_catalog_cached(str(zwds.default_profile_path()), "
              "str(zwds.model.profile.cache_dir()))[1])")
    runs = [subprocess.run([sys.executable, "-c", script], env=env, capture_output=True,
                           text=True, check=True).stdout.strip() for _ in range(2)]
    assert runs == ["hit", "hit"], "the first default_catalog() wrote the entry"
    assert len(list((tmp_path / "vorlix-ziwei").iterdir())) == 1


def run_chart_command(xdg: pathlib.Path, umask: int | None = None) -> subprocess.CompletedProcess:
    """`zwds chart` as a user runs it, with its cache folder under `xdg`, in time."""
    command = [sys.executable, "-m", "zwds", "chart", "1990-05-17T14:30+08:00", "--gender",
               "female", "--format", "json"]
    if umask is not None:
        command = ["sh", "-c", f'umask {umask:03o} && exec "$@"', "sh", *command]
    return subprocess.run(command, env=dict(os.environ, XDG_CACHE_HOME=str(xdg)),
                          capture_output=True, text=True, timeout=60)


def default_entry(folder: pathlib.Path) -> pathlib.Path:
    import zwds

    return pathlib.Path(core.profile_cache_entry(str(zwds.default_profile_path()), str(folder)))


@pytest.mark.parametrize("plant", ["fifo", "link to /dev/zero", "folder"])
def test_what_is_not_a_plain_file_at_an_entry_is_never_read(tmp_path, plant):
    """A named pipe at an entry's name once held up every start, a link to /dev/zero grew
    memory without bound: neither is read, the command runs, and a plain entry replaces it."""
    folder = tmp_path / "vorlix-ziwei"
    folder.mkdir(mode=0o700)
    entry = default_entry(folder)
    if plant == "fifo":
        os.mkfifo(entry)
    elif plant == "folder":
        entry.mkdir()
    else:
        entry.symlink_to("/dev/zero")
    done = run_chart_command(tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
    if plant != "folder":
        assert entry.is_file() and not entry.is_symlink(), "a plain entry took its place"
        assert run_chart_command(tmp_path).returncode == 0


def owned_by_another(folder: pathlib.Path) -> None:
    if os.geteuid() != 0:
        pytest.skip("giving a folder to another user needs root")
    os.chown(folder, 65534, 65534)


@pytest.mark.parametrize(("spoil", "why"), [
    (lambda folder: folder.chmod(0o777), "can be written by others (mode 777)"),
    (lambda folder: folder.chmod(0o770), "can be written by others (mode 770)"),
    (owned_by_another, "belongs to another user"),
], ids=["mode 777", "group writes", "another owner"])
def test_a_folder_that_is_not_the_users_alone_is_not_used(tmp_path, spoil, why):
    """Nothing is read from such a folder or stored in it: the command works from the
    profile's files and says so once on standard error."""
    folder = tmp_path / "vorlix-ziwei"
    folder.mkdir(mode=0o700)
    spoil(folder)
    done = run_chart_command(tmp_path)
    assert done.returncode == 0 and '"bureau"' in done.stdout
    assert done.stderr.splitlines() == [
        f"zwds: warning: cache folder '{folder}' {why}: working without the cache; remove the "
        "folder, or make it yours with mode 700"]
    assert not any(folder.iterdir())


def test_the_folder_is_made_for_the_user_alone(tmp_path):
    """Under umask 000 the folder (and the parents it needs) still gets mode 700."""
    assert run_chart_command(tmp_path / "xdg", umask=0).returncode == 0
    for path in (tmp_path / "xdg", tmp_path / "xdg" / "vorlix-ziwei"):
        assert path.stat().st_mode & 0o777 == 0o700, path
