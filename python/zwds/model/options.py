"""Rule options of the default profile by name: what there is, and selections checked against it.

A selection names options per rule component, in the shapes people write:

    {"sihua": "option2"}                      # every stem that has an option2 takes it
    {"placement": {"tiankui": "option2"}}     # one star
    {"placement": "option3", "longevity": "option2"}
    {"patterns": {"ri_zhao_lei_men": "option2"}}   # one pattern's variant

Unknown components, stars, stems and options are refused with a ValueError that lists the
valid choices; the engine then composes a context from the checked selection.
"""

from __future__ import annotations

import functools
import threading
from collections import OrderedDict
from collections.abc import Iterable, Mapping

from . import arguments, names
from .record import Record, _set
from .profile import (
    DEFAULT_SCHOOL, check_school, compose_context, default_context, default_profile_path,
    school_profile_path,
)

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any, Union

    Selection = Mapping[str, Union[str, Mapping[str, str]]]


def __getattr__(name: str) -> object:
    # `Selection`, an option selection: component -> option, or component -> {star or stem ->
    # option}. Made on first read, so that the command's start does not import typing.
    if name == "Selection":
        from typing import Union

        value = globals()[name] = Mapping[str, Union[str, Mapping[str, str]]]
        return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


COMPONENTS = ("placement", "brightness", "sihua", "masters", "longevity", "patterns")
# The twelve life stages: placed by the "longevity" component, not by "placement".
LIFE_STAGES = ("changsheng", "muyu", "guandai", "linguan", "diwang", "shuai", "bing", "si",
               "mu", "jue", "tai", "yang")
_STEMS = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")


class OptionInfo(Record):
    """One option of one rule component: its name, a one-line description, and the stars or
    stems that have it with a description of each."""

    __slots__ = ("component", "name", "description", "keys", "details")

    component: str
    name: str
    description: str
    keys: tuple[str, ...]
    details: Mapping[str, str]

    def __init__(
        self,
        component: str,
        name: str,
        description: str,
        keys: tuple[str, ...],
        details: Mapping[str, str],
    ) -> None:
        _set(self, "component", component)
        _set(self, "name", name)
        _set(self, "description", description)
        _set(self, "keys", keys)
        _set(self, "details", details)


def _load(path) -> dict:
    import tomllib  # read only when options are listed or checked, never at start

    with open(path, "rb") as file:
        return tomllib.load(file)


def _index(profile_path: str | None = None) -> dict[str, dict[str, dict[str, str]]]:
    """component -> entry (star, stem or "*") -> option -> description, from a profile (the
    default profile when None)."""
    return _profile_index(str(default_profile_path() if profile_path is None else profile_path))


@functools.cache
def _profile_index(path: str) -> dict[str, dict[str, dict[str, str]]]:
    import pathlib
    import re
    import tomllib

    comment = re.compile(r"^# \S+ (\S+), (\S+): (.*)$", re.M)
    main = pathlib.Path(path)
    profile = _load(main)
    folder = main.parent
    index: dict[str, dict[str, dict[str, str]]] = {c: {} for c in COMPONENTS}
    if "placement_rules" in profile:
        text = (folder / profile["placement_rules"]).read_text(encoding="utf-8")
        described = {(m[1], m[2]): m[3] for m in comment.finditer(text)}
        for rule in tomllib.loads(text).get("placements", ()):
            star, option = rule["star"], rule["option"]
            component = "longevity" if star in LIFE_STAGES else "placement"
            index[component].setdefault(star, {})[option] = described.get((star, option), "")
    if "brightness_rules" in profile:
        for row in _load(folder / profile["brightness_rules"]).get("brightness", ()):
            index["brightness"].setdefault(row["star"], {})[row["option"]] = (
                "levels by branch 子..亥: " + " ".join(
                    "-" if v < 0 else names.BRIGHTNESS_NAMES[v] for v in row["values"]))
    if "sihua_rules" in profile:
        for row in _load(folder / profile["sihua_rules"]).get("sihua", ()):
            index["sihua"].setdefault(row["stem"], {})[row["option"]] = ", ".join(
                f"{kind} {row[kind]}" for kind in ("lu", "quan", "ke", "ji") if kind in row)
    if "master_rules" in profile:
        for table in _load(folder / profile["master_rules"]).get("masters", ()):
            by = _MASTER_SOURCES.get(table.get("life_source", "life_palace"), "")
            index["masters"].setdefault("*", {})[table["option"]] = (
                f"life master by {by}: " + " ".join(table.get("life", ())))
    if "pattern_rules" in profile:
        for rule in _load(folder / profile["pattern_rules"]).get("patterns", ()):
            names_of = rule.get("names", {})
            index["patterns"].setdefault(rule["key"], {})[rule["option"]] = (
                f"{names_of.get('zh-Hans', rule['key'])} ({names_of.get('en', '')})")
    # The life stages share one option for the whole cycle.
    stages = index.pop("longevity")
    merged: dict[str, str] = {}
    for options in stages.values():
        for option, text in options.items():
            merged.setdefault(option, re.sub(r"; star \d+ of 12", "", text))
    index["longevity"] = {"*": merged} if merged else {}
    return index


