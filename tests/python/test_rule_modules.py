"""User rule modules through the context constructor: stars, rules, patches and their faults."""

from __future__ import annotations

import json

import pytest

from conftest import MINIMAL_PROFILE, ticks_during

ZIWEI, TIANFU, ZUOFU, WENCHANG, HUOXING = 0, 1, 2, 3, 4


def module(label="extra", stars=None, brightness=None, sihua=None, flow=None, masters=None):
    def text(document):
        return "" if document is None else json.dumps(document)

    return {
        "label": label,
        "stars_json": text(stars),
        "brightness_json": text(brightness),
        "sihua_json": text(sihua),
        "flow_json": text(flow),
        "masters_json": text(masters),
    }


NEW_STARS = module(
    stars=[
        # Two palaces forward from the life palace.
        {"key": "tianxi2", "type": "lucky", "rule": {"type": "anchor_offset", "anchor": "ming",
                                                    "offset": 2}},
        # Counted from yin by the lunar month: month 5 stands on wu.
        {"key": "yuema", "rule": {"type": "anchor_offset", "anchor": "month", "offset": 2}},
    ],
    flow=[{"key": "liu.xi", "rule": {"type": "anchor_offset", "anchor": "year_branch",
                                     "offset": 6}}],
    brightness={"tianxi2": [6] * 12},
    sihua={"ding": {"lu": "tianxi2"}},
)


def context_with(native, catalog, modules, selection=None):
    return native.NativeZiweiContext(catalog._core_context_capsule(), selection or {}, modules)


def test_module_stars_are_registered_after_the_catalog_stars(native, small_catalog, small_context):
    context = context_with(native, small_catalog, [NEW_STARS])
    base = small_context.star_count
    assert context.star_count == base + 3
    assert [context.find_star(k) for k in ("tianxi2", "yuema", "liu.xi")] == [base, base + 1, base + 2]
    assert context.star_metadata(base) == {"id": base, "key": "tianxi2", "category": 1,
                                           "is_natal": True}
    assert context.star_metadata(base + 1)["category"] == 5, "a natal star without one is other"
    assert context.star_metadata(base + 2) == {"id": base + 2, "key": "liu.xi", "category": 4,
                                               "is_natal": False}
    assert context.generation == small_catalog.generation
    assert small_context.star_count == base, "the catalog's snapshot is not changed"


def test_module_stars_are_placed_by_their_rules(native, small_catalog, make_chart):
    context = context_with(native, small_catalog, [NEW_STARS])
    chart = make_chart(context=context)
    tianxi2, yuema, liu_xi = (context.find_star(k) for k in ("tianxi2", "yuema", "liu.xi"))
    assert chart.star_position(tianxi2) == (3 + 2) % 12, "life palace mao plus two"
    assert chart.star_position(yuema) == 6, "month 5 counted from yin"
    assert chart.star_position(liu_xi) == -1, "flow stars are placed by flow layers only"
    assert chart.brightness(tianxi2) == 6
    assert chart.brightness(yuema) == -1, "a new star without a brightness row has none"
    # The sihua patch is an option of its own: the ding row changes only when selected.
    assert chart.summary()["transforms"]["lu"] == WENCHANG
    patched = make_chart(context=context_with(native, small_catalog, [NEW_STARS],
                                              {"sihua": {"ding": "extra"}}))
    assert patched.summary()["transforms"] == {"lu": tianxi2, "quan": HUOXING, "ke": ZIWEI,
                                               "ji": TIANFU}
    # The catalog's stars keep their rules unless a selection names the module.
    assert chart.star_position(ZUOFU) == make_chart().star_position(ZUOFU)


def test_a_module_master_table_is_used_when_selected(native, small_catalog, make_chart):
    masters = module(label="zhu", masters={
        "ming_zhu": {"table": {str(b): "huoxing" for b in range(12)}},
        "shen_zhu": {"table": {str(b): 0 for b in range(12)}, "boundary": "solar"},
    })
    context = context_with(native, small_catalog, [masters], {"masters": "zhu"})
    summary = make_chart(context=context).summary()
    assert (summary["life_master"], summary["body_master"]) == (HUOXING, ZIWEI)
    plain = make_chart(context=context_with(native, small_catalog, [masters])).summary()
    assert plain["life_master"] == WENCHANG


@pytest.mark.parametrize(
    ("modules", "message"),
    [
        ([module(label="option2")],
         "custom JSON label is reserved by a built-in option: option2"),
        ([module(flow=[{"key": "ziwei", "rule": {"type": "constant"}}])],
         "extra: ziwei: cannot change natal/flow scope"),
        ([module(stars=[{"key": "tianfu", "type": "lucky", "rule": {"type": "constant"}}])],
         "extra: tianfu: cannot replace a catalog star category"),
        ([module(brightness={"nosuch": [0] * 12})], "extra: brightness.nosuch: unknown star key"),
        ([module(sihua={"jia": {"lu": 999}})], "extra: sihua.jia: unknown numeric star id"),
        ([module(sihua={"jia": {"ke": "nosuch"}})], "extra: sihua.jia: unknown star key 'nosuch'"),
        ([module(stars=[{"key": "x", "rule": {"type": "constant", "value": 1.5}}])],
         "value must be an integer"),
        ([dict(module(), sihua_json='{"jia": {"lu": "ziwei')], None),
    ],
    ids=["reserved-label", "scope-change", "category-change",
         "unknown-brightness-star", "unknown-numeric-id",
         "unknown-key", "non-integer-value", "json-syntax"],
)
def test_module_faults(native, small_catalog, modules, message):
    with pytest.raises(RuntimeError) as caught:
        context_with(native, small_catalog, modules)
    if message is None:
        assert str(caught.value).startswith("JSON rule module 'extra': JSON byte ")
    else:
        assert str(caught.value).endswith(message)


