"""Writes the fuzzer's seed corpus from the tests' JSON cases.

    python tests/fuzz/seed_corpus.py OUT_DIR

Seeds: every raw string literal R"(...)" of the C++ rule tests (JSON documents for the reader),
the committed seeds in tests/fuzz/corpus, and every module of the Python rule-module tests as
its label and five documents joined by NUL bytes (for module building).
"""

from __future__ import annotations

import hashlib
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODULE_KEYS = ("label", "stars_json", "brightness_json", "sihua_json", "flow_json", "masters_json")


def raw_literals(path: pathlib.Path) -> list[str]:
    return re.findall(r'R"\((.*?)\)"', path.read_text(encoding="utf-8"), flags=re.S)


def python_modules() -> list[dict]:
    sys.path.insert(0, str(ROOT / "tests" / "python"))
    import test_rule_modules  # noqa: PLC0415 (the tests' own module dicts)

    found = []
    for value in vars(test_rule_modules).values():
        if isinstance(value, dict) and set(MODULE_KEYS) <= set(value):
            found.append(value)
    return found


def main() -> int:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    seeds: list[bytes] = [p.read_bytes() for p in (ROOT / "tests" / "fuzz" / "corpus").iterdir()]
    for test in sorted((ROOT / "tests" / "cpp").glob("rules_*_test.cpp")):
        seeds += [text.encode("utf-8") for text in raw_literals(test)]
    for module in python_modules():
        parts = [module[key] for key in MODULE_KEYS]
        seeds.append(b"\0".join(p.encode("utf-8") if isinstance(p, str) else p for p in parts))
    # A module of the five document kinds, so that every reader of them is reached.
    sample = {"ming_zhu": {"table": {str(b): "ziwei" for b in range(12)}, "boundary": "solar"}}
    seeds.append(b"\0".join([
        b"seed",
        b'[{"key":"a","rule":{"type":"lookup","anchor":"year_stem","table":{"jia":1}}}]',
        b'{"a":[0,1,2,3,4,5,6,-1,0,1,2,3]}',
        b'{"jia":{"lu":"a","ji":3}}',
        b'[{"key":"liu.a","rule":{"type":"pipeline","steps":[{"type":"constant","value":2}]}}]',
        json.dumps(sample).encode("utf-8"),
    ]))
    for seed in seeds:
        (out / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
    print(f"{len(seeds)} seeds in {out}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
