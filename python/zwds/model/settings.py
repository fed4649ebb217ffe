"""Chart settings: the switches astrologers set beside the school (year boundaries, the age,
the late rat hour, the chart type, a four-transform table, a brightness table, the branch the
smaller flow layers place their stars by).

    zwds.chart("1990-06-09T08:00+08:00", "male", settings={"astro_type": "earth"})

`checked` turns a mapping into a `Settings` value (a ValueError naming the valid names or values
for anything else); the chart and its horoscopes read the engine options from it.
"""

from __future__ import annotations

import threading
from collections import OrderedDict
from collections.abc import Mapping

from . import names
from .record import Record, _set

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    from typing import Any

# name -> (values, first the default; what it switches). Values still being built are left out
# of the valid ones, so that they are refused rather than drawn wrongly.
_CHOICES: dict[str, tuple[tuple[str, ...], str]] = {
    "year_divide": (("normal",), "year pillar of the birth chart: from the lunar new year "
                    "(normal) or from the civil date of 立春 (exact)"),
    "horoscope_divide": (("normal",), "year pillar of the flow layers: from the lunar new year "
                         "(normal) or from the civil date of 立春 (exact)"),
    "age_divide": (("normal", "birthday"), "virtual age: grows at the lunar new year (normal) "
                   "or after the lunar birthday (birthday)"),
    "day_divide": (("forward", "current"), "a birth or target at 23:00-24:00: the next day "
                   "(forward) or the same day (current)"),
    "astro_type": (("heaven", "earth", "human"), "chart type: the life palace is the standard "
                   "one (heaven), the body palace (earth) or the fortune palace (human)"),
    "flow_star_branch": (("palace", "period"), "month, day and hour layers place their flow "
                         "stars read by branch from the layer's palace (palace) or from the "
                         "branch of its own pillar (period)"),
}
# Values named by the documents of this system and not yet drawn by this version.
_COMING = {"year_divide": ("exact",), "horoscope_divide": ("exact",)}
_TABLES = {
    "mutagens": "four-transform rows: stem -> [lu, quan, ke, ji] star keys, replacing the "
                "school's row for those stems wherever their transforms are read",
    "brightness": "brightness rows: star -> twelve levels written from 寅 (寅 卯 .. 子 丑), "
                  "replacing the star's row",
}
NAMES = (*_CHOICES, *_TABLES)
# The stars a brightness row may be given for.
BRIGHT_STARS = (
    "ziwei", "tianji", "taiyang", "wuqu", "tiantong", "lianzhen", "tianfu", "taiyin", "tanlang",
    "jumen", "tianxiang", "tianliang", "qisha", "pojun", "zuofu", "youbi", "wenchang", "wenqu",
    "tiankui", "tianyue", "lucun", "tianma", "qingyang", "tuoluo", "huoxing", "lingxing",
    "dikong", "dijie",
)
_STEM_KEYS = ("jia", "yi", "bing", "ding", "wu", "ji", "geng", "xin", "ren", "gui")
_LEVEL_KEYS = ("miao", "wang", "de", "li", "ping", "bu", "xian")
# The label under which the tables travel to the engine as a rule module.
MODULE_LABEL = "chart-settings"


class SettingInfo(Record):
    """One chart setting: its name, its values (None for a table), its default and what it
    switches."""

    __slots__ = ("name", "values", "default", "description")

    name: str
    values: tuple[str, ...] | None
    default: str | None
    description: str

    def __init__(self, name: str, values: tuple[str, ...] | None, default: str | None,
                 description: str) -> None:
        _set(self, "name", name)
        _set(self, "values", values)
        _set(self, "default", default)
        _set(self, "description", description)


def settings() -> tuple[SettingInfo, ...]:
    """Every chart setting with its values and default (a table's values and default are None:
    no rows replaced).

        >>> [(s.name, s.default) for s in zwds.settings()][:2]
        [('year_divide', 'normal'), ('horoscope_divide', 'normal')]
    """
    return (*(SettingInfo(name, values, values[0], text)
              for name, (values, text) in _CHOICES.items()),
            *(SettingInfo(name, None, None, text) for name, text in _TABLES.items()))


