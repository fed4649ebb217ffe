"""zwds.dask on a real LocalCluster of two worker processes: the same charts as the batch."""

from __future__ import annotations

import numpy as np
import pandas as pd
import pytest

import zwds
import zwds.batch
import zwds.dask

dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("dask.distributed")


def births(rows: int) -> pd.DataFrame:
    rng = np.random.default_rng(5)
    # Twenty years: each worker process computes the calendar years it meets once.
    start = np.datetime64("1990-01-01", "s").astype(np.int64)
    end = np.datetime64("2010-01-01", "s").astype(np.int64)
    frame = pd.DataFrame({
        "born": rng.integers(start, end, size=rows).astype("datetime64[s]"),
        "gender": rng.choice(["male", "female"], size=rows),
        "longitude": rng.uniform(70.0, 135.0, size=rows),
    })
    frame.loc[7, "born"] = pd.NaT
    return frame


def test_cluster_charts_equal_the_batch():
    frame = births(2400)
    selection = {"placement": {"tiankui": "option2"}}
    options = {"rat_hour_mode": 1}
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        ddf = dd.from_pandas(frame, npartitions=6)
        lazy = zwds.dask.charts(ddf, "born", "gender", tz="Asia/Shanghai", options=options,
                                selection=selection, threads=1)
        got = lazy.compute()
        solar = zwds.dask.charts(ddf, "born", "gender", solar_time="mean",
                                 longitude="longitude", columns=["ziwei", "lunar_day"]).compute()
        contexts_made = client.run(lambda: zwds.dask.worker_context.cache_info().misses)
    assert list(lazy.dtypes.items()) == list(got.dtypes.items()), "meta matches the result"
    expected = zwds.batch.charts(
        frame["born"], frame["gender"].to_numpy(), tz="Asia/Shanghai", options=options,
        context=zwds.default_context(selection),
    ).to_pandas(types_mapper=pd.ArrowDtype)
    pd.testing.assert_frame_equal(got, expected)
    assert got["error"].iloc[7] == "missing birth time"
    expected_solar = zwds.batch.charts(
        frame["born"], frame["gender"].to_numpy(), solar_time="mean",
        longitude=frame["longitude"].to_numpy(), columns=["ziwei", "lunar_day"],
    ).to_pandas(types_mapper=pd.ArrowDtype)
    pd.testing.assert_frame_equal(solar, expected_solar)
    # Each worker composed each (profile, selection) it met once, however many partitions.
    assert all(1 <= made <= 2 for made in contexts_made.values()), contexts_made
    assert len(contexts_made) == 2


def test_charts_and_horoscopes_travel_to_workers_and_back():
    import operator

    charts = [zwds.chart("1990-05-17T14:30+08:00", "female", options={"sihua": "option2"}),
              zwds.chart("1984-02-02T23:00", "male", tz="Asia/Shanghai").modify(month=3),
              zwds.cast(number=1234, gender="male")]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        edited = client.gather(client.map(operator.methodcaller("shift_life_palace", 2), charts))
        horoscope = client.submit(operator.methodcaller("horoscope", "2026-03"),
                                  charts[0]).result()
    assert edited == [chart.shift_life_palace(2) for chart in charts]
    assert [c.to_dict() for c in edited] == [c.shift_life_palace(2).to_dict() for c in charts]
    assert horoscope.to_dict() == charts[0].horoscope("2026-03").to_dict()
