"""`zwds search`: runs of births whose charts meet the criteria, one line each, with a
progress bar on standard error while a long search runs in a terminal."""

from __future__ import annotations

import datetime as dt
import json
import sys
import time
from typing import Any, TextIO

from ..draw.view import WORDS, check_lang
from .common import UsageFailure

# The progress bar shows only when a search has run this long (seconds).
PROGRESS_AFTER = 0.5
BAR = 30


class ProgressBar:
    """A one-line bar on `stream`, drawn only if the work is still going after PROGRESS_AFTER."""

    def __init__(self, stream: TextIO) -> None:
        self.stream = stream
        self.started = time.monotonic()
        self.shown = False

    def __call__(self, share: float) -> None:
        if time.monotonic() - self.started < PROGRESS_AFTER:
            return
        done = int(max(0.0, min(1.0, share)) * BAR)
        self.stream.write(f"\rsearching [{'#' * done}{'.' * (BAR - done)}] {share:4.0%}")
        self.stream.flush()
        self.shown = True

    def close(self) -> None:
        if self.shown:
            self.stream.write("\r" + " " * (BAR + 20) + "\r")
            self.stream.flush()


_GENDER_KEYS = {"男": "male", "女": "female"}


def _clock(tz: str, solar_time: str, longitude: float | None, start: Any) -> Any:
    import zwds

    from ..model.moments import zone

    moment = dt.datetime(2000, 1, 1) if not isinstance(start, dt.datetime) else start
    offset = moment.replace(tzinfo=zone(tz)).utcoffset()
    minutes = int(offset.total_seconds() // 60)
    if solar_time == "zone":
        if longitude is not None:
            raise ValueError("--longitude needs --solar-time mean or apparent")
        return zwds.Clock.zone(minutes)
    if longitude is None:
        raise ValueError(f"--solar-time {solar_time} needs --longitude")
    if solar_time == "mean":
        return zwds.Clock.mean_solar(longitude, minutes)
    return zwds.Clock.apparent_solar(longitude, minutes)


# The closing line of a listing, by language: how many runs there are, and, when --limit cut
# the listing short, how many of them are shown.
COUNT_LINES = {
    "zh-Hans": ("共 {count} 段", "共 {count} 段，显示前 {shown} 段（--limit {limit}）"),
    "zh-Hant": ("共 {count} 段", "共 {count} 段，顯示前 {shown} 段（--limit {limit}）"),
    "en": ("{count} runs", "{shown} of {count} runs shown (--limit {limit})"),
    "ja": ("全 {count} 件", "全 {count} 件中 {shown} 件を表示（--limit {limit}）"),
    "ko": ("{count}개", "{count}개 중 {shown}개 표시 (--limit {limit})"),
    "vi": ("{count} khoảng", "hiển thị {shown} trên {count} khoảng (--limit {limit})"),
}


def _lunar(run: Any, lang: str) -> str:
    from ..model.names import lunar_date_label

    lunar = run.lunar
    date = lunar_date_label(lunar.month, lunar.day, lunar.is_leap, lang)
    if lang == "en":
        return f"lunar {lunar.year}, {date}"
    if lang == "ko":
        return f"음력 {lunar.year}년 {date}"
    if lang == "vi":
        return f"âm lịch {date} năm {lunar.year}"
    return f"{lunar.year}年{date}"


def search_text(criteria: list[str], start: str, end: str, gender: str, tz: str,
                limit: int, *, count_only: bool = False, as_json: bool = False,
                lang: str = "zh-Hans", solar_time: str = "zone",
                longitude: float | None = None, school: str = "default") -> str:
    """The runs found, one line each (or JSON lines), then how many there are."""
    import zwds

    check_lang(lang)
    clock = _clock(tz, solar_time, longitude, None)
    progress = ProgressBar(sys.stderr) if sys.stderr.isatty() else None
    found = zwds.search(*criteria, start=start, end=end,
                        gender=None if gender == "both" else _GENDER_KEYS.get(gender, gender),
                        limit=limit, clock=clock, progress=progress, school=school)
    try:
        if count_only:
            return str(found.count())
        runs = list(found)
    finally:
        if progress is not None:
            progress.close()
    if as_json:
        return "\n".join(json.dumps(run.as_dict(), ensure_ascii=False) for run in runs)
    words = WORDS[lang]
    lines = []
    for run in runs:
        branch = zwds.Branch.parse(run.hour)
        hour = run.hour.capitalize() if lang == "en" else \
            f"{words['hour']} {branch.label(lang)}" if lang == "vi" else \
            branch.label(lang) + words["hour"]
        lines.append(f"{run.start_local:%Y-%m-%d %H:%M} - {run.end_local:%Y-%m-%d %H:%M}  "
                     f"{_lunar(run, lang)}  {hour}  {zwds.Gender.parse(run.gender).label(lang)}")
    every, cut = COUNT_LINES[lang]
    if found.truncated:
        lines.append(cut.format(shown=len(runs), count=found.count(), limit=limit))
    else:
        lines.append(every.format(count=len(runs)))
    return "\n".join(lines)


def run(args: Any) -> str:
    if args.limit < 1:
        raise UsageFailure("--limit must be at least 1")
    return search_text(args.criteria, args.start, args.end, args.gender, args.tz, args.limit,
                       count_only=args.count, as_json=args.json, lang=args.lang,
                       solar_time=args.solar_time, longitude=args.longitude,
                       school=args.school)
