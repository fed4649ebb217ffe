"""The zwds command: charts, horoscopes, the calendar, the reverse lookup and casting charts.

    zwds chart 1990-05-17T14:30+08:00 --gender female
    zwds flow 1990-05-17T14:30+08:00 --gender female --at 2026-03
    zwds calendar 2026-03-10
    zwds search ziwei@wu lucun@shen --from 2000 --to 2001 --gender male
    zwds cast --number 1234 --gender male

One module per subcommand (its `run(args)` returns the output); `parser` declares them all.
Every error is one line on standard error with exit code 2, naming what to fix.
"""

from __future__ import annotations

import os
import sys

from .common import PROGRAM, UsageFailure
from .quick import quick_arguments

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse
    from collections.abc import Sequence

COMMANDS = ("chart", "flow", "calendar", "search", "cast", "serve")


def build_parser(command: str | None = None) -> argparse.ArgumentParser:
    """The command line's parser (see `parser.build_parser`)."""
    from .parser import build_parser

    return build_parser(command)


def _command_of(argv: Sequence[str]) -> str | None:
    """The command a command line names: its first word that is not an option (the top level
    has no option that takes a value); None when it names none of them."""
    for word in argv:
        if not word.startswith("-"):
            return word if word in COMMANDS else None
        if word == "--":
            return None
    return None


def _run(args: argparse.Namespace) -> str | bytes:
    """The output of the subcommand that `args` names, from its own module."""
    import importlib

    return importlib.import_module(f"{__name__}.{args.command}").run(args)


def _write(output: str | bytes, path: str | None) -> None:
    if not output and path is None:  # a command that printed what it had to say (serve)
        return
    if path is not None:
        data = output.encode("utf-8") + b"\n" if isinstance(output, str) else output
        try:
            with open(path, "wb") as file:
                file.write(data)
        except OSError as error:
            raise UsageFailure(f"cannot write '{path}': {error.strerror or error}") from None
        return
    if isinstance(output, bytes):
        if sys.stdout.isatty():
            raise UsageFailure("PNG is binary: give --output FILE or redirect standard output")
        sys.stdout.buffer.write(output)
        sys.stdout.flush()
        return
    sys.stdout.write(output + "\n")
    sys.stdout.flush()


def _message(error: BaseException) -> str:
    text = " ".join(str(error).split()) or type(error).__name__
    return text


def _show_warning(message: Warning | str, category: type, filename: str, lineno: int,
                  file: object = None, line: str | None = None) -> None:
    """A warning as the command's one line on standard error, without a source line."""
    print(f"{PROGRAM}: warning: {_message(message)}", file=sys.stderr)


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line; every error prints one line and returns 2, every warning (such as
    a cache folder that is not the user's alone) one line on standard error."""
    import warnings

    with warnings.catch_warnings():
        warnings.showwarning = _show_warning
        return _main(argv)


def _main(argv: Sequence[str] | None) -> int:
    try:
        words = sys.argv[1:] if argv is None else list(argv)
        args = quick_arguments(words) or build_parser(_command_of(words)).parse_args(words)
        output = _run(args)
        _write(output, getattr(args, "output", None))
    except UsageFailure as error:
        print(f"{PROGRAM}: error: {_message(error)}", file=sys.stderr)
        return 2
    except BrokenPipeError:
        # The reader (e.g. `| head`) has gone: say nothing more, and keep Python's exit-time
        # flush of stdout from failing again.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except SystemExit as done:  # --help and --version
        return done.code if isinstance(done.code, int) else 0
    except KeyboardInterrupt:
        print(f"{PROGRAM}: interrupted", file=sys.stderr)
        return 130
    except (ValueError, TypeError, LookupError, OSError, ArithmeticError) as error:
        print(f"{PROGRAM}: error: {_message(error)}", file=sys.stderr)
        return 2
    except Exception as error:  # noqa: BLE001 - no traceback for any input
        print(f"{PROGRAM}: error: {type(error).__name__}: {_message(error)}", file=sys.stderr)
        return 2
    return 0


def program() -> int:
    """The installed command and `python -m zwds`: `main()` in a process that ends with it.

    The cyclic garbage collector is off for the run, and what the run leaves is frozen before
    the interpreter exits: a run makes little garbage and its objects (modules, classes, the
    chart) live to the end, so the collections during the imports and the full ones of the
    interpreter's exit would walk every object for nothing (about a twelfth of a chart run)."""
    import gc

    gc.disable()
    try:
        return main()
    finally:
        gc.freeze()
        gc.enable()