def test_numeric_references_name_catalog_stars_only(native, small_catalog, small_context):
    base = small_context.star_count
    adds = module(stars=[{"key": "new", "rule": {"type": "constant"}}])
    to_new = module(label="second", sihua={"jia": {"lu": base}})
    with pytest.raises(RuntimeError, match="^second: sihua.jia: numeric references to user-added "
                                           "stars are unstable; use the star key instead$"):
        context_with(native, small_catalog, [adds, to_new])
    to_catalog = module(label="second", sihua={"jia": {"lu": base - 2}})
    assert context_with(native, small_catalog, [adds, to_catalog]).star_count == base + 1


def test_a_label_used_twice_is_refused(native, small_catalog):
    with pytest.raises(ValueError, match="^duplicate rule module label 'extra'$"):
        context_with(native, small_catalog, [module(), module(label=" extra ")])


def test_redeclaring_a_catalog_star_with_its_scope_changes_nothing(native, small_catalog,
                                                                  small_context):
    same = module(stars=[{"key": "ziwei", "rule": {"type": "constant", "value": 9}}])
    context = context_with(native, small_catalog, [same])
    assert context.star_count == small_context.star_count
    assert context.star_metadata(ZIWEI)["category"] == 0


def test_one_sided_master_patch_needs_a_catalog_table(native):
    catalog = native.NativeZiweiDataCatalog(str(MINIMAL_PROFILE))
    life_only = module(masters={"ming_zhu": {"table": {str(b): "ziwei" for b in range(12)}}})
    with pytest.raises(RuntimeError, match="^extra: masters: a one-sided master patch requires a "
                                           "catalog master table$"):
        context_with(native, catalog, [life_only])


def test_module_items_are_read_with_the_item_protocol(native, small_catalog):
    incomplete = module()
    del incomplete["masters_json"]
    with pytest.raises(KeyError, match="masters_json"):
        context_with(native, small_catalog, [incomplete])
    with pytest.raises(TypeError):
        native.NativeZiweiContext(small_catalog._core_context_capsule(), {}, (module(),))


def test_a_label_equal_to_a_catalog_option_is_refused(native, tmp_path):
    import shutil

    from conftest import SMALL_PROFILE

    profile = tmp_path / "small"
    shutil.copytree(SMALL_PROFILE.parent, profile)
    with open(profile / "rules" / "placements.toml", "a", encoding="utf-8") as rules:
        rules.write('\n[[placements]]\nstar = "zuofu"\noption = "vintage"\n'
                    'inputs = ["lunar.month_index"]\nshape = [12]\n'
                    f"positions = {[5] * 12}\n")
    catalog = native.NativeZiweiDataCatalog(str(profile / "profile.toml"))
    with pytest.raises(RuntimeError, match="^vintage: option: the catalog or another module "
                                           "already defines option 'vintage'$"):
        context_with(native, catalog, [module(label="vintage")])
    assert context_with(native, catalog, [module(label="fresh")]).star_count > 0


SIX_ANCHORS = {"type": "pipeline", "steps": [
    {"type": "anchor_offset", "anchor": anchor}
    for anchor in ("year_stem", "year_branch", "month_branch", "month", "day", "hour")
]}


@pytest.mark.parametrize(
    ("source", "message"),
    [
        (dict(module(stars=[{"key": "a", "rule": {"type": "constant"}}]), label=b"bad\xff"),
         "rule module label must be valid UTF-8"),
        (dict(module(), stars_json=b'[{"key":"a\xff","rule":{"type":"constant"}}]'),
         "star.key must be valid UTF-8"),
        (dict(module(), stars_json=b'[{"key":"a","rule":{"type":"constant"},"\xff":1}]'),
         "unknown natal star field '\\xFF'"),
        (module(stars=[{"key": f"s{i}", "rule": SIX_ANCHORS} for i in range(30)]),
         "star 's0' rule needs 6220800 table entries and 43545600 evaluation steps, beyond the "
         "module budget (16777216 entries and 33554432 steps left)"),
    ],
    ids=["label", "star key", "field name quoted in the message", "thirty costly stars"],
)
def test_modules_are_refused_with_their_message(native, small_catalog, source, message):
    with pytest.raises(RuntimeError) as caught:
        context_with(native, small_catalog, [source])
    assert str(caught.value) == message


def test_other_threads_run_while_a_context_composes(native, small_catalog):
    costly = module(stars=[{"key": "a", "rule": {"type": "pipeline", "steps": [
        {"type": "anchor_offset", "anchor": anchor}
        for anchor in ("year_stem", "year_branch", "month", "day", "hour")
    ]}}])
    during, elapsed = ticks_during(lambda: context_with(native, small_catalog, [costly]))
    # With the lock held the worker would not tick at all while the module compiles.
    assert during >= max(2, int(elapsed * 100)), (during, elapsed)
