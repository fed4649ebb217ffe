"""The profiles of the schools shipped inside this package, their catalogs and composed
contexts; the default school's profile is the default profile."""

from __future__ import annotations

import functools
import os
import weakref
from collections.abc import Iterable, Mapping

import _ziwei_native

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

    import pathlib

# Paths are plain strings here: pathlib and tomllib are imported only where a caller asks for
# them, so that a command's start does not pay for them.
# The profiles are installed at the package's top, beside this folder.
_PROFILES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                             "profiles")
_PROFILE_DIR = os.path.join(_PROFILES_DIR, "default")

# The schools whose profiles ship with the package, the default first; each profile is in the
# folder named after its school.
SCHOOLS = ("default", "zhongzhou")
DEFAULT_SCHOOL = "default"


def schools() -> tuple[str, ...]:
    """The schools a chart can be drawn by, the default first: "default" (the traditional
    school) and "zhongzhou" (the Zhongzhou school, 中州派). Pass one as `school=` to
    `zwds.chart`.

        >>> zwds.schools()
        ('default', 'zhongzhou')
    """
    return SCHOOLS


def check_school(school: object) -> str:
    """The school's name, checked; ValueError naming the schools for anything else."""
    if isinstance(school, str) and school in SCHOOLS:
        return school
    raise ValueError(f"unknown school {school!r} (expected {', '.join(SCHOOLS)})")


def school_profile_path(school: str) -> str:
    """Path of a school's main profile file, installed with zwds (the school checked)."""
    if check_school(school) == DEFAULT_SCHOOL:
        return _default_profile_file()
    path = os.path.join(_PROFILES_DIR, school, "profile.toml")
    if not os.path.isfile(path):
        raise FileNotFoundError(f"profile of the school '{school}' missing from the installed "
                                f"package: '{path}'")
    return path


def _default_profile_file() -> str:
    path = os.path.join(_PROFILE_DIR, "profile.toml")
    if not os.path.isfile(path):
        raise FileNotFoundError(f"default profile missing from the installed package: '{path}'")
    return path


def default_profile_path() -> pathlib.Path:
    """Path of the default profile's main file (the traditional school), installed with zwds."""
    import pathlib

    return pathlib.Path(_default_profile_file())


@functools.cache
def star_names() -> dict[str, str]:
    """Chinese name of every star of the default profile, by star key (from its stars.toml)."""
    import tomllib

    with open(os.path.join(_PROFILE_DIR, "stars.toml"), "rb") as file:
        table = tomllib.load(file)
    stars = [*table.get("natal_stars", ()), *table.get("flow_stars", ())]
    return {star["key"]: star.get("name", star["key"]) for star in stars}


def cache_dir() -> pathlib.Path | None:
    """Folder of zwds's caches (the compiled profiles and the search calendar):
    $XDG_CACHE_HOME/vorlix-ziwei, else ~/.cache/vorlix-ziwei; None when ZWDS_NO_CACHE is set to
    anything but "" or "0", or when neither folder can be found (nothing is then cached). It is
    made with mode 700, and used only while it is the user's alone (CacheWarning otherwise)."""
    import pathlib

    folder = _cache_folder()
    return None if folder is None else pathlib.Path(folder)


def _cache_folder() -> str | None:
    if os.environ.get("ZWDS_NO_CACHE", "") not in ("", "0"):
        return None
    base = os.environ.get("XDG_CACHE_HOME", "")
    if os.path.isabs(base):
        return os.path.join(base, "vorlix-ziwei")
    home = os.path.expanduser("~")
    if home.startswith("~"):  # no home directory to be found
        return None
    return os.path.join(home, ".cache", "vorlix-ziwei")


class CacheWarning(UserWarning):
    """The cache folder is not the user's alone (another user owns it, or its group or others
    may write to it): zwds works without it, and says so once per process."""


_untrusted_noted = False


def note_cache_outcome(outcome: str, folder: str) -> None:
    """Says once per process, as a CacheWarning, that a cache folder was not used because it is
    not the user's alone."""
    global _untrusted_noted
    if outcome != "untrusted" or _untrusted_noted:
        return
    _untrusted_noted = True
    try:
        status = os.stat(folder)
        why = ("belongs to another user" if status.st_uid != os.geteuid() else
               f"can be written by others (mode {status.st_mode & 0o777:03o})")
    except OSError:
        why = "cannot be judged"
    import warnings

    warnings.warn(CacheWarning(
        f"cache folder '{folder}' {why}: working without the cache; remove the folder, or "
        "make it yours with mode 700"), stacklevel=3)


