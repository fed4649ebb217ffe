"""Every output of a few hundred random charts and horoscopes stays byte for byte what it was
when tests/data/outputs/outputs.json was recorded."""

import importlib.util
import json
import pathlib

import pytest

DATA = pathlib.Path(__file__).parents[1] / "data" / "outputs"
RECORDED = json.loads((DATA / "outputs.json").read_text())
_spec = importlib.util.spec_from_file_location("record_outputs", DATA / "record.py")
record = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(record)


@pytest.mark.parametrize("case", RECORDED, ids=lambda c: f"{c['birth']}-{c['lang']}")
def test_outputs_keep_their_bytes(case):
    found = record.outputs(case)
    changed = {form: digest for form, digest in found.items() if case["outputs"][form] != digest}
    assert not changed, f"outputs changed: {sorted(changed)}"
