"""The README's Python examples run as written, and the results their comments show are the
results they give."""

from __future__ import annotations

import ast
import pathlib
import re

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def _examples() -> list[tuple[str, str]]:
    """(first line, code) of every Python example: fenced ```python blocks and indented blocks
    that start with an import."""
    text = README.read_text(encoding="utf-8")
    found = [m[1] for m in re.finditer(r"^```python\n(.*?)^```", text, re.M | re.S)]
    for block in re.finditer(r"(?:^(?: {4}.*)?\n)+", text, re.M):
        lines = block[0].strip("\n").splitlines()
        if lines and re.match(r" {4}(import|from) \w", lines[0]):
            found.append("\n".join(line[4:] for line in lines))
    return [(code.splitlines()[0], code) for code in found]


def _shown_results(code: str) -> list[tuple[int, str, object]]:
    """(line, expression, shown value) for each expression whose comment (at its end or on the
    next line alone) is a Python literal."""
    lines = code.splitlines()
    shown = []
    for number, line in enumerate(lines):
        statement, _, comment = line.partition("  #")
        if not comment and number + 1 < len(lines) and lines[number + 1].startswith("# "):
            comment = lines[number + 1][1:]
        try:
            ast.parse(statement.strip(), mode="eval")
            value = ast.literal_eval(comment.strip())
        except (SyntaxError, ValueError):
            continue
        shown.append((number, statement.strip(), value))
    return shown


EXAMPLES = _examples()


def test_the_readme_has_its_examples():
    firsts = [first for first, _ in EXAMPLES]
    assert "chart.patterns(" in "\n".join(code for _, code in EXAMPLES)
    assert len(firsts) >= 4, firsts


@pytest.mark.parametrize("code", [code for _, code in EXAMPLES],
                         ids=[first for first, _ in EXAMPLES])
def test_readme_example_runs_and_shows_its_results(code, capsys):
    if "to_pandas" in code:
        pytest.importorskip("pandas")
    namespace: dict = {"__name__": "readme"}
    lines = code.splitlines()
    done = 0
    for number, expression, value in _shown_results(code):
        exec(compile("\n".join(lines[done:number]) + "\n", "README.md", "exec"), namespace)
        assert eval(expression, namespace) == value, expression
        done = number
    exec(compile("\n".join(lines[done:]) + "\n", "README.md", "exec"), namespace)
    capsys.readouterr()


def test_the_readme_names_extras_by_the_distribution_and_they_bring_what_it_calls():
    import tomllib

    project = tomllib.loads((README.parent / "pyproject.toml").read_text())["project"]
    text = README.read_text(encoding="utf-8")
    named = set(re.findall(r"`([\w.-]+)\[(\w+)\]`", text))
    assert named and {name for name, _ in named} == {project["name"]}, named
    assert {extra for _, extra in named} <= set(project["optional-dependencies"])
    if "to_pandas()" in text:
        assert any(r.startswith("pandas") for r in project["optional-dependencies"]["batch"])
