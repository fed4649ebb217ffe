"""The zwds package: the profile it ships, its contexts and the plain-data chart summary."""

from __future__ import annotations

import pathlib
import re
import subprocess
import sys

import pytest

import zwds
from conftest import ROOT, pack, sample_facts
from test_default_profile import BRANCHES, EXAMPLES
from test_default_profile_charts import example_facts, expected_stars

REPO_PROFILE = ROOT / "profiles" / "default"


def example_chart(label: str, birth_moment):
    gender = 1 if "female" in label else 0
    facts = example_facts(EXAMPLES[label])
    return zwds.default_context().create_chart(facts, *birth_moment, gender)


def test_default_profile_ships_inside_the_installed_package():
    path = zwds.default_profile_path()
    assert path.name == "profile.toml"
    assert path.parents[2] == pathlib.Path(zwds.__file__).resolve().parent
    shipped = sorted(p.name for p in path.parent.glob("*.toml"))
    assert shipped == sorted(p.name for p in REPO_PROFILE.glob("*.toml"))
    assert all((path.parent / name).read_bytes() == (REPO_PROFILE / name).read_bytes()
               for name in shipped)


def test_every_star_of_the_default_context_has_a_chinese_name():
    context = zwds.default_context()
    keys = {context.star_metadata(star)["key"] for star in range(context.star_count)}
    names = zwds.star_names()
    assert set(names) == keys
    assert (names["ziwei"], names["tianfu_fortune"], names["boshi.boshi"]) == ("紫微", "天福", "博士")


def test_default_context_is_shared_and_a_selection_composes_its_own(birth_moment):
    assert zwds.default_context() is zwds.default_context()
    chosen = zwds.default_context({"placement": {"tiankui": "option2"}})
    assert chosen is not zwds.default_context()
    # A geng year: tiankui on chou traditionally, on wu with option2.
    geng = [pack(6, 4), pack(6, 2), pack(0, 0), pack(0, 0)]
    facts = sample_facts(solar_pillars=geng, lunar_pillars=geng)
    positions = [context.create_chart(facts, *birth_moment, 0).star_position(
        context.find_star("tiankui")) for context in (zwds.default_context(), chosen)]
    assert positions == [1, 6]


def expected_palaces(text: str) -> dict[str, tuple[str, int]]:
    """Branch -> (stem, palace index) from an example's palace lines."""
    lines = text.strip().splitlines()[2:]
    found = (re.match(r"- (\w+): stem (\w+), palace (\d+):", line).groups() for line in lines)
    return {branch: (stem, int(index)) for branch, stem, index in found}


@pytest.mark.parametrize("label", list(EXAMPLES), ids=str)
def test_summary_of_example_chart(birth_moment, label):
    text = EXAMPLES[label]
    summary = zwds.chart_summary(example_chart(label, birth_moment))
    header = text.strip().splitlines()[1]
    bureau, life, body, life_master, body_master = re.search(
        r"bureau (\w+), life palace (\w+), body palace (\w+), life master (\w+), "
        r"body master (\w+)", header).groups()
    assert (summary["bureau"]["key"], summary["life_palace"], summary["body_palace"]) == (
        bureau, life, body)
    assert (summary["life_master"]["key"], summary["body_master"]["key"]) == (
        life_master, body_master)
    assert summary["gender"] == ("female" if "female" in label else "male")
    assert " ".join(summary["lunar_pillars"]) in text.strip().splitlines()[0]

    palaces = expected_palaces(text)
    stars = expected_stars(text)
    assert [p["index"] for p in summary["palaces"]] == list(range(12))
    for palace in summary["palaces"]:
        assert (palace["stem"], palace["index"]) == palaces[palace["branch"]]
        assert palace["is_body_palace"] == (palace["branch"] == body)
        branch = BRANCHES.index(palace["branch"])
        listed = {s["key"]: (branch, -1 if s["brightness"] is None else s["brightness"],
                             (s["transforms"].get("birth") or [None])[0])
                  for s in palace["stars"]}
        assert listed == {k: v for k, v in stars.items() if v[0] == branch}
    birth = {kind: ref["key"] for kind, ref in summary["transforms"].items()}
    assert birth == {kind: key for key, (_, _, kind) in stars.items() if kind}


