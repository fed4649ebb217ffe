"""The committed default profile is exactly what its generator writes."""

import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
GENERATOR = REPO / "profiles" / "generate_default.py"
PROFILE_DIR = REPO / "profiles" / "default"


def run_generator(*args: str) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(GENERATOR), *args],
                          capture_output=True, text=True, check=False)


def test_committed_files_equal_generator_output(tmp_path):
    result = run_generator("--out", str(tmp_path))
    assert result.returncode == 0, result.stderr
    generated = sorted(p.name for p in tmp_path.iterdir())
    committed = sorted(p.name for p in PROFILE_DIR.glob("*.toml"))
    assert generated == committed
    differing = [name for name in generated
                 if (tmp_path / name).read_bytes() != (PROFILE_DIR / name).read_bytes()]
    assert differing == [], "regenerate with: python profiles/generate_default.py"


def test_check_passes_on_the_committed_profile():
    result = run_generator("--check")
    assert (result.returncode, result.stderr) == (0, "")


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
