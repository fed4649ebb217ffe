"""The committed profiles of the schools are exactly what their generator writes."""

import shutil
import subprocess
import sys
import tomllib
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[2]
GENERATOR = REPO / "profiles" / "generate_default.py"
PROFILE_DIR = REPO / "profiles" / "default"
SCHOOLS = ("default", "zhongzhou")


def run_generator(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(GENERATOR), *args],
                          capture_output=True, text=True, check=False)


@pytest.mark.parametrize("school", SCHOOLS, ids=SCHOOLS)
def test_committed_files_equal_generator_output(tmp_path, school):
    result = run_generator("--school", school, "--out", str(tmp_path))
    assert result.returncode == 0, result.stderr
    committed_dir = REPO / "profiles" / school
    generated = sorted(p.name for p in tmp_path.iterdir())
    committed = sorted(p.name for p in committed_dir.glob("*.toml"))
    assert generated == committed
    differing = [name for name in generated
                 if (tmp_path / name).read_bytes() != (committed_dir / name).read_bytes()]
    assert differing == [], "regenerate with: python profiles/generate_default.py"


def _rule_lines(school: str) -> dict[tuple[str, str], str]:
    """(star, option) -> the positions of its placement rule, in a school's committed profile."""
    rules = tomllib.loads((REPO / "profiles" / school / "placements.toml").read_text("utf-8"))
    return {(r["star"], r["option"]): (tuple(r["inputs"]), tuple(r["positions"]))
            for r in rules["placements"]}


def test_the_schools_share_every_rule_the_zhongzhou_school_does_not_restate():
    default, zhongzhou = _rule_lines("default"), _rule_lines("zhongzhou")
    only_default = {star for star, _ in default.keys() - zhongzhou.keys()}
    only_zhongzhou = {star for star, _ in zhongzhou.keys() - default.keys()}
    changed = {star for key in default.keys() & zhongzhou.keys()
               if default[key] != zhongzhou[key] for star in [key[0]]}
    assert only_default == {"jielu", "kongwang", "suijian.dahao", "tianshang", "tianshi"}
    assert only_zhongzhou == {"jiekong", "dahao", "longde", "jiesha", "suijian.suipo",
                              "tianshang", "tianshi"}
    assert changed == {"tianshang", "tianshi"}
    # The seventh suijian star keeps its branch under its new name.
    assert default["suijian.dahao", "option1"] == zhongzhou["suijian.suipo", "option1"]


def test_check_passes_on_the_committed_profiles():
    result = run_generator("--check")
    assert (result.returncode, result.stderr) == (0, "")


def test_check_of_every_school_names_the_one_that_differs(tmp_path):
    # A copy of the generator checks the profiles beside itself.
    for name in ("generate_default.py", "default_patterns.py"):
        shutil.copy(REPO / "profiles" / name, tmp_path)
    for school in SCHOOLS:
        shutil.copytree(REPO / "profiles" / school, tmp_path / school)
    masters = tmp_path / "zhongzhou" / "masters.toml"
    masters.write_bytes(masters.read_bytes().replace(b'life_source = "year"\n', b""))

    result = subprocess.run([sys.executable, str(tmp_path / "generate_default.py"), "--check"],
                            capture_output=True, text=True, check=False)

    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        f"{masters}: differs from the generator's output",
        "regenerate with: python profiles/generate_default.py",
    ]


def test_check_names_an_edited_a_missing_and_an_extra_file(tmp_path):
    profile = tmp_path / "default"
    shutil.copytree(PROFILE_DIR, profile)
    stars = profile / "stars.toml"
    stars.write_bytes(stars.read_bytes().replace(b'"ziwei"', b'"ziwei2"', 1))
    (profile / "masters.toml").unlink()
    (profile / "leftover.toml").write_text("format_version = 1\n")

    result = run_generator("--check", "--out", str(profile))

    assert result.returncode == 1
    assert sorted(result.stderr.splitlines()) == sorted([
        f"{profile / 'leftover.toml'}: not written by the generator",
        f"{profile / 'masters.toml'}: missing",
        f"{profile / 'stars.toml'}: differs from the generator's output",
        "regenerate with: python profiles/generate_default.py",
    ])
    # --check never writes.
    assert not (profile / "masters.toml").exists()
