"""Natal charts of the births in a Dask DataFrame, partition by partition.

Needs the `dask` extra (``pip install vorlix-ziwei[dask]``). The same code runs on a laptop
and on a cluster: each partition goes through `zwds.batch.charts` on a worker, and the profile
travels to the workers as a path and an option selection (plain data), from which each worker
process composes its context once and keeps it.

    >>> import dask.dataframe as dd, pandas as pd, zwds.dask
    >>> births = pd.DataFrame({"born": pd.to_datetime(["1990-05-17T14:30"]), "sex": ["female"]})
    >>> frame = zwds.dask.charts(dd.from_pandas(births, npartitions=1), "born", "sex",
    ...                          tz=480, columns=["ziwei"])
    >>> frame.compute()["ziwei"].tolist()
    [8]
"""

from __future__ import annotations

import dataclasses
import functools
import json
from collections.abc import Iterable, Mapping
from typing import Any

import dask.dataframe as dd
import pandas as pd

from . import batch


@dataclasses.dataclass(frozen=True)
class ChartSettings:
    """What a worker needs to chart a partition: plain, picklable data only."""

    profile: str | None  # path of a profile's main file; None for the default profile
    selection: str  # the option selection as JSON
    tz: Any
    longitude: Any  # degrees east, or the name of a column holding them
    solar_time: str
    options: tuple[tuple[str, int], ...]
    columns: tuple[str, ...] | None
    threads: int | None
    chart_settings: str = "{}"  # the chart settings (zwds.settings()) as JSON
    school: str = "default"  # the school whose profile draws, when `profile` is None


@functools.lru_cache(maxsize=8)
def worker_context(profile: str | None, selection: str, school: str = "default") -> Any:
    """The context of a profile (the school's when None) and selection, composed once per
    process and kept."""
    chosen = json.loads(selection)
    if profile is None:
        from .model.profile import default_context

        return default_context(chosen, school=school)
    import _ziwei_native

    catalog = _ziwei_native.NativeZiweiDataCatalog(profile)
    return _ziwei_native.NativeZiweiContext(catalog._core_context_capsule(), chosen, [])


def chart_partition(frame: pd.DataFrame, birth_column: str, gender_column: str,
                    settings: ChartSettings) -> pd.DataFrame:
    """The charts of one partition's births, indexed like the partition."""
    longitude = settings.longitude
    if isinstance(longitude, str):
        longitude = frame[longitude].to_numpy(dtype="float64")
    drawn_with = json.loads(settings.chart_settings)
    context = None
    if not (settings.profile is None and settings.selection == "{}"
            and ("mutagens" in drawn_with or "brightness" in drawn_with)):
        # Tables of rows are composed with the school's profile by batch.charts itself.
        context = worker_context(settings.profile, settings.selection, settings.school)
    table = batch.charts(
        frame[birth_column],
        frame[gender_column].to_numpy(),
        tz=settings.tz,
        longitude=longitude,
        solar_time=settings.solar_time,
        options=dict(settings.options),
        context=context,
        settings=drawn_with,
        school=settings.school if context is None else "default",
        columns=settings.columns,
        threads=settings.threads,
    )
    result = table.to_pandas(types_mapper=pd.ArrowDtype)
    result.index = frame.index
    return result


def _school(school: str, profile: str | None) -> str:
    """The school checked here, before any worker sees it."""
    from .model.profile import check_school

    if check_school(school) != "default" and profile is not None:
        raise ValueError("give either a school or a profile, not both")
    return school


def charts(
    ddf: dd.DataFrame,
    birth_column: str,
    gender_column: str,
    *,
    tz: Any = None,
    longitude: Any = None,
    solar_time: str = "zone",
    options: Mapping[str, int] | None = None,
    profile: str | None = None,
    selection: Mapping[str, Any] | None = None,
    columns: Iterable[str] | None = None,
    threads: int | None = None,
    settings: Mapping[str, Any] | None = None,
    school: str = "default",
) -> dd.DataFrame:
    """A Dask DataFrame of the natal charts of `ddf`'s births, one row per row of `ddf`.

    birth_column and gender_column name the columns read as `zwds.batch.charts` reads births
    and genders; tz, solar_time, options and columns are passed on to it, and longitude is
    degrees east or the name of a column of them. profile (a path; if None the profile of
    `school`, "default" or "zhongzhou") and selection (the option selection by rule
    component) say which context the workers compose. settings are chart settings by name, as
    `zwds.batch.charts` takes them (its mutagens and brightness tables with the school's
    profile and no selection). Columns use pandas' Arrow-backed dtypes, so a partition with
    failed rows keeps the
    declared types (uint8 stays uint8, with nulls).
    """
    from .model.settings import checked

    drawn_with = checked(settings).changed  # checked here, before any worker runs
    settings = ChartSettings(
        profile=None if profile is None else str(profile),
        selection=json.dumps(dict(selection or {}), sort_keys=True),
        tz=tz,
        longitude=longitude,
        solar_time=solar_time,
        options=tuple(sorted((options or {}).items())),
        columns=None if columns is None else tuple(columns),
        threads=threads,
        chart_settings=json.dumps(drawn_with, sort_keys=True, ensure_ascii=False),
        school=_school(school, profile),
    )
    # The declared result: the charts of no births (an empty frame of the input's dtypes).
    empty = pd.DataFrame({name: pd.Series([], dtype=dtype) for name, dtype in ddf.dtypes.items()})
    meta = chart_partition(empty, birth_column, gender_column, settings)
    return ddf.map_partitions(chart_partition, birth_column, gender_column, settings, meta=meta)
