"""What each start-up device of the zwds command saves a whole `zwds chart` process.

For each device, a copy of the installed package is made without it (in a temporary folder put
first on PYTHONPATH) and `zwds chart` is counted under callgrind; the difference from the
unchanged copy is the device's saving in instructions, and in milliseconds at the rate of the
unchanged run (`--cpu-ms`, the median CPU time of the whole process on this machine).

    .venv/bin/python bench/start_devices.py --cpu-ms 75
"""

from __future__ import annotations

import argparse
import compileall
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

COMMAND = ["chart", "1990-05-17T14:30+08:00", "--gender", "female"]


def _replace(path: pathlib.Path, old: str, new: str) -> None:
    text = path.read_text()
    if old not in text:
        raise SystemExit(f"{path}: the device's code was not found; update this script")
    path.write_text(text.replace(old, new))


def _without_reader(root: pathlib.Path) -> None:
    _replace(root / "cli/__init__.py", "args = quick_arguments(words) or build_parser",
             "args = build_parser")


def _without_scanner(root: pathlib.Path) -> None:
    _replace(root / "model/names.py", 'return _json_document(file.read().decode("utf-8"))',
             'import json\n\n        return json.loads(file.read().decode("utf-8"))')


def _without_module_class(root: pathlib.Path) -> None:
    # Without the class, `zwds.search` stays the function only if the function is bound first.
    _replace(root / "__init__.py", "sys.modules[__name__].__class__ = _Package\n",
             "from .search import search  # noqa: E402\n")


def _without_false_flag(root: pathlib.Path) -> None:
    for path in root.rglob("*.py"):
        text = path.read_text()
        path.write_text(re.sub(r"^TYPE_CHECKING = False.*$", "from typing import TYPE_CHECKING",
                               text, flags=re.M))


def _without_gc_switch(root: pathlib.Path) -> None:
    _replace(root / "cli/__init__.py", "    gc.disable()\n", "")
    _replace(root / "cli/__init__.py", "        gc.freeze()\n        gc.enable()\n", "        pass\n")


DEVICES = {
    "unchanged": None,
    "hand-written reader of `zwds chart` arguments": _without_reader,
    "private JSON scanner for the names table": _without_scanner,
    "replaced module class": _without_module_class,
    "`TYPE_CHECKING = False` instead of importing typing": _without_false_flag,
    "collector off and frozen for the run": _without_gc_switch,
}


def instructions(pythonpath: pathlib.Path) -> int:
    """Instructions of one `zwds chart` process with `pythonpath` first."""
    env = dict(os.environ, PYTHONPATH=str(pythonpath), PYTHONHASHSEED="0")
    command = [str(pathlib.Path(sys.executable).with_name("zwds")), *COMMAND]
    subprocess.run(command, env=env, check=True, capture_output=True)  # warm the profile cache
    with tempfile.NamedTemporaryFile() as out:
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}",
                               *command], env=env, check=True, capture_output=True, text=True)
    return int(re.search(r"Collected : (\d+)", done.stderr).group(1))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu-ms", type=float, required=True,
                        help="median CPU milliseconds of the unchanged `zwds chart` process")
    args = parser.parse_args()
    import zwds

    installed = pathlib.Path(zwds.__file__).parent
    counts = {}
    with tempfile.TemporaryDirectory() as folder:
        for name, remove in DEVICES.items():
            root = pathlib.Path(folder) / str(len(counts)) / "zwds"
            shutil.copytree(installed, root, ignore=shutil.ignore_patterns("__pycache__"))
            if remove is not None:
                remove(root)
            compileall.compile_dir(root, quiet=1)
            counts[name] = instructions(root.parent)
    base = counts.pop("unchanged")
    rate = args.cpu_ms / base
    print(f"unchanged: {base / 1e6:.1f} M instructions, {args.cpu_ms:.0f} ms CPU")
    for name, count in counts.items():
        print(f"{name}: saves {(count - base) / 1e6:.1f} M instructions, "
              f"{(count - base) * rate:.1f} ms")


if __name__ == "__main__":
    main()
