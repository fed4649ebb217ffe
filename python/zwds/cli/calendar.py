"""`zwds calendar`: the calendar page of a date: its lunar date, both sets of pillars and the
solar terms of its year with their instants in a zone."""

from __future__ import annotations

import datetime as dt

from ..draw.grid import display_width
from ..draw.view import WORDS, branch_text, check_lang, pillar_text

TYPE_CHECKING = False  # typing is imported by type checkers only
if TYPE_CHECKING:
    import argparse

# The 24 solar terms from 小寒 (the calendar's term index 0) on.
SOLAR_TERMS = {
    "zh-Hans": ("小寒", "大寒", "立春", "雨水", "惊蛰", "春分", "清明", "谷雨", "立夏", "小满",
                "芒种", "夏至", "小暑", "大暑", "立秋", "处暑", "白露", "秋分", "寒露", "霜降",
                "立冬", "小雪", "大雪", "冬至"),
    "zh-Hant": ("小寒", "大寒", "立春", "雨水", "驚蟄", "春分", "清明", "穀雨", "立夏", "小滿",
                "芒種", "夏至", "小暑", "大暑", "立秋", "處暑", "白露", "秋分", "寒露", "霜降",
                "立冬", "小雪", "大雪", "冬至"),
    "en": ("Minor Cold", "Major Cold", "Start of Spring", "Rain Water", "Awakening of Insects",
           "Spring Equinox", "Pure Brightness", "Grain Rain", "Start of Summer", "Grain Buds",
           "Grain in Ear", "Summer Solstice", "Minor Heat", "Major Heat", "Start of Autumn",
           "End of Heat", "White Dew", "Autumn Equinox", "Cold Dew", "Frost's Descent",
           "Start of Winter", "Minor Snow", "Major Snow", "Winter Solstice"),
    # 二十四節気 as Japanese calendars write them (啓蟄, 小満, 処暑).
    "ja": ("小寒", "大寒", "立春", "雨水", "啓蟄", "春分", "清明", "穀雨", "立夏", "小満",
           "芒種", "夏至", "小暑", "大暑", "立秋", "処暑", "白露", "秋分", "寒露", "霜降",
           "立冬", "小雪", "大雪", "冬至"),
    # 24절기 in hangul, as Korean calendars print them.
    "ko": ("소한", "대한", "입춘", "우수", "경칩", "춘분", "청명", "곡우", "입하", "소만",
           "망종", "하지", "소서", "대서", "입추", "처서", "백로", "추분", "한로", "상강",
           "입동", "소설", "대설", "동지"),
    # The tiết khí as Vietnamese calendars write them.
    "vi": ("Tiểu hàn", "Đại hàn", "Lập xuân", "Vũ thủy", "Kinh trập", "Xuân phân",
           "Thanh minh", "Cốc vũ", "Lập hạ", "Tiểu mãn", "Mang chủng", "Hạ chí", "Tiểu thử",
           "Đại thử", "Lập thu", "Xử thử", "Bạch lộ", "Thu phân", "Hàn lộ", "Sương giáng",
           "Lập đông", "Tiểu tuyết", "Đại tuyết", "Đông chí"),
}
TERMS_WORD = {"zh-Hans": "节气", "zh-Hant": "節氣", "en": "Solar terms", "ja": "二十四節気",
              "ko": "24절기", "vi": "Tiết khí"}
DEFAULT_ZONE = "+08:00"


def _parse(text: str, tz: str | None) -> tuple[dt.datetime, bool]:
    """The moment of a date or date-time, in `tz` (or its own offset, or China Standard Time),
    and whether a time of day was given."""
    from ..model.moments import FIRST_DATE, LAST_DATE, RANGE_TEXT, zone

    value = text.strip()
    with_time = "T" in value or " " in value
    try:
        moment = dt.datetime.fromisoformat(value if with_time else value + "T12:00")
    except ValueError:
        raise ValueError(f"invalid date '{text}': give 2026-03-10 or 2026-03-10T14:00") from None
    if moment.tzinfo is None:
        moment = moment.replace(tzinfo=zone(tz or DEFAULT_ZONE))
    elif tz is not None:
        moment = moment.astimezone(zone(tz))
    if not FIRST_DATE <= moment.date() <= LAST_DATE:
        raise ValueError(f"date {value} is outside the supported range ({RANGE_TEXT})")
    return moment, with_time