class Settings:
    """A checked set of chart settings; `changed` holds those that are not the defaults, in
    plain data (what a chart reports)."""

    __slots__ = ("values", "mutagens", "brightness", "changed", "key")

    def __init__(self, values: dict[str, str], mutagens: dict[str, tuple[str, ...]],
                 brightness: dict[str, tuple[int, ...]]) -> None:
        self.values = values
        self.mutagens = mutagens
        self.brightness = brightness
        changed: dict[str, Any] = {name: value for name, value in values.items()
                                   if value != _CHOICES[name][0][0]}
        if mutagens:
            changed["mutagens"] = {stem: list(row) for stem, row in sorted(
                mutagens.items(), key=lambda item: _STEM_KEYS.index(item[0]))}
        if brightness:
            changed["brightness"] = {
                star: [None if level < 0 else _LEVEL_KEYS[level] for level in _from_yin(row)]
                for star, row in sorted(brightness.items())}
        self.changed = changed
        self.key = repr(sorted(changed.items())) if changed else ""

    def __getitem__(self, name: str) -> str:
        return self.values[name]

    def __bool__(self) -> bool:
        return bool(self.changed)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Settings) and self.key == other.key

    def __hash__(self) -> int:
        return hash(self.key)

    def __repr__(self) -> str:
        return f"<zwds settings {self.changed or 'default'}>"

    # --- what the engine is given --------------------------------------------------------
    def birth_options(self, defaults: tuple[int, ...]) -> tuple[int, ...]:
        """The six birth options (rat_hour_mode, leap_month_strategy, chart_mode, three year
        boundaries) with these settings applied to `defaults`."""
        options = list(defaults)
        options[0] = self.rat_hour_mode(options[0])
        if self.values["astro_type"] != "heaven":
            options[2] = ("heaven", "earth", "human").index(self.values["astro_type"])
        return tuple(options)

    def rat_hour_mode(self, default: int) -> int:
        """The engine's rat-hour mode: the next day (the default mode) or the same day."""
        return 2 if self.values["day_divide"] == "current" else default

    def flow_settings(self) -> tuple[int, int]:
        """The engine's flow settings: age_divide (1 from the birthday), flow_star_branch (1 by
        the period's own pillar)."""
        return (int(self.values["age_divide"] == "birthday"),
                int(self.values["flow_star_branch"] == "period"))

    def body_marks(self, body: Any, hour_branch: Any) -> Any:
        """body_mark for columns of branches (NumPy arrays)."""
        kind = self.values["astro_type"]
        if kind == "earth":
            return ((body.astype("int16") + 2 * hour_branch) % 12).astype(body.dtype)
        if kind == "human":
            return ((body.astype("int16") + 2) % 12).astype(body.dtype)
        return body

    def body_mark(self, body: int, hour_branch: int) -> int:
        """The branch the body palace mark sits on: it moves with the life palace, by the
        number of steps the chart type moved it (earth 2h, human 2)."""
        kind = self.values["astro_type"]
        if kind == "earth":
            return (body + 2 * hour_branch) % 12
        if kind == "human":
            return (body + 2) % 12
        return body

    def module(self) -> dict[str, str] | None:
        """The rule module (the engine's form) that carries the tables, None without them."""
        if not (self.mutagens or self.brightness):
            return None
        import json

        sihua = {stem: dict(zip(("lu", "quan", "ke", "ji"), row))
                 for stem, row in self.mutagens.items()}
        return {"label": MODULE_LABEL, "stars_json": "", "flow_json": "", "masters_json": "",
                "sihua_json": json.dumps(sihua) if sihua else "",
                "brightness_json": json.dumps({k: list(v) for k, v in self.brightness.items()})
                if self.brightness else ""}

    def selection(self) -> dict[str, dict[str, str]]:
        """The selection entries that make the engine read the tables' rows."""
        chosen: dict[str, dict[str, str]] = {}
        if self.mutagens:
            chosen["sihua"] = dict.fromkeys(self.mutagens, MODULE_LABEL)
        if self.brightness:
            chosen["brightness"] = dict.fromkeys(self.brightness, MODULE_LABEL)
        return chosen


DEFAULT = Settings({name: values[0] for name, (values, _) in _CHOICES.items()}, {}, {})


def _from_yin(row: tuple[int, ...]) -> tuple[int, ...]:
    """A row by branch 子..亥 written from 寅 (寅 卯 .. 子 丑)."""
    return row[2:] + row[:2]


def _valid(values: object) -> str:
    return ", ".join(repr(v) for v in values)


def _star_key(value: object, where: str, valid: tuple[str, ...] | None = None) -> str:
    key = value if isinstance(value, str) and value in (valid or ()) else (
        names.star_key(value) if isinstance(value, str) else None)
    if key is None or (valid is not None and key not in valid):
        expected = (f"one of {', '.join(valid)}" if valid is not None
                    else "a star key such as 'taiyang' or a name such as '太阳'")
        raise ValueError(f"unknown star {value!r} in {where} (expected {expected})")
    return key


