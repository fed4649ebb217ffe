"""The default profile shipped inside this package, its catalog and composed contexts."""

from __future__ import annotations

import functools
import pathlib
import tomllib
from collections.abc import Iterable, Mapping
from typing import Any

import _ziwei_native

_PROFILE_DIR = pathlib.Path(__file__).resolve().parent / "profiles" / "default"


def default_profile_path() -> pathlib.Path:
    """Path of the default profile's main file (the traditional school), installed with zwds."""
    path = _PROFILE_DIR / "profile.toml"
    if not path.is_file():
        raise FileNotFoundError(f"default profile missing from the installed package: '{path}'")
    return path


@functools.cache
def star_names() -> dict[str, str]:
    """Chinese name of every star of the default profile, by star key (from its stars.toml)."""
    with open(default_profile_path().with_name("stars.toml"), "rb") as file:
        table = tomllib.load(file)
    stars = [*table.get("natal_stars", ()), *table.get("flow_stars", ())]
    return {star["key"]: star.get("name", star["key"]) for star in stars}


@functools.cache
def default_catalog() -> _ziwei_native.NativeZiweiDataCatalog:
    """The default profile loaded once per process (loading parses six TOML files)."""
    return _ziwei_native.NativeZiweiDataCatalog(str(default_profile_path()))


@functools.cache
def _plain_context() -> _ziwei_native.NativeZiweiContext:
    return _compose({}, [])


def _compose(selection: dict, modules: list) -> _ziwei_native.NativeZiweiContext:
    return _ziwei_native.NativeZiweiContext(
        default_catalog()._core_context_capsule(), selection, modules
    )


@functools.cache
def catalog_at(path: str) -> _ziwei_native.NativeZiweiDataCatalog:
    """The catalog of the profile whose main file is at `path`, loaded once per process."""
    return _ziwei_native.NativeZiweiDataCatalog(path)


def compose_context(selection: dict, modules: list, profile_path: str | None = None
                    ) -> _ziwei_native.NativeZiweiContext:
    """A context of a profile (the default one when `profile_path` is None) with a selection in
    the engine's form and rule modules in the engine's form."""
    catalog = default_catalog() if profile_path is None else catalog_at(profile_path)
    return _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), selection, modules)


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