# What a master table's "life_source" names, in words.
_MASTER_SOURCES = {"life_palace": "the life palace branch", "year": "the year branch",
                   "lunar_year": "the lunar year branch", "solar_year": "the solar year branch"}


@functools.cache
def _summaries(school: str = DEFAULT_SCHOOL) -> dict[tuple[str, str], str]:
    """(component, option) -> its one-line description; another school's own wording (under
    "schools" in the data) replaces the default's where it differs."""
    import json
    from importlib import resources

    data = json.loads(resources.files("zwds.model").joinpath("data/options.json").read_text("utf-8"))
    schools = data.pop("schools", {})
    found = {(c, o): text for c, options in data.items() for o, text in options.items()}
    for c, options in schools.get(school, {}).items():
        found.update({(c, o): text for o, text in options.items()})
    return found


def options(school: str = DEFAULT_SCHOOL) -> tuple[OptionInfo, ...]:
    """Every option of a school's profile (the default profile's by default) by component, with
    a one-line description each.

        >>> [(o.component, o.name) for o in zwds.options()][:3]
        [('placement', 'option1'), ('placement', 'option2'), ('placement', 'option3')]
    """
    result = []
    path = None if check_school(school) == DEFAULT_SCHOOL else school_profile_path(school)
    summaries = _summaries(school)
    for component, entries in _index(path).items():
        by_option: dict[str, dict[str, str]] = {}
        for key, entry_options in entries.items():
            for option, text in entry_options.items():
                by_option.setdefault(option, {})[key] = text
        for option in sorted(by_option):
            details = by_option[option]
            keys = tuple(k for k in details if k != "*")
            description = summaries.get((component, option)) or next(iter(details.values()))
            result.append(OptionInfo(component, option, description, keys, details))
    return tuple(result)


def _choices(values: Iterable[str]) -> str:
    return ", ".join(sorted(values))


def _entry_key(component: str, entry: object, entries: Mapping[str, Any]) -> str:
    """The star or stem key an entry of a per-entry selection names."""
    if isinstance(entry, str) and entry in entries:
        return entry
    if isinstance(entry, str):
        key = names.star_key(entry) if component != "sihua" else names.stem_key(entry)
        if key in entries:
            return key
    what = {"sihua": "stem", "patterns": "pattern"}.get(component, "star")
    if component == "placement" and entry in LIFE_STAGES:
        raise ValueError(f"'{entry}' is a life stage: choose its option with "
                         f"{{'longevity': ...}}, not 'placement'")
    shown = _choices(entries) if len(entries) <= 12 else (
        ", ".join(sorted(entries)[:8]) + f", ... ({len(entries)} in all)")
    raise ValueError(f"unknown {what} {entry!r} in options['{component}'] (expected {shown})")


def _option(component: str, where: str, option: object, valid: Iterable[str],
            labels: frozenset[str]) -> str:
    valid = set(valid) | labels
    if not isinstance(option, str) or option not in valid:
        raise ValueError(f"unknown option {option!r} for {where} (expected "
                         f"{_choices(valid)})")
    return option


def native_selection(selection: Selection | None, labels: Iterable[str] = (),
                     module_stars: Iterable[str] = (),
                     profile_path: str | None = None) -> dict[str, Any]:
    """The engine's selection dict for a checked selection; `labels` are the labels of user
    rule modules, which are options too, and `module_stars` the stars they declare."""
    if selection is None:
        return {}
    if not isinstance(selection, Mapping):
        raise ValueError(f"options must be a mapping such as {{'sihua': 'option2'}}, "
                         f"not {type(selection).__name__}")
    labels = frozenset(labels)
    index = {c: dict(entries) for c, entries in _index(profile_path).items()}
    for star in module_stars:
        for component in ("placement", "brightness"):
            index[component].setdefault(star, {})
    result: dict[str, Any] = {}
    for component, value in selection.items():
        if component not in COMPONENTS:
            raise ValueError(f"unknown option component {component!r} (expected "
                             f"{', '.join(COMPONENTS)})")
        entries = index[component]
        if component in ("masters", "longevity"):
            valid = entries.get("*", {})
            result[component] = _option(component, f"'{component}'", value, valid, labels)
            continue
        if isinstance(value, str):
            having = {key for key, opts in entries.items() if value in opts}
            if not having and value not in labels:
                every = {o for opts in entries.values() for o in opts}
                raise ValueError(f"unknown option {value!r} for '{component}' (expected "
                                 f"{_choices(every | labels)})")
            if value in labels:
                result[f"{component}_default"] = value
            else:
                result[component] = {key: value for key in sorted(having)}
            continue
        if not isinstance(value, Mapping):
            what = {"sihua": "stem", "patterns": "pattern"}.get(component, "star")
            raise ValueError(f"options['{component}'] must be an option name or a mapping "
                             f"from {what} to option")
        chosen = result.setdefault(component, {})
        for entry, option in value.items():
            key = _entry_key(component, entry, entries)
            chosen[key] = _option(component, f"'{key}' in '{component}'", option,
                                  entries[key], labels)
    return result


