"""Catalogs, their capsules and contexts: loading, generations, star queries and selections."""

from __future__ import annotations

import gc
import shutil
import threading

import pytest

from conftest import DEFAULT_PROFILE, MINIMAL_PROFILE, SMALL_PROFILE, ticks_during


def test_catalog_accepts_str_bytes_and_bytearray_paths(native):
    for path in (str(SMALL_PROFILE), bytes(SMALL_PROFILE), bytearray(bytes(SMALL_PROFILE))):
        assert native.NativeZiweiDataCatalog(path).generation > 0
    with pytest.raises(TypeError):
        native.NativeZiweiDataCatalog(SMALL_PROFILE)  # a Path is not converted
    with pytest.raises(TypeError):
        native.NativeZiweiDataCatalog(7)


def test_missing_profile_reports_its_path(native, tmp_path):
    missing = tmp_path / "nowhere.toml"
    with pytest.raises(RuntimeError, match="nowhere.toml"):
        native.NativeZiweiDataCatalog(str(missing))


def test_generations_grow_and_contexts_keep_theirs(native):
    catalog = native.NativeZiweiDataCatalog(str(SMALL_PROFILE))
    other = native.NativeZiweiDataCatalog(str(MINIMAL_PROFILE))
    assert other.generation > catalog.generation, "one process-wide counter"
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    assert context.generation == catalog.generation
    before = catalog.generation
    catalog.reload()
    assert catalog.generation > before
    assert context.generation == before
    assert native.NativeZiweiContext(catalog._core_context_capsule(), {}, []).generation == (
        catalog.generation
    )


def test_failed_reload_keeps_the_previous_snapshot(native, tmp_path):
    profile_dir = tmp_path / "profile"
    shutil.copytree(SMALL_PROFILE.parent, profile_dir)
    catalog = native.NativeZiweiDataCatalog(str(profile_dir / "profile.toml"))
    generation = catalog.generation
    (profile_dir / "stars.toml").write_text("format_version = [", encoding="utf-8")
    with pytest.raises(RuntimeError, match="stars.toml"):
        catalog.reload()
    assert catalog.generation == generation
    context = native.NativeZiweiContext(catalog._core_context_capsule(), {}, [])
    assert context.find_star("ziwei") == 0


# Hostile profile files are refused before the TOML library sees them (it would recurse
# until the stack overflows, or stall), with a RuntimeError naming the file and what was too
# large; a reload that meets one keeps the catalog as it was.
@pytest.mark.parametrize(
    ("text", "message"),
    [
        ("a" + ".a" * 100_000 + " = 1\n", "nests arrays or tables deeper than 64 levels at line 1"),
        ("[a" + ".a" * 100_000 + "]\n", "nests arrays or tables deeper than 64 levels at line 1"),
        ("[[a" + ".a" * 100_000 + "]]\n",
         "nests arrays or tables deeper than 64 levels at line 1"),
        ("a = " + "[" * 100_000 + "]" * 100_000 + "\n",
         "nests arrays or tables deeper than 64 levels at line 1"),
        ("a = [" + "0," * (1 << 20) + "0]\n", "has an array of more than 1048576 elements at line 1"),
        ("#" * (4 << 20) + "\n", "is larger than 4194304 bytes"),
        ("a = [" + "0," * 250_000 + "0]\n", "has a line longer than 4096 bytes at line 1"),
        ("a = [\n" + "0,\n" * 20_000 + "]\n",
         "holds more than 16384 keys and values besides its placement tables at line 16385"),
    ],
    ids=["dotted key", "table header", "array-of-tables header", "nested arrays", "long array",
         "large file", "half a megabyte on one line", "many values"],
)
def test_hostile_profile_files_are_refused_and_change_nothing(native, tmp_path, text, message):
    profile_dir = tmp_path / "profile"
    shutil.copytree(SMALL_PROFILE.parent, profile_dir)
    catalog = native.NativeZiweiDataCatalog(str(profile_dir / "profile.toml"))
    generation = catalog.generation
    stars = profile_dir / "stars.toml"
    stars.write_text(text, encoding="utf-8")
    with pytest.raises(RuntimeError) as caught:
        catalog.reload()
    assert str(caught.value).endswith(f"TOML file '{stars}' {message}")
    assert catalog.generation == generation
    assert native.NativeZiweiContext(catalog._core_context_capsule(), {}, []).find_star(
        "ziwei") == 0


