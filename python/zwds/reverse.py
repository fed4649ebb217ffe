"""`zwds search` on the engine's reverse lookup: births in a span whose charts put given stars
on given branches, one line per run of equal charts."""

from __future__ import annotations

import datetime as dt
import sys

from .names import BRANCH_KEYS, BRANCH_NAMES

# The stars the reverse lookup can place, in the order of its nine targets.
TARGET_STARS = ("lucun", "hongluan", "zuofu", "youbi", "wenchang", "wenqu", "santai", "bazuo",
                "ziwei")
BIRTH_OPTIONS = [0, 2, 0, 1, 1, 1]


def parse_targets(criteria: list[str]) -> list[int]:
    """The nine branch targets (-1 where not asked) from STAR@BRANCH criteria."""
    targets = [-1] * len(TARGET_STARS)
    for text in criteria:
        star, sep, branch = text.partition("@")
        if not sep:
            raise ValueError(f"invalid criterion '{text}': give STAR@BRANCH, e.g. ziwei@wu")
        if star not in TARGET_STARS:
            raise ValueError(f"unknown star '{star}' in '{text}' (expected one of "
                             f"{', '.join(TARGET_STARS)})")
        if branch in BRANCH_KEYS:
            code = BRANCH_KEYS.index(branch)
        elif len(branch) == 1 and branch in BRANCH_NAMES:
            code = BRANCH_NAMES.index(branch)
        else:
            raise ValueError(f"unknown branch '{branch}' in '{text}' (expected zi .. hai or "
                             "子 .. 亥)")
        slot = TARGET_STARS.index(star)
        if targets[slot] not in (-1, code):
            raise ValueError(f"star '{star}' is asked on two branches")
        targets[slot] = code
    return targets


def _span_end(text: str, zone: dt.tzinfo) -> dt.datetime:
    moment = _moment(text, zone)
    if "T" not in text and " " not in text.strip():
        moment += dt.timedelta(days=1, minutes=-1)
    return moment


def _moment(text: str, zone: dt.tzinfo) -> dt.datetime:
    try:
        moment = dt.datetime.fromisoformat(text.strip())
    except ValueError:
        raise ValueError(f"invalid date '{text}': give 2000-01-31 or 2000-01-31T14:00") \
            from None
    return moment.replace(tzinfo=zone) if moment.tzinfo is None else moment.astimezone(zone)


def search_text(criteria: list[str], start: str, end: str, gender: str, tz: str,
                limit: int) -> str:
    """The runs found as lines: local start, lunar date and hour, then a count."""
    from vorlix._native import CalendarDateTime, SplitJulianDate

    from .moments import FIRST_DATE, LAST_DATE, RANGE_TEXT, calendar_for, zone
    from .profile import default_context

    targets = parse_targets(criteria)
    zone_info = zone(tz)
    first, last = _moment(start, zone_info), _span_end(end, zone_info)
    if last < first:
        raise ValueError(f"--to {end} is before --from {start}")
    for moment in (first, last):
        if not FIRST_DATE <= moment.date() <= LAST_DATE:
            raise ValueError(f"{moment.date()} is outside the supported range ({RANGE_TEXT})")
    offset = int(first.utcoffset().total_seconds() // 60)
    if sys.stderr.isatty():
        print(f"searching {first:%Y-%m-%d %H:%M} .. {last:%Y-%m-%d %H:%M} ...",
              end="\r", file=sys.stderr, flush=True)
    matches, _ = default_context().reverse_calendar(
        calendar_for(offset), SplitJulianDate.from_datetime(first),
        SplitJulianDate.from_datetime(last),
        CalendarDateTime.from_datetime(first.replace(tzinfo=None)), 0, 0.0,
        ("male", "female").index(gender), BIRTH_OPTIONS, targets)
    if sys.stderr.isatty():
        print(" " * 60, end="\r", file=sys.stderr, flush=True)
    lines = []
    for instant, _local, lunar, hour, _segment in matches[:limit]:
        local = instant.to_datetime().astimezone(zone_info)
        leap = "leap " if lunar["is_leap"] else ""
        lines.append(f"{local:%Y-%m-%d %H:%M%z}  lunar {lunar['year']}-{leap}"
                     f"{lunar['month']:02d}-{lunar['day']:02d} {BRANCH_KEYS[hour]} hour")
    shown = f", first {limit} shown" if len(matches) > limit else ""
    lines.append(f"{len(matches)} births found{shown}")
    return "\n".join(lines)
