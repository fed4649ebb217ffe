"""`python -m zwds`: the zwds command."""

from .cli import program

raise SystemExit(program())
