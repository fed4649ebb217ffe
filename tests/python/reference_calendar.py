"""The Chinese calendar in China Standard Time worked out from the published reference tables
under tests/data/calendar, independently of the native calendar: lunar dates from the table of
months, the four pillars and the day count since the previous jie from the table of solar terms
and the sexagenary day cycle. The solar terms are given to the second and the native calendar
agrees with them within a minute, so callers keep a few minutes away from every term. One
month starts a day apart from the tables (the native calendar's reference tests list it: a new
moon 1.4 s before CST midnight); callers keep away from it too."""

from __future__ import annotations

import bisect
import datetime as dt
import pathlib

DATA = pathlib.Path(__file__).resolve().parents[1] / "data" / "calendar"
CST = dt.timedelta(hours=8)
CYCLE_EPOCH = dt.date(2000, 1, 1)  # a wu-wu day, index 54 of the cycle
# First days in the tables of the months the native calendar starts a day apart.
MONTHS_STARTING_APART = [
    dt.date(2057, 9, 29),
]


def pack(stem: int, branch: int) -> int:
    return 16 * stem + branch


def day_pillar(day: dt.date) -> tuple[int, int]:
    n = (54 + (day - CYCLE_EPOCH).days) % 60
    return n % 10, n % 12


def leap_adjustment(year, month, day, leap, month_name, strategy):
    month = 12 if month == 13 else month
    if leap and (strategy == 1 or (strategy == 2 and day > 15)):
        if month_name == 2:
            year += 1
        month += 1
        if month == 13:
            month, year = 1, year + 1
    return year, month


class ReferenceCalendar:
    def __init__(self):
        self.months = []  # (first civil day, lunar year, month, leap)
        for line in (DATA / "lunar_months_1900_2100.tsv").read_text().splitlines()[1:]:
            year, month, leap, _days, first = line.split("\t")
            self.months.append((dt.date.fromisoformat(first), int(year), int(month), int(leap)))
        self.month_starts = [entry[0] for entry in self.months]
        self.terms = []  # (UTC, term index, is jie), in time order
        for line in (DATA / "solar_terms_1900_2100.tsv").read_text().splitlines()[1:]:
            index, is_jie, beijing = line.split("\t")
            self.terms.append((dt.datetime.fromisoformat(beijing) - CST, int(index), int(is_jie)))
        self.term_times = [term[0] for term in self.terms]
        self.jie = [term for term in self.terms if term[2]]
        self.jie_times = [term[0] for term in self.jie]

    def leap_months(self):
        return [entry for entry in self.months if entry[3]]

    def minutes_to_nearest_term(self, utc: dt.datetime) -> float:
        i = bisect.bisect_left(self.term_times, utc)
        near = self.term_times[max(i - 1, 0) : i + 1]
        return min(abs((t - utc).total_seconds()) for t in near) / 60.0

    def previous_jie(self, utc: dt.datetime):
        return self.jie[bisect.bisect_right(self.jie_times, utc) - 1]

    def lunar_date(self, day: dt.date):
        first, year, month, leap = self.months[bisect.bisect_right(self.month_starts, day) - 1]
        return year, month, (day - first).days + 1, leap

    def facts(self, utc: dt.datetime, rat_hour_mode: int, leap_month_strategy: int) -> dict:
        """The facts dict of a birth at a UTC moment read in China Standard Time."""
        local = utc + CST
        late = local.hour == 23
        day = local.date()
        counted_day = day + dt.timedelta(days=1) if (rat_hour_mode == 0 and late) else day

        lunar_year, month, lunar_day, leap = self.lunar_date(counted_day)
        effective_year, effective_month = leap_adjustment(
            lunar_year, month, lunar_day, leap, leap, leap_month_strategy
        )

        jie_utc, jie_index, _ = self.previous_jie(utc)
        jie_local = jie_utc + CST
        solar_year = jie_local.year if jie_index >= 2 else jie_local.year - 1
        year_stem, year_branch = (solar_year + 6) % 10, (solar_year + 8) % 12
        month_branch = (jie_index // 2 + 1) % 12
        month_stem = (2 * (year_stem % 5 + 1) + (month_branch - 2) % 12) % 10
        day_stem, day_branch = day_pillar(counted_day)
        hour_branch = (local.hour + 1) // 2 % 12
        hour_day = day + dt.timedelta(days=1) if (late and rat_hour_mode in (0, 1)) else day
        hour_stem = (day_pillar(hour_day)[0] % 5 * 2 + hour_branch) % 10

        jie_day = jie_local.date()
        if rat_hour_mode == 0 and jie_local.hour == 23:
            jie_day += dt.timedelta(days=1)

        lunar_year_stem = (effective_year + 6) % 10
        solar = [
            pack(year_stem, year_branch),
            pack(month_stem, month_branch),
            pack(day_stem, day_branch),
            pack(hour_stem, hour_branch),
        ]
        lunar = [
            pack(lunar_year_stem, (effective_year + 8) % 12),
            pack((effective_month + 2 * (lunar_year_stem % 5) + 1) % 10, (effective_month + 1) % 12),
            solar[2],
            solar[3],
        ]
        return {
            "lunar_year": lunar_year,
            "lunar_month": month,
            "lunar_day": lunar_day,
            "lunar_is_leap": bool(leap),
            "lunar_month_name": leap,
            "effective_lunar_year": effective_year,
            "effective_lunar_month": effective_month,
            "solar_day_from_previous_jie": (counted_day - jie_day).days + 1,
            "solar_pillars": solar,
            "lunar_pillars": lunar,
        }

    def near_a_month_starting_apart(self, day: dt.date) -> bool:
        """Whether a civil day lies in or next to a month the native calendar starts apart."""
        return any(abs((day - first).days) <= 31 for first in MONTHS_STARTING_APART)

    def jie_local_near_day_change(self, utc: dt.datetime, minutes: float) -> bool:
        """Whether the previous jie falls within `minutes` of 23:00 or 00:00 CST."""
        local = self.previous_jie(utc)[0] + CST
        since_midnight = local.hour * 60 + local.minute + local.second / 60
        return any(abs(since_midnight - edge) < minutes for edge in (0, 23 * 60, 24 * 60))