@functools.cache
def default_catalog() -> _ziwei_native.NativeZiweiDataCatalog:
    """The default profile loaded once per process.

    The first load parses its six TOML files and keeps the result in the compiled profile cache
    (`cache_dir()`); later processes read it from there as long as the files are unchanged.

    >>> default_catalog().generation > 0
    True
    """
    return _cached_catalog(_default_profile_file())


@functools.cache
def school_catalog(school: str) -> _ziwei_native.NativeZiweiDataCatalog:
    """The catalog of a school's profile, loaded once per process (through the compiled profile
    cache as `default_catalog` is)."""
    if check_school(school) == DEFAULT_SCHOOL:
        return default_catalog()
    return _cached_catalog(school_profile_path(school))


def _cached_catalog(path: str) -> _ziwei_native.NativeZiweiDataCatalog:
    """The catalog of a profile, read through the compiled profile cache when there is one."""
    folder = _cache_folder()
    if folder is None:
        return _ziwei_native.NativeZiweiDataCatalog(path)
    from .. import _core

    catalog, outcome = _core.load_catalog_cached(path, folder)
    note_cache_outcome(outcome, folder)
    return catalog


# The school each context composed here was drawn from; a context of any other profile has none.
_context_schools: weakref.WeakKeyDictionary = weakref.WeakKeyDictionary()


def school_of(context: Any) -> str | None:
    """The school whose profile a context was composed from; None for a context of another
    profile (one given by its path) or one composed elsewhere."""
    return _context_schools.get(context)


@functools.cache
def _plain_context(school: str) -> _ziwei_native.NativeZiweiContext:
    return _compose({}, [], school)


def _compose(selection: dict, modules: list, school: str = DEFAULT_SCHOOL
             ) -> _ziwei_native.NativeZiweiContext:
    context = _ziwei_native.NativeZiweiContext(
        school_catalog(school)._core_context_capsule(), selection, modules
    )
    _context_schools[context] = school
    _recipes[context] = (selection, modules, None, school)
    return context


# How each context made here was composed (engine selection, engine modules, profile path or
# None for a school's profile, school), so that a chart can be drawn again in another process.
_recipes: weakref.WeakKeyDictionary = weakref.WeakKeyDictionary()


def context_recipe(context: Any) -> tuple[dict, list, str | None, str] | None:
    """How `context` was composed, or None for a context not composed by zwds."""
    return _recipes.get(context)


_again: dict[bytes, Any] = {}


def context_again(selection: dict, modules: list, profile_path: str | None,
                  school: str = DEFAULT_SCHOOL) -> Any:
    """The context of a recipe, composed once per process for each of the last 32 recipes
    (charts unpickled by the thousand share it)."""
    import pickle

    key = pickle.dumps((selection, modules, profile_path, school))
    found = _again.get(key)
    if found is None:
        if not modules and profile_path is None:
            found = default_context(selection, school=school)
        else:
            found = compose_context(selection, modules, profile_path, school)
        while len(_again) >= 32:
            del _again[next(iter(_again))]
        _again[key] = found
    return found


@functools.cache
def catalog_at(path: str) -> _ziwei_native.NativeZiweiDataCatalog:
    """The catalog of the profile whose main file is at `path`, loaded once per process."""
    return _ziwei_native.NativeZiweiDataCatalog(path)


def compose_context(selection: dict, modules: list, profile_path: str | None = None,
                    school: str = DEFAULT_SCHOOL) -> _ziwei_native.NativeZiweiContext:
    """A context of a profile (the school's when `profile_path` is None) with a selection in
    the engine's form and rule modules in the engine's form."""
    if profile_path is None:
        return _compose(selection, modules, school)
    catalog = catalog_at(profile_path)
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), selection,
                                               modules)
    _recipes[context] = (selection, modules, profile_path, DEFAULT_SCHOOL)
    return context


def default_context(
    selection: Mapping[str, Any] | None = None, modules: Iterable[dict] = (),
    school: str = DEFAULT_SCHOOL,
) -> _ziwei_native.NativeZiweiContext:
    """A context composed from the cached catalog of the default profile (of `school`'s).

    `selection` chooses options by rule component (e.g. {"placement": {"tiankui": "option2"}});
    `modules` are user rule modules. The context without either is composed once and shared:
    contexts never change.
    """
    school = check_school(school)
    modules = list(modules)
    if not selection and not modules:
        return _plain_context(school)
    return _compose(dict(selection or {}), modules, school)