def test_a_long_integer_array_under_any_key_is_refused_in_moments(tmp_path):
    """Half a megabyte of integers on one line under a key other than a placement table's once
    kept the TOML parser busy for some twenty seconds: now the pre-scan refuses it."""
    import subprocess
    import sys

    profile_dir = tmp_path / "profile"
    shutil.copytree(SMALL_PROFILE.parent, profile_dir)
    stars = profile_dir / "stars.toml"
    stars.write_text(stars.read_text() + "\nextra = [" + "0," * 250_000 + "0]\n")
    script = ("import sys, _ziwei_native\n"
              "try:\n"
              "    _ziwei_native.NativeZiweiDataCatalog(sys.argv[1])\n"
              "except RuntimeError as error:\n"
              "    print(error)\n")
    done = subprocess.run([sys.executable, "-c", script, str(profile_dir / "profile.toml")],
                          capture_output=True, text=True, timeout=30)
    assert done.stdout.strip().endswith("has a line longer than 4096 bytes at line "
                                        f"{stars.read_text().count(chr(10))}"), done.stdout


# Messages that quote bytes from outside (a path, file text, an option name or a field name)
# arrive as the documented exception with the bytes that are not UTF-8 written as \xNN.
def test_messages_quoting_bytes_that_are_not_utf8_stay_runtime_errors(native, tmp_path):
    missing = bytes(tmp_path) + b"/caf\xe9/profile.toml"
    with pytest.raises(RuntimeError) as caught:
        native.NativeZiweiDataCatalog(missing)
    assert str(caught.value) == f"TOML file not found '{tmp_path}/caf\\xE9/profile.toml'"

    profile_dir = tmp_path / "profile"
    shutil.copytree(SMALL_PROFILE.parent, profile_dir)
    catalog = native.NativeZiweiDataCatalog(str(profile_dir / "profile.toml"))
    # A file cut inside a Chinese comment, after a syntax error on the same line.
    (profile_dir / "stars.toml").write_bytes(b"format_version = = 1 # \xe7\xb4")
    with pytest.raises(RuntimeError) as caught:
        catalog.reload()
    assert "stars.toml" in str(caught.value)
    str(caught.value).encode("utf-8")


@pytest.mark.parametrize(
    ("selection", "message"),
    [
        ({"longevity": b"option\xff"}, "overrides.longevity: option name is not valid UTF-8"),
        ({"placement": {b"zi\xffwei": "option1"}},
         "overrides.placement.zi\\xFFwei: key is not valid UTF-8"),
        ({"sihua": {"jia": b"\xc0\xaf"}}, "overrides.sihua.jia: option name is not valid UTF-8"),
    ],
    ids=["option name", "star key", "per-stem option name"],
)
def test_selection_text_that_is_not_utf8_is_refused(native, small_catalog, selection, message):
    with pytest.raises(RuntimeError) as caught:
        native.NativeZiweiContext(small_catalog._core_context_capsule(), selection, [])
    assert str(caught.value) == f"{SMALL_PROFILE}: {message}"


def test_context_from_the_capsule_of_a_released_catalog(native):
    catalog = native.NativeZiweiDataCatalog(str(SMALL_PROFILE))
    capsule = catalog._core_context_capsule()
    star_count = native.NativeZiweiContext(capsule, {}, []).star_count
    del catalog
    gc.collect()
    context = native.NativeZiweiContext(capsule, {}, [])
    assert context.star_count == star_count
    assert context.find_star("tianfu") == 1


