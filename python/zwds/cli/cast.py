"""`zwds cast`: a casting chart from a text of digits, a casting number or at random."""

from __future__ import annotations

from .common import UsageFailure, drawing

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse


def run(args: argparse.Namespace) -> str | bytes:
    import zwds

    given = [args.text is not None, args.number is not None, args.random]
    if sum(given) != 1:
        raise UsageFailure("give exactly one of TEXT, --number N or --random")
    if args.number is not None and not 0 <= args.number <= 259199:
        raise UsageFailure(f"--number {args.number} is outside 0..259199")
    if args.text is not None and not (args.text.isascii() and args.text.isdigit()):
        raise UsageFailure(f"casting text '{args.text}' must be digits 0-9 only")
    chart = zwds.cast(number=args.number, text=args.text, gender=args.gender,
                      school=args.school)
    return drawing(chart, None, 0, args)
