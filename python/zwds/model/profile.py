"""The default profile shipped inside this package, its catalog and composed contexts."""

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
_PROFILE_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.realpath(__file__))),
                            "profiles", "default")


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
    path = _default_profile_file()
    folder = _cache_folder()
    if folder is None:
        return _ziwei_native.NativeZiweiDataCatalog(path)
    from .. import _core

    catalog, outcome = _core.load_catalog_cached(path, folder)
    note_cache_outcome(outcome, folder)
    return catalog


@functools.cache
def _plain_context() -> _ziwei_native.NativeZiweiContext:
    return _compose({}, [])


def _compose(selection: dict, modules: list) -> _ziwei_native.NativeZiweiContext:
    context = _ziwei_native.NativeZiweiContext(
        default_catalog()._core_context_capsule(), selection, modules
    )
    _recipes[context] = (selection, modules, None)
    return context


# How each context made here was composed (engine selection, engine modules, profile path or
# None for the default profile), so that a chart can be drawn again in another process.
_recipes: weakref.WeakKeyDictionary = weakref.WeakKeyDictionary()


def context_recipe(context: Any) -> tuple[dict, list, str | None] | None:
    """How `context` was composed, or None for a context not composed by zwds."""
    return _recipes.get(context)


_again: dict[bytes, Any] = {}


def context_again(selection: dict, modules: list, profile_path: str | None) -> Any:
    """The context of a recipe, composed once per process for each of the last 32 recipes
    (charts unpickled by the thousand share it)."""
    import pickle

    key = pickle.dumps((selection, modules, profile_path))
    found = _again.get(key)
    if found is None:
        if not modules and profile_path is None:
            found = default_context(selection)
        else:
            found = compose_context(selection, modules, profile_path)
        while len(_again) >= 32:
            del _again[next(iter(_again))]
        _again[key] = found
    return found


@functools.cache
def catalog_at(path: str) -> _ziwei_native.NativeZiweiDataCatalog:
    """The catalog of the profile whose main file is at `path`, loaded once per process."""
    return _ziwei_native.NativeZiweiDataCatalog(path)


def compose_context(selection: dict, modules: list, profile_path: str | None = None
                    ) -> _ziwei_native.NativeZiweiContext:
    """A context of a profile (the default one when `profile_path` is None) with a selection in
    the engine's form and rule modules in the engine's form."""
    catalog = default_catalog() if profile_path is None else catalog_at(profile_path)
    context = _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), selection,
                                               modules)
    _recipes[context] = (selection, modules, profile_path)
    return context


def default_context(
    selection: Mapping[str, Any] | None = None, modules: Iterable[dict] = ()
) -> _ziwei_native.NativeZiweiContext:
    """A context composed from the default profile's cached catalog.

    `selection` chooses options by rule component (e.g. {"placement": {"tiankui": "option2"}});
    `modules` are user rule modules. The context without either is composed once and shared:
    contexts never change.
    """
    modules = list(modules)
    if not selection and not modules:
        return _plain_context()
    return _compose(dict(selection or {}), modules)
