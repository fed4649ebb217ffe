"""Engine statuses reach Python through vorlix.errors with their label, name and category."""

from __future__ import annotations

import pytest

import vorlix.errors


def test_engine_failure_carries_label_code_name_and_category(make_chart):
    with pytest.raises(vorlix.errors.VorlixError) as caught:
        make_chart(chart_mode=3)
    error = caught.value
    assert isinstance(error, ValueError), "invalid argument also derives from ValueError"
    assert (error.label, error.code, error.name, error.message, error.category) == (
        "ZiweiContext.compute_anchors",
        -1,
        "VORLIX_ERROR_INVALID_ARGUMENT",
        "invalid argument",
        1,
    )
    assert str(error) == (
        "ZiweiContext.compute_anchors: invalid argument (VORLIX_ERROR_INVALID_ARGUMENT, -1)"
    )


def test_raiser_that_returns_is_reported(make_chart, monkeypatch):
    calls = []
    monkeypatch.setattr(vorlix.errors, "_raise_for_status", lambda *args: calls.append(args))
    with pytest.raises(RuntimeError, match="^native status raiser returned without throwing$"):
        make_chart(chart_mode=3)
    assert calls == [
        ("ZiweiContext.compute_anchors", -1, "VORLIX_ERROR_INVALID_ARGUMENT", "invalid argument", 1)
    ]


def test_missing_raiser_propagates_its_attribute_error(make_chart, monkeypatch):
    monkeypatch.delattr(vorlix.errors, "_raise_for_status")
    with pytest.raises(AttributeError):
        make_chart(chart_mode=3)


@pytest.mark.parametrize(
    ("code", "category", "expected_class"),
    [
        (-1, 1, vorlix.errors.InvalidArgumentError),
        (-2, 1, vorlix.errors.OutOfMemoryError),
        (-3, 1, vorlix.errors.UsageError),
        (-1004, 10, vorlix.errors.EphemerisError),
        (-2001, 20, vorlix.errors.FileError),
        (-3001, 30, vorlix.errors.TimeError),
        (-4001, 40, vorlix.errors.OtherError),
        (-5001, 50, vorlix.errors.EventError),
        (-6001, 60, vorlix.errors.RuntimeServiceError),
        (-7000, 999, vorlix.errors.OtherError),
    ],
    ids=lambda value: str(value) if isinstance(value, int) else None,
)
def test_raise_for_status_picks_the_class_of_the_category(code, category, expected_class):
    with pytest.raises(expected_class) as caught:
        vorlix.errors._raise_for_status("label", code, "NAME", "message", category)
    assert type(caught.value) is expected_class
    assert str(caught.value) == f"label: message (NAME, {code})"
    assert isinstance(vorlix.errors.OutOfMemoryError("l", -2, "n", "m", 1), MemoryError)