def _offset_text(moment: dt.datetime) -> str:
    minutes = int(moment.utcoffset().total_seconds() // 60)
    sign = "+" if minutes >= 0 else "-"
    return f"{sign}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"


def calendar_page(text: str, tz: str | None = None, lang: str = "zh-Hans") -> str:
    """The calendar page of a date or date-time as text lines."""
    import zwds

    check_lang(lang)
    words = WORDS[lang]
    moment, with_time = _parse(text, tz)
    chart = zwds.chart(moment, "male")
    birth = chart.birth
    lunar = birth.lunar_date
    pillars = 4 if with_time else 3
    if lang == "en":
        lunar_text = f"{lunar.year}, {lunar.label(lang)}"
        if with_time:
            lunar_text += f", {branch_text(birth.lunar_pillars.hour.branch, lang)} {words['hour']}"
    elif lang == "vi":  # năm Bính Ngọ, ngày 22 tháng 1, giờ Mùi
        lunar_text = f"{words['year']} {birth.lunar_pillars.year.label(lang)}, {lunar.label(lang)}"
        if with_time:
            lunar_text += f", {words['hour']} {birth.lunar_pillars.hour.branch.label(lang)}"
    else:
        lunar_text = f"{birth.lunar_pillars.year.label(lang)}{words['year']} {lunar.label(lang)}"
        if with_time:
            lunar_text += f" {birth.lunar_pillars.hour.branch.label(lang)}{words['hour']}"
    shown = moment.strftime("%Y-%m-%d %H:%M" if with_time else "%Y-%m-%d")
    rows = [
        (words["solar"], f"{shown} {_offset_text(moment)}"),
        (words["lunar"], lunar_text),
        (words["bazi"], " ".join(pillar_text(p.stem, p.branch, lang)
                                 for p in list(birth.solar_pillars)[:pillars])),
        (words["lunar_pillars"], " ".join(pillar_text(p.stem, p.branch, lang)
                                          for p in list(birth.lunar_pillars)[:pillars])),
    ]
    label_width = max(display_width(label) for label, _ in rows)
    lines = [label + " " * (label_width - display_width(label) + 1) + value
             for label, value in rows]
    lines.append("")
    lines.append(f"{TERMS_WORD[lang]} {moment.year} ({_offset_text(moment)})")
    lines += _terms(moment, lang)
    return "\n".join(lines)


def _terms(moment: dt.datetime, lang: str) -> list[str]:
    from ..model.moments import calendar_for

    zone_info = moment.tzinfo
    calendar = calendar_for(int(moment.utcoffset().total_seconds() // 60))
    names = SOLAR_TERMS[lang]
    name_width = max(display_width(name) for name in names)
    entries = []
    for index, instant in calendar.solar_terms(moment.year):
        local = instant.to_datetime().astimezone(zone_info)
        name = names[index]
        entries.append(name + " " * (name_width - display_width(name) + 1)
                       + local.strftime("%m-%d %H:%M"))
    # Two columns: the first half of the year on the left.
    half = (len(entries) + 1) // 2
    width = max(display_width(entry) for entry in entries)
    out = []
    for n in range(half):
        left = entries[n]
        right = entries[n + half] if n + half < len(entries) else ""
        out.append("  " + left + " " * (width - display_width(left) + 4) + right)
    return [line.rstrip() for line in out]


def run(args: argparse.Namespace) -> str:
    return calendar_page(args.date, args.tz, args.lang)