def _mutagens(table: object, transformed: tuple[str, ...]) -> dict[str, tuple[str, ...]]:
    if not isinstance(table, Mapping):
        raise ValueError("settings['mutagens'] must be a mapping stem -> [lu, quan, ke, ji], "
                         "such as {'geng': ['taiyang', 'wuqu', 'tiantong', 'taiyin']}")
    rows: dict[str, tuple[str, ...]] = {}
    for stem, row in table.items():
        key = names.stem_key(stem) if isinstance(stem, str) else None
        if key is None:
            raise ValueError(f"unknown stem {stem!r} in settings['mutagens'] (expected one of "
                             f"{', '.join(_STEM_KEYS)} or 甲..癸)")
        if isinstance(row, str) or not isinstance(row, (list, tuple)) or len(row) != 4:
            raise ValueError(f"settings['mutagens'][{stem!r}] must be four stars: lu, quan, "
                             f"ke, ji")
        stars = tuple(_star_key(star, f"settings['mutagens'][{stem!r}]") for star in row)
        for star in stars:
            if star not in transformed:
                raise ValueError(f"star {star!r} in settings['mutagens'][{stem!r}] cannot take "
                                 f"a transform (expected one of {', '.join(transformed)})")
        if len(set(stars)) != 4:
            raise ValueError(f"settings['mutagens'][{stem!r}] names a star twice")
        rows[key] = stars
    return rows


def _level(value: object, where: str) -> int:
    if value is None or value == "-":
        return -1
    if isinstance(value, int) and not isinstance(value, bool) and 0 <= value <= 6:
        return value
    from .values import Brightness

    found = names.lookup(Brightness, value) if isinstance(value, str) else None
    if found is None:
        raise ValueError(f"unknown brightness level {value!r} in {where} (expected one of "
                         f"{', '.join(_LEVEL_KEYS)}, 庙 旺 得 利 平 不 陷, or None for none)")
    return int(found)


def _brightness(table: object) -> dict[str, tuple[int, ...]]:
    if not isinstance(table, Mapping):
        raise ValueError("settings['brightness'] must be a mapping star -> twelve levels "
                         "written from 寅, such as {'ziwei': ['xian', 'xian', 'ping', ...]}")
    rows: dict[str, tuple[int, ...]] = {}
    for star, row in table.items():
        key = _star_key(star, "settings['brightness']", BRIGHT_STARS)
        if isinstance(row, str) and len(row.split()) == 12:
            row = row.split()
        if isinstance(row, str) or not isinstance(row, (list, tuple)) or len(row) != 12:
            raise ValueError(f"settings['brightness'][{star!r}] must be twelve levels written "
                             f"from 寅 (寅 卯 辰 巳 午 未 申 酉 戌 亥 子 丑)")
        levels = tuple(_level(v, f"settings['brightness'][{star!r}]") for v in row)
        rows[key] = levels[10:] + levels[:10]  # stored by branch 子..亥
    return rows


# Star keys that may take a transform: the fourteen major stars and the six that the
# transforms of the default school also reach.
TRANSFORMED = BRIGHT_STARS[:14] + ("zuofu", "youbi", "wenchang", "wenqu", "lucun", "tianma")


def checked(given: Mapping[str, Any] | Settings | None) -> Settings:
    """The `Settings` of a mapping name -> value (None or {} for the defaults)."""
    if given is None:
        return DEFAULT
    if isinstance(given, Settings):
        return given
    if not isinstance(given, Mapping):
        raise ValueError(f"settings must be a mapping such as {{'astro_type': 'earth'}}, "
                         f"not {type(given).__name__}")
    values = dict(DEFAULT.values)
    mutagens: dict[str, tuple[str, ...]] = {}
    brightness: dict[str, tuple[int, ...]] = {}
    for name, value in given.items():
        if name == "mutagens":
            mutagens = _mutagens(value, TRANSFORMED)
        elif name == "brightness":
            brightness = _brightness(value)
        elif name in _CHOICES:
            valid = _CHOICES[name][0]
            if value not in valid:
                coming = (f"; {_valid(_COMING[name])} is not available in this version"
                          if value in _COMING.get(name, ()) else "")
                raise ValueError(f"unknown value {value!r} for setting {name!r} (expected "
                                 f"{_valid(valid)}){coming}")
            values[name] = value
        else:
            raise ValueError(f"unknown setting {name!r} (expected {', '.join(NAMES)})")
    if not mutagens and not brightness and values == DEFAULT.values:
        return DEFAULT
    return Settings(values, mutagens, brightness)


