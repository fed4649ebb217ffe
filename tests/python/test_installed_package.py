"""The suite tests the installed package (the repaired wheel, as scripts/install puts it into
.venv), never the sources: its modules come from site-packages, it carries every file of the
sources, and it loads the native libraries it bundles rather than the system's."""

from __future__ import annotations

import importlib
import importlib.metadata
import os
import pathlib
import subprocess
import sys
import textwrap

from conftest import ROOT

MODULES = ("zwds", "zwds._core", "vorlix", "vorlix._native", "_ziwei_native")


def source_files() -> dict[str, pathlib.Path]:
    """The files the installed package must hold, by their path in it, with their source."""
    files = {}
    for package in ("zwds", "vorlix"):
        for path in (ROOT / "python" / package).rglob("*"):
            if path.is_file() and "__pycache__" not in path.parts and path.suffix != ".so":
                files[path.relative_to(ROOT / "python").as_posix()] = path
    for path in (ROOT / "profiles" / "default").glob("*.toml"):
        files[f"zwds/profiles/default/{path.name}"] = path
    return files


def test_the_modules_are_the_installed_ones():
    site = pathlib.Path(importlib.import_module("zwds").__file__).resolve().parents[1]
    assert site.name == "site-packages"
    for name in MODULES:
        path = pathlib.Path(importlib.import_module(name).__file__).resolve()
        assert site in path.parents, (name, path)
        assert ROOT / "python" not in path.parents, (name, path)


def test_the_installed_package_holds_every_file_of_the_sources():
    distribution = importlib.metadata.distribution("vorlix-ziwei")
    installed = {file.as_posix(): file for file in distribution.files}
    expected = source_files()
    assert {"zwds/model/data/names.json", "zwds/serve/static/docs.html",
            "zwds/places/names_zh.json", "zwds/profiles/default/profile.toml"} <= set(expected)
    missing = sorted(set(expected) - set(installed))
    assert not missing
    changed = [name for name, source in expected.items()
               if distribution.locate_file(installed[name]).read_bytes() != source.read_bytes()]
    assert not changed


def test_a_chart_needs_nothing_outside_the_installed_package(tmp_path):
    """In a clean process (no LD_LIBRARY_PATH, no PYTHONPATH, started outside the source tree)
    the chart is drawn, ERFA and libb2 come from the wheel's own folder of libraries, the
    profile cache goes to the user's cache folder and the package folder is left unchanged."""
    site = pathlib.Path(importlib.import_module("zwds").__file__).resolve().parents[1]
    package_files = sorted(str(path) for folder in ("zwds", "vorlix", "vorlix_ziwei.libs")
                           for path in (site / folder).rglob("*"))
    script = textwrap.dedent("""
        import zwds
        chart = zwds.chart("1990-05-17T14:30+08:00", "female")
        print(chart.life_palace.branch.key, chart.bureau.label("en"))
        for line in open("/proc/self/maps"):
            if ".so" in line:
                print(line.split()[-1])
        """)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path),
           "XDG_CACHE_HOME": str(tmp_path / "cache"), "LANG": "C.UTF-8"}
    result = subprocess.run([sys.executable, "-I", "-B", "-c", script], cwd=tmp_path, env=env,
                            capture_output=True, text=True, check=False)
    assert result.returncode == 0, result.stderr
    first, *libraries = result.stdout.splitlines()
    assert first == "xu Earth 5"
    for name in ("liberfa", "libb2"):
        loaded = {path for path in libraries if pathlib.Path(path).name.startswith(name)}
        assert loaded and all(pathlib.Path(path).parent == site / "vorlix_ziwei.libs"
                              for path in loaded), (name, loaded)
    build_tree = [path for path in libraries
                  if pathlib.Path(path).is_relative_to(ROOT) and site not in
                  pathlib.Path(path).resolve().parents]
    assert not build_tree
    assert any((tmp_path / "cache" / "vorlix-ziwei").iterdir())
    assert sorted(str(path) for folder in ("zwds", "vorlix", "vorlix_ziwei.libs")
                  for path in (site / folder).rglob("*")) == package_files