def test_summary_names_palaces_and_stars(birth_moment):
    summary = zwds.chart_summary(example_chart("1903-01-24 14:30 male", birth_moment))
    life = summary["palaces"][0]
    assert (life["key"], life["name"], life["branch"], life["stem"]) == ("life", "命宫", "wu", "bing")
    assert [p["name"] for p in summary["palaces"][1:]] == [
        "兄弟", "夫妻", "子女", "财帛", "疾厄", "迁移", "仆役", "官禄", "田宅", "福德", "父母"]
    lianzhen = life["stars"][0]
    assert lianzhen | {"transforms": None} == {
        "key": "lianzhen", "name": "廉贞", "category": "major", "brightness": 4, "transforms": None}
    assert summary["bureau"] == {"key": "water2", "name": "水二局", "number": 2}
    assert summary["life_master"] == {"key": "pojun", "name": "破军"}


# Example 1 (year stem ren): transforms from the birth year, from the stem of the star's own
# palace and from the stem of the opposite palace, read off the school's table by stem.
@pytest.mark.parametrize("key, transforms", [
    ("ziwei", {"birth": ["quan"], "palace": ["quan"]}),  # on yin, stem ren
    ("lianzhen", {"palace": ["ji"]}),                    # on wu, stem bing
    ("taiyang", {"palace": ["quan"]}),                   # on hai, stem xin
    ("tianji", {"opposite": ["ke"]}),                    # on chou; wei opposite, stem ding
    ("tianxiang", {}),
], ids=["birth-and-palace", "palace-ji", "palace-quan", "opposite-ke", "none"])
def test_summary_transform_groups(birth_moment, key, transforms):
    summary = zwds.chart_summary(example_chart("1903-01-24 14:30 male", birth_moment))
    found = {s["key"]: s["transforms"] for p in summary["palaces"] for s in p["stars"]}
    assert found[key] == transforms


# Modules a start of `zwds` must not pay for: the first group at `import zwds`, the second in a
# whole `zwds chart` run for a birth given with its offset.
START_HEAVY = ("zwds.model", "zwds.draw", "zwds.cli", "_ziwei_native", "typing", "json",
               "pathlib")
COMMAND_HEAVY = ("tomllib", "importlib.metadata", "importlib.resources", "zipfile", "shutil",
                 "zoneinfo", "zwds.search", "zwds.draw.summary", "dataclasses", "inspect",
                 "argparse", "gettext", "locale", "re", "json", "typing", "zwds.cli.parser",
                 "zwds.draw.plain", "zwds.draw.text")


def _loaded_after(code: str, modules: tuple[str, ...]) -> list[str]:
    script = (f"import sys\n{code}\n"
              f"print(' '.join(m for m in {modules!r} if m in sys.modules))")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          check=True)
    return done.stdout.split()


@pytest.mark.parametrize(("code", "modules"), [
    ("import zwds", START_HEAVY),
    ("import contextlib, io\nfrom zwds.cli import main\n"
     "with contextlib.redirect_stdout(io.StringIO()):\n"
     "    assert main(['chart', '1990-05-17T14:30+08:00', '--gender', 'female']) == 0",
     COMMAND_HEAVY),
], ids=["import zwds", "zwds chart"])
def test_start_imports_only_what_it_needs(code, modules):
    assert _loaded_after(code, modules) == []


def test_lazy_names_stay_the_functions_when_their_submodules_load():
    script = ("import types, zwds, zwds.search, zwds.patterns\n"
              "from zwds import Branch, model, search_criteria\n"
              "values = (zwds.chart, zwds.options, zwds.search, zwds.search_criteria)\n"
              "assert not any(isinstance(v, types.ModuleType) for v in values), values\n"
              "assert isinstance(model, types.ModuleType) and Branch.YIN == 2\n"
              "assert set(zwds.__all__) <= set(dir(zwds))\n"
              "import pickle; assert pickle.loads(pickle.dumps(zwds)) is zwds\n"
              "print(zwds.chart('1990-05-17T14:30+08:00', 'female').bureau.key)")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert (done.returncode, done.stdout.strip()) == (0, "earth5"), done.stderr
