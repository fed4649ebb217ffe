"""Writes the seed corpora of the cache decoders' fuzzers from real cache entries.

    python tests/fuzz/seed_decoders.py OUT_DIR

OUT_DIR/snapshot: the payloads of the compiled profile cache's entries of the test fixture
profiles and the default profile. OUT_DIR/search_calendar: the payloads of search calendar
entries of a few years on zone time and on both solar clocks. A payload is an entry without its
header (magic, format, key, size, checksum).
"""

from __future__ import annotations

import hashlib
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
HEADER_BYTES = 8 + 4 + 32 + 8 + 32


def payloads(folder: pathlib.Path, prefix: str) -> list[bytes]:
    return [entry.read_bytes()[HEADER_BYTES:] for entry in sorted(folder.glob(f"{prefix}-*.bin"))]


def main() -> int:
    import zwds
    from zwds import _core
    from zwds.model.moments import calendar_for

    out = pathlib.Path(sys.argv[1])
    with tempfile.TemporaryDirectory() as scratch:
        cache = pathlib.Path(scratch) / "cache"
        profiles = sorted((ROOT / "tests" / "data" / "profiles").glob("*/profile.toml"))
        for profile in [*profiles, zwds.default_profile_path()]:
            try:
                _core.load_catalog_cached(str(profile), str(cache))
            except RuntimeError:
                pass  # a fixture that shows a fault: nothing stored
        for mode, longitude in ((0, 0.0), (1, 2.0), (2, -1.5)):
            _core.search_calendar_cached(calendar_for(480), mode, longitude, 2000, 2001, 2000,
                                         2001, str(cache))
        corpora = {"snapshot": payloads(cache, "profile"),
                   "search_calendar": payloads(cache, "searchcal")}
    for name, seeds in corpora.items():
        folder = out / name
        folder.mkdir(parents=True, exist_ok=True)
        for seed in seeds:
            (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)
        print(f"{len(seeds)} {name} seeds in {folder}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