def test_context_accepts_only_this_modules_catalog_capsules(native, small_catalog):
    import ctypes

    with pytest.raises(TypeError):
        native.NativeZiweiContext(small_catalog, {}, [])
    make = ctypes.pythonapi.PyCapsule_New
    make.restype = ctypes.py_object
    make.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]
    wrong_name = make(ctypes.addressof(ctypes.c_int(0)), b"some.other.capsule", None)
    with pytest.raises(ValueError):
        native.NativeZiweiContext(wrong_name, {}, [])
    forged = make(
        ctypes.addressof(ctypes.c_int(0)), b"vorlix_ziwei._native.NativeZiweiDataCatalog.v1", None
    )
    with pytest.raises(TypeError, match="not made by NativeZiweiDataCatalog"):
        native.NativeZiweiContext(forged, {}, [])


def test_star_queries(small_context):
    assert small_context.find_star("ziwei") == 0
    assert small_context.find_star(b"tianfu") == 1
    assert small_context.find_star(bytearray(b"zuofu")) == 2
    assert small_context.find_star("") == -1
    assert small_context.find_star("Ziwei") == -1
    count = small_context.star_count
    assert small_context.star_metadata(0) == {
        "id": 0,
        "key": "ziwei",
        "category": 0,
        "is_natal": True,
    }
    assert list(small_context.star_metadata(0)) == ["id", "key", "category", "is_natal"]
    flow = small_context.star_metadata(small_context.find_star("liulu"))
    assert (flow["category"], flow["is_natal"]) == (2, False)
    with pytest.raises(IndexError):
        small_context.star_metadata(count)
    with pytest.raises(TypeError):
        small_context.star_metadata(-1)
    with pytest.raises(TypeError):
        small_context.star_metadata(65536)


def test_selection_conversion(native, small_catalog, make_chart):
    capsule = small_catalog._core_context_capsule()
    default = make_chart()
    zuofu = 2
    # zuofu's option2 table runs backward from xu: month index 4 gives branch 6.
    for selection in (
        {"placement": {"zuofu": "option2"}},
        {"placement": [("zuofu", "option2")]},
        {"placement": {b"zuofu": b"option2"}, "other": 1},
    ):
        context = native.NativeZiweiContext(capsule, selection, [])
        chart = make_chart(context=context)
        assert chart.star_position(zuofu) == 6
    assert default.star_position(zuofu) == 8
    with pytest.raises(RuntimeError):
        native.NativeZiweiContext(capsule, {"masters": 2}, [])
    with pytest.raises(RuntimeError, match="missing selected option 'option9'"):
        native.NativeZiweiContext(capsule, {"placement": {"zuofu": "option9"}}, [])


def test_reload_while_composing_on_another_thread(native):
    catalog = native.NativeZiweiDataCatalog(str(DEFAULT_PROFILE))
    capsule = catalog._core_context_capsule()
    failures = []

    def compose():
        try:
            for _ in range(20):
                context = native.NativeZiweiContext(capsule, {}, [])
                assert context.find_star("ziwei") == 0
        except Exception as error:  # reported below
            failures.append(error)

    threads = [threading.Thread(target=compose) for _ in range(2)]
    for thread in threads:
        thread.start()
    for _ in range(5):
        catalog.reload()
    for thread in threads:
        thread.join()
    assert failures == []


@pytest.mark.parametrize("load", ["constructor", "reload", "cached"])
def test_other_threads_run_while_a_profile_loads(native, tmp_path, load):
    """Loading the default profile parses and compiles for a tenth of a second or more; the
    interpreter lock is released meanwhile, as it is while a context composes."""
    import zwds._core

    catalog = native.NativeZiweiDataCatalog(str(DEFAULT_PROFILE))
    calls = {
        "constructor": lambda: native.NativeZiweiDataCatalog(str(DEFAULT_PROFILE)),
        "reload": catalog.reload,
        "cached": lambda: zwds._core.load_catalog_cached(str(DEFAULT_PROFILE),
                                                         str(tmp_path / "cache")),
    }
    during, elapsed = ticks_during(calls[load])
    assert during >= max(2, int(elapsed * 100)), (during, elapsed)