# The contexts of the option selections used most recently, by the selection's canonical JSON:
# a context holds its compiled tables (some hundred kilobytes), so a process that goes through
# many selections keeps only the last CONTEXTS_KEPT.
CONTEXTS_KEPT = 32
_contexts: OrderedDict[str, Any] = OrderedDict()
_contexts_lock = threading.Lock()


def context_for(selection: Selection | None, school: str = DEFAULT_SCHOOL) -> Any:
    """The context of a school's profile (the default profile's by default) for a selection,
    composed once while it is among the CONTEXTS_KEPT selections used most recently."""
    school = check_school(school)
    if not selection:
        return default_context(school=school)
    import json

    native = native_selection(
        selection, profile_path=None if school == DEFAULT_SCHOOL else school_profile_path(school))
    key = json.dumps([school, native], sort_keys=True)
    with _contexts_lock:
        found = _contexts.get(key)
        if found is not None:
            _contexts.move_to_end(key)
            return found
    found = default_context(native, school=school)
    with _contexts_lock:
        _contexts[key] = found
        _contexts.move_to_end(key)
        while len(_contexts) > CONTEXTS_KEPT:
            _contexts.popitem(last=False)
    return found


def _module_document(module: Any, key: str) -> Any:
    import json

    document = module.get(key)
    return None if document is None else json.loads(document) if isinstance(document, str) \
        else document


# The documents of a user rule module, each given by this name (a JSON value) or by its text
# under the engine's name, this name + "_json".
MODULE_DOCUMENTS = ("stars", "brightness", "sihua", "flow", "masters", "patterns")


def load_module(module: Any) -> dict[str, Any]:
    """A user rule module as the engine takes it, from a dict or from the path of a JSON file.

    The dict (or the file's object) has a "label" and up to six documents "stars",
    "brightness", "sihua", "flow", "masters", "patterns" (JSON values, or their text under the
    engine's names "stars_json", ...)."""
    import json
    import os

    if isinstance(module, (str, os.PathLike)):
        try:
            with open(module, encoding="utf-8") as file:
                module = json.load(file)
        except FileNotFoundError:
            raise ValueError(f"rule module file not found: '{os.fspath(module)}'") from None
        except json.JSONDecodeError as error:
            raise ValueError(f"rule module '{os.fspath(module)}' is not JSON: {error}") from None
    if not isinstance(module, Mapping) or not isinstance(module.get("label"), str):
        raise ValueError("a rule module needs a 'label' and its documents (stars, brightness, "
                         "sihua, flow, masters, patterns)")
    result = {"label": arguments.text(module["label"], "rule module label")}
    for part in MODULE_DOCUMENTS:
        native_key = part + "_json"
        if native_key in module:
            document = module[native_key]
            if not isinstance(document, (bytes, bytearray)):
                arguments.text(document, f"rule module document '{native_key}'")
            result[native_key] = document
        else:
            document = module.get(part)
            try:
                text = "" if document is None else json.dumps(document)
            except (TypeError, ValueError) as error:
                raise ValueError(f"rule module document '{part}' is not JSON data: "
                                 f"{error}") from None
            result[native_key] = arguments.text(text, f"rule module document '{part}'")
    return result


def _declared_stars(module: Mapping[str, Any]) -> list[str]:
    keys = []
    for part in ("stars_json", "flow_json"):
        document = _module_document(module, part) if module.get(part) else None
        if isinstance(document, list):
            keys += [item["key"] for item in document
                     if isinstance(item, Mapping) and isinstance(item.get("key"), str)]
    return keys


def context(options: Selection | None = None, *, modules: Iterable[Any] = (),
            profile: Any = None, school: str = DEFAULT_SCHOOL) -> Any:
    """An engine context: a profile (the school's, by default the default school's, or the main
    TOML file at the path `profile`), an option selection by name and user rule modules (dicts
    or JSON file paths). Pass it as `context=` to `zwds.chart` to draw with it.

        >>> ctx = zwds.context({"sihua": "option2"})
        >>> ctx = zwds.context(school="zhongzhou")
    """
    import os

    school = check_school(school)
    if profile is not None and school != DEFAULT_SCHOOL:
        raise ValueError("give either a school or a profile, not both")
    loaded = [load_module(module) for module in modules]
    labels = [module["label"] for module in loaded]
    stars = [key for module in loaded for key in _declared_stars(module)]
    path = None
    if profile is not None:
        path = os.fspath(profile)
        if not os.path.isfile(path):
            raise ValueError(f"profile not found: '{path}'")
    native = native_selection(options, labels, stars, path if path is not None else
                              None if school == DEFAULT_SCHOOL else school_profile_path(school))
    if path is None and not loaded:
        return context_for(options, school)
    return compose_context(native, loaded, path, school)
