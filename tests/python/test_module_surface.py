"""The module as Python sees it: its attributes, registration and import-time checks."""

from __future__ import annotations

import subprocess
import sys
import textwrap

import pytest


def test_module_attributes_and_docstring(native):
    public = {name for name in dir(native) if not name.startswith("__")}
    assert public == {
        "clock_time",
        "step_clock",
        "NativeZiweiDataCatalog",
        "NativeZiweiContext",
        "NativeZiweiChart",
        "NativeCastingChart",
    }
    assert native.__doc__ == "Direct pybind11 bindings for the optional Vorlix Ziwei extension"


def test_chart_class_has_no_constructor(native):
    with pytest.raises(TypeError, match=r"NativeZiweiChart: No constructor defined!"):
        native.NativeZiweiChart()


def test_positional_only_methods_reject_keywords(small_context):
    with pytest.raises(TypeError):
        small_context.find_star(key="ziwei")
    assert small_context.find_star("ziwei") == 0


def _import_with_fake_bridge(version: int, size: int) -> subprocess.CompletedProcess:
    """Imports _ziwei_native in a fresh interpreter whose vorlix._native table has this header."""
    script = textwrap.dedent(
        f"""
        import ctypes, sys, types
        header = (ctypes.c_char * 248)()
        ctypes.memmove(header, ctypes.byref(ctypes.c_int32({version})), 4)
        ctypes.memmove(ctypes.addressof(header) + 8, ctypes.byref(ctypes.c_uint64({size})), 8)
        make = ctypes.pythonapi.PyCapsule_New
        make.restype = ctypes.py_object
        make.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
        fake = types.ModuleType("vorlix._native")
        fake._CALENDAR_API = make(ctypes.addressof(header), b"vorlix._native._CALENDAR_API.v1", None)
        import vorlix
        sys.modules["vorlix._native"] = fake
        vorlix._native = fake
        try:
            import _ziwei_native
        except ImportError as error:
            print("ImportError:", error)
        else:
            print("imported")
        """
    )
    return subprocess.run(
        [sys.executable, "-I", "-c", script], capture_output=True, text=True, check=False
    )


@pytest.mark.parametrize(
    ("version", "size", "expected"),
    [
        (1, 248, "imported"),
        (2, 248, "ImportError: incompatible Vorlix calendar bridge; upgrade the base package"),
        (1, 256, "ImportError: incompatible Vorlix calendar bridge; upgrade the base package"),
        (1, 240, "ImportError: incompatible Vorlix calendar bridge; upgrade the base package"),
    ],
    ids=["matching", "version-2", "longer-table", "shorter-table"],
)
def test_bridge_header_is_checked(version, size, expected):
    result = _import_with_fake_bridge(version, size)
    assert result.stdout.strip() == expected, result.stderr


def test_import_fails_without_the_base_package():
    script = textwrap.dedent(
        """
        import sys
        sys.modules["vorlix._native"] = None
        try:
            import _ziwei_native
        except ImportError as error:
            print(type(error).__name__, error, type(error.__cause__).__name__)
        """
    )
    result = subprocess.run(
        [sys.executable, "-I", "-c", script], capture_output=True, text=True, check=False
    )
    assert result.stdout.strip() == "ImportError initialization failed ModuleNotFoundError"


REGISTRATION_ORDER = {
    "NativeZiweiDataCatalog": ["__init__", "_core_context_capsule", "reload", "generation"],
    "NativeZiweiContext": [
        "__init__", "generation", "star_count", "find_star", "star_metadata", "casting",
        "create_chart_calendar", "reverse_calendar", "create_chart",
    ],
    "NativeZiweiChart": [
        "modify", "shift_life_palace", "reset", "placement", "omitted_placements", "anchors",
        "summary", "star_position", "star_palace", "brightness", "palace_stars",
        "transform_mask", "has_transform", "set_flow_calendar", "_oracle_limits",
        "truncate_flow", "flow_layer_count", "flow_star_position", "flow_layer_summary",
        "flow_palace_stars",
    ],
    "NativeCastingChart": [
        "summary", "omitted_placements", "star_position", "star_palace", "brightness",
        "palace_stars", "transform_mask", "modify", "shift_life_palace", "reset",
    ],
}


@pytest.mark.parametrize("name", list(REGISTRATION_ORDER))
def test_members_are_registered_in_order(native, name):
    registered = [key for key in vars(getattr(native, name)) if key in REGISTRATION_ORDER[name]]
    assert registered == [key for key in REGISTRATION_ORDER[name] if key in registered]
    assert [key for key in vars(native) if not key.startswith("__")] == [
        "clock_time", "step_clock", "NativeZiweiDataCatalog", "NativeZiweiContext",
        "NativeZiweiChart", "NativeCastingChart",
    ]