def compact(changed: Mapping[str, Any]) -> list[str]:
    """Settings in the command's compact form, one "name=value" each (tables as
    "stem:lu,quan,ke,ji;..." and "star:twelve levels from 寅;...")."""
    shown = []
    for name, value in changed.items():
        if isinstance(value, Mapping):
            value = ";".join(f"{key}:" + ",".join("-" if v is None else v for v in row)
                             for key, row in value.items())
        shown.append(f"{name}={value}")
    return shown


def parse_compact(texts: list[str]) -> dict[str, Any]:
    """The settings mapping of "name=value" texts in the compact form (repeated tables add
    rows); a ValueError names what is wrong."""
    result: dict[str, Any] = {}
    for text in texts:
        name, equals, value = text.partition("=")
        name, value = name.strip(), value.strip()
        if not equals or not name or not value:
            raise ValueError(f"setting {text!r} is not NAME=VALUE (such as astro_type=earth)")
        if name not in _TABLES:
            result[name] = value
            continue
        rows = result.setdefault(name, {})
        for part in value.split(";"):
            key, colon, row = part.partition(":")
            if not colon or not key.strip():
                raise ValueError(f"setting {name!r} takes rows such as "
                                 + ("庚:taiyang,wuqu,tiantong,taiyin" if name == "mutagens"
                                    else "ziwei:陷,陷,平,旺,庙,庙,庙,得,得,利,不,平")
                                 + f", not {part!r}")
            rows[key.strip()] = [None if v.strip() == "-" else v.strip()
                                 for v in row.split(",")]
    return result


# Settings that change the natal chart; a horoscope cannot change them on its own.
NATAL = ("year_divide", "horoscope_divide", "astro_type", "mutagens", "brightness")


def for_horoscope(chart_settings: Settings, given: Mapping[str, Any] | None) -> Settings:
    """The settings a horoscope draws with: the chart's, with `given` over them for the
    settings that concern the target only (age_divide, day_divide of the target,
    flow_star_branch)."""
    if not given:
        return chart_settings
    extra = checked(given)
    merged = dict(chart_settings.values)
    for name in given:
        if name in NATAL:
            same = (extra.changed.get(name) == chart_settings.changed.get(name))
            if not same:
                raise ValueError(f"setting {name!r} changes the natal chart: give it to the "
                                 f"chart (zwds.chart(..., settings=...)), not to its horoscope")
        elif name in merged:
            merged[name] = extra.values[name]
    return Settings(merged, dict(chart_settings.mutagens), dict(chart_settings.brightness))


def target_values(changed: Mapping[str, Any]) -> dict[str, str]:
    """Every setting that concerns the target only, with its value in a horoscope whose
    settings other than the defaults are `changed`: given to its chart's `horoscope`, they draw
    it alike whatever that chart's own settings."""
    return {name: changed.get(name, _CHOICES[name][0][0])
            for name in _CHOICES if name not in NATAL}


# The contexts drawn with tables, by the selection and tables, most recent last.
CONTEXTS_KEPT = 16
_contexts: OrderedDict[str, Any] = OrderedDict()
_contexts_lock = threading.Lock()


def context_with(chosen: Settings, options: Any, context: Any, school: str = "default") -> Any:
    """The context a chart with these settings is drawn with: `context` or the option
    selection's context of the school's profile, or, where the settings carry tables, the
    school's profile composed with the selection and the tables as a rule module."""
    from .entry import resolve_context

    module = chosen.module()
    if module is None:
        return resolve_context(options, context, school)
    if context is not None:
        raise ValueError("settings 'mutagens' and 'brightness' are drawn with the school's "
                         "profile: give rule options with options=, not a context")
    import json

    from .options import native_selection
    from .profile import DEFAULT_SCHOOL, check_school, compose_context, school_profile_path

    school = check_school(school)
    native = native_selection(options, [MODULE_LABEL], profile_path=None
                              if school == DEFAULT_SCHOOL else school_profile_path(school))
    for component, entries in chosen.selection().items():
        native[component] = {**native.get(component, {}), **entries}
    key = json.dumps([school, native, chosen.key], sort_keys=True)
    with _contexts_lock:
        found = _contexts.get(key)
        if found is not None:
            _contexts.move_to_end(key)
            return found
    found = compose_context(native, [module], None, school)
    with _contexts_lock:
        _contexts[key] = found
        while len(_contexts) > CONTEXTS_KEPT:
            _contexts.popitem(last=False)
    return found
