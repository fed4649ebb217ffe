"""Re-records the digests of one language's cases only, in outputs/outputs.json and
grids/grids.json: for an intended change of that language's outputs, leaving every other
language's digests as recorded. Usage: python tests/data/rerecord_lang.py en"""

import importlib.util
import json
import pathlib
import sys

HERE = pathlib.Path(__file__).parent


def _module(path: pathlib.Path):
    spec = importlib.util.spec_from_file_location(path.parent.name + "_record", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main(lang: str) -> None:
    outputs = _module(HERE / "outputs" / "record.py")
    path = HERE / "outputs" / "outputs.json"
    recorded = json.loads(path.read_text())
    for case in recorded:
        if case["lang"] == lang:
            case["outputs"] = outputs.outputs(case)
    path.write_text(json.dumps(recorded, indent=1) + "\n")
    grids = _module(HERE / "grids" / "record.py")
    path = HERE / "grids" / "grids.json"
    recorded = json.loads(path.read_text())
    for case in recorded:
        if case["lang"] == lang:
            case["drawings"] = grids.drawings(case, case["n"])
    path.write_text(json.dumps(recorded, indent=1) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])
