/*
 * Builds a casting chart's natal stars from five casting inputs. casting_source_values fills the
 * rule input sources, either fresh from the input or from a base natal chart's own values with
 * only the overridden inputs recomputed, then adds the computed anchors and gender. place_casting
 * checks the ranges and computes the anchor set and the star-independent record. It then places
 * the stars either through the ruleset's sealed plan straight into *out, or rule by rule into a
 * local chart that is moved out only on success.
 */
#include "engine/casting/place_casting.hpp"

#include "engine/natal/planned_placement.hpp"
#include "engine/natal/transforms.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {
namespace {

using Source = RuleInputSource;

constexpr std::uint8_t code(Source source) { return static_cast<std::uint8_t>(source); }

void put(SourceValues& values, Source source, int value) {
    values.put(code(source), static_cast<std::uint8_t>(value));
}

// Clears only the availability bit and leaves the stored byte, so readers must go through get or
// check available, as plan_can_read and the rule loop do.
void forget(SourceValues& values, Source source) { values.available &= ~(1u << code(source)); }

// Stem of the month on a branch by the five tigers: the yin month of a year with stem s takes
// 2 * ((s mod 5) + 1) mod 10, and the stems count forward from yin.
int month_stem(int year_stem, int month_branch) {
    // Example: year stem 3 and month branch 4, two past yin, give (2 * 4 + 2) % 10 = 0; year stems
    // 3 and 8 give the same stems because only s mod 5 counts.
    return (2 * ((year_stem % 5) + 1) + wrap(month_branch - 2, 12)) % 10;
}

// Both year pillars, and their void branches when stem and branch share parity.
void put_year(SourceValues& values, int stem, int branch) {
    put(values, Source::solar_year_stem, stem);
    put(values, Source::solar_year_branch, branch);
    put(values, Source::lunar_year_stem, stem);
    put(values, Source::lunar_year_branch, branch);
    const Pillar year{static_cast<Stem>(stem), static_cast<Branch>(branch)};
    // A stem and branch of unequal parity make no valid pillar; forgetting the void sources
    // matters on the edited path, where the base chart's values would otherwise survive for a year
    // they no longer fit.
    if (pillar_is_valid(year)) {
        const VoidBranches kong = void_branches(year);
        put(values, Source::solar_zheng_kong, kong.principal);
        put(values, Source::solar_fu_kong, kong.secondary);
        put(values, Source::lunar_zheng_kong, kong.principal);
        put(values, Source::lunar_fu_kong, kong.secondary);
    } else {
        forget(values, Source::solar_zheng_kong);
        forget(values, Source::solar_fu_kong);
        forget(values, Source::lunar_zheng_kong);
        forget(values, Source::lunar_fu_kong);
    }
}

// The month stem of one calendar from that calendar's year stem and month branch.
void refresh_month_stem(SourceValues& values, Source year_stem, Source month_branch,
                        Source month_stem_source) {
    const auto stem = values.get(code(year_stem));
    const auto branch = values.get(code(month_branch));
    // On the edited path either source may be missing from the base chart, so the month stem is
    // forgotten rather than left derived from another year or month.
    if (stem && branch) {
        put(values, month_stem_source, month_stem(*stem, *branch));
    } else {
        forget(values, month_stem_source);
    }
}

void put_month(SourceValues& values, int month) {
    // Month 1 maps to branch 2 (yin), month 10 to 11, month 11 to 0 and month 12 to 1.
    const int branch = (month + 1) % 12;
    put(values, Source::solar_month_branch, branch);
    put(values, Source::lunar_month_branch, branch);
    // The stems are refreshed after the branches are written and read the year stems already
    // present, so put_year must run before put_month.
    refresh_month_stem(values, Source::solar_year_stem, Source::solar_month_branch,
                       Source::solar_month_stem);
    refresh_month_stem(values, Source::lunar_year_stem, Source::lunar_month_branch,
                       Source::lunar_month_stem);
    put(values, Source::solar_month_index, month - 1);
    put(values, Source::lunar_month_index, month - 1);
}

// The hour stem of one calendar from its day stem: (hour + 2 * (day stem mod 5)) mod 10.
void refresh_hour_stem(SourceValues& values, Source day_stem, int hour, Source hour_stem) {
    const auto stem = values.get(code(day_stem));
    if (stem) {
        // Example: hour branch 3 with day stem 7 gives (3 + 2 * 2) % 10 = 7.
        put(values, hour_stem, (hour + 2 * (*stem % 5)) % 10);
    } else {
        forget(values, hour_stem);
    }
}

// No day pillar is put, so a fresh casting has neither day nor hour stems, and rules that read
// them are omitted.
SourceValues fresh_values(const CastingPlacement& placement) {
    const CastingInput& input = placement.input;
    SourceValues values;
    put_year(values, input.year_stem, input.year_branch);
    put_month(values, input.month);
    put(values, Source::solar_hour_branch, input.hour_branch);
    put(values, Source::lunar_hour_branch, input.hour_branch);
    put(values, Source::lunar_day_index, input.day - 1);
    put(values, Source::solar_day_index, input.day - 1);
    return values;
}

SourceValues edited_values(const CastingPlacement& placement) {
    const NatalChart& base = *placement.base;
    const InputOverrides& overrides = placement.overrides;
    SourceValues values = natal_source_values(base.facts, base.input, base.body);
    // A lone stem or branch override is paired with the other half of the base's lunar year
    // pillar.
    if (overrides.year_stem != -1 || overrides.year_branch != -1) {
        const Pillar base_year = base.input.lunar_pillars[kYearPillar];
        const int stem = overrides.year_stem != -1 ? overrides.year_stem : base_year.stem;
        const int branch = overrides.year_branch != -1 ? overrides.year_branch : base_year.branch;
        put_year(values, stem, branch);
        // Month stems depend on the year stem even when the month is not overridden, so they are
        // recomputed from the base's month branches here; a month override below recomputes them
        // again.
        refresh_month_stem(values, Source::solar_year_stem, Source::solar_month_branch,
                           Source::solar_month_stem);
        refresh_month_stem(values, Source::lunar_year_stem, Source::lunar_month_branch,
                           Source::lunar_month_stem);
    }
    if (overrides.month != -1) put_month(values, overrides.month);
    // A day override changes only the day indexes; the day stems stay as the base has them.
    if (overrides.day != -1) {
        put(values, Source::lunar_day_index, overrides.day - 1);
        put(values, Source::solar_day_index, overrides.day - 1);
    }
    if (overrides.hour_branch != -1) {
        const int hour = overrides.hour_branch;
        put(values, Source::solar_hour_branch, hour);
        put(values, Source::lunar_hour_branch, hour);
        // The hour stems follow the base's day stems; a base without a day stem loses its hour
        // stem.
        refresh_hour_stem(values, Source::solar_day_stem, hour, Source::solar_hour_stem);
        refresh_hour_stem(values, Source::lunar_day_stem, hour, Source::lunar_hour_stem);
    }
    return values;
}

bool in_range(const CastingInput& input) {
    return input.year_stem >= 0 && input.year_stem <= 9 && input.year_branch >= 0 &&
           input.year_branch <= 11 && input.month >= 1 && input.month <= 12 && input.day >= 1 &&
           input.day <= 30 && input.hour_branch >= 0 && input.hour_branch <= 11;
}

// The year stem that the palace stems (boundary wu_hu_dun) or the transforms (boundary sihua)
// follow: an edit without a year-stem override keeps the base's stem of the chosen calendar.
int year_stem_for(const CastingPlacement& placement, std::uint8_t boundary) {
    // Example: with a base, no stem override and boundary 1, a base whose lunar year stem is 4 and
    // solar year stem is 3 gives 4; any other boundary gives 3.
    if (placement.base == nullptr || placement.overrides.year_stem != -1) {
        return placement.input.year_stem;
    }
    const ChartInput& base = placement.base->input;
    return boundary == 1 ? base.lunar_pillars[kYearPillar].stem
                         : base.solar_pillars[kYearPillar].stem;
}

// Whether every source the plan reads has a value inside its domain.
bool plan_can_read(const NatalPlan& plan, const SourceValues& values) {
    // sources_read is a bitmask indexed by source, so any bit that is missing from available means
    // the plan would read a missing value.
    if ((plan.sources_read & ~values.available) != 0) return false;
    // read &= read - 1 drops the lowest set bit, so each read source is visited once and
    // __builtin_ctz gives its index.
    for (std::uint32_t read = plan.sources_read; read != 0; read &= read - 1) {
        const auto source = static_cast<std::uint8_t>(__builtin_ctz(read));
        if (values.value[source] >= kDomainSizes[source]) return false;
    }
    return true;
}

// The fields of a casting chart that do not depend on how its stars are placed.
struct CastingRecord {
    CastingInput input;
    std::uint64_t digest = 0;
    std::uint8_t gender = 0;
    std::uint8_t chart_mode = 0;
    StarId life_master = kNoStar;
    StarId body_master = kNoStar;
    Stem year_transform_stem = 0;
    SihuaRow year_transforms{kNoStar, kNoStar, kNoStar, kNoStar};
};

CastingRecord casting_record(const CastingPlacement& placement, const CompiledRuleset& ruleset,
                             const AnchorSet& anchors) {
    CastingRecord record;
    record.input = placement.input;
    record.digest = ruleset.digest;
    record.gender = placement.gender;
    record.chart_mode = placement.chart_mode;
    // The transforms follow the sihua boundary, which may pick a different calendar's stem than
    // the anchors, whose stem follows wu_hu_dun.
    record.year_transform_stem =
        static_cast<Stem>(year_stem_for(placement, placement.sihua_boundary));
    record.year_transforms = ruleset.sihua[record.year_transform_stem];
    // Without masters in the ruleset both masters stay kNoStar; palace_branches[0] is the life
    // palace branch, the value a fresh casting gives as anchor.life.
    if (ruleset.masters_present) {
        const auto year_branch = static_cast<Branch>(placement.input.year_branch);
        const Branch life = ruleset.life_master_source == kMasterByLifePalace
                                ? anchors.palace_branches[0]
                                : year_branch;
        const Branch body = ruleset.body_master_source == kMasterByLifePalace
                                ? anchors.palace_branches[0]
                                : year_branch;
        record.life_master = ruleset.life_masters[life];
        record.body_master = ruleset.body_masters[body];
    }
    return record;
}

// Writes only the star-independent fields; stars, masks, omissions, method, index, number, edit
// state and base are left to the caller.
void write_record(const CastingRecord& record, const AnchorSet& anchors, CastingChart* chart) {
    chart->digest = record.digest;
    chart->input = record.input;
    chart->anchors = anchors;
    chart->gender = record.gender;
    chart->chart_mode = record.chart_mode;
    chart->life_master = record.life_master;
    chart->body_master = record.body_master;
    chart->year_transform_stem = record.year_transform_stem;
    chart->year_transforms = record.year_transforms;
}

}  // namespace

SourceValues casting_source_values(const CastingPlacement& placement, const AnchorSet& anchors) {
    SourceValues values =
        placement.base != nullptr ? edited_values(placement) : fresh_values(placement);
    // Bureau, ziwei and tianfu always come from the new anchors and replace any base values, since
    // an edit may move them.
    put(values, Source::anchor_bureau, anchors.bureau);
    put(values, Source::anchor_ziwei, anchors.ziwei);
    put(values, Source::anchor_tianfu, anchors.tianfu);
    // With a base and no anchor source, anchor.life and anchor.body keep the values
    // natal_source_values took from the base chart.
    if (placement.anchor_source != nullptr) {
        put(values, Source::anchor_life, placement.anchor_source->palace_branches[0]);
        put(values, Source::anchor_body, placement.anchor_source->body);
    } else if (placement.base == nullptr) {
        put(values, Source::anchor_life, anchors.palace_branches[0]);
        put(values, Source::anchor_body, anchors.body);
    }
    put(values, Source::birth_gender, placement.gender);
    return values;
}

EngineStatus place_casting(const CastingPlacement& placement, const CompiledRuleset& ruleset,
                           CastingChart* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        // Everything is checked before any work, so a failure leaves *out untouched.
        if (out == nullptr || !in_range(placement.input) ||
            !overrides_in_range(placement.overrides) || placement.gender > 1 ||
            placement.wu_hu_dun_boundary > 1 || placement.sihua_boundary > 1 ||
            placement.body_master_boundary > 1 || placement.chart_mode > 2 || !validated(ruleset)) {
            return kStatusInvalidArgument;
        }
        AnchorSet anchors;
        // The anchors take the year stem picked by the wu_hu_dun boundary; a failing anchor
        // computation returns its status before anything is written.
        const EngineStatus anchor_status = compute_anchor_set(
            placement.input.month, placement.input.day, placement.input.hour_branch,
            year_stem_for(placement, placement.wu_hu_dun_boundary), placement.chart_mode,
            placement.bureau_override, &anchors);
        if (anchor_status != kStatusOk) return anchor_status;
        const SourceValues values = casting_source_values(placement, anchors);
        const CastingRecord record = casting_record(placement, ruleset, anchors);

        // A sealed ruleset whose rules read only values that are present and in their domains
        // cannot fail from here on and omits no star: its plan places the stars straight into
        // *out, allocating nothing.
        const NatalPlan* plan =
            ruleset.validation_seal.natal_plan(ruleset.digest, ruleset.star_count);
        // plan_can_read is what the comment's no-failure claim rests on; a sealed plan whose
        // sources are not all usable falls back to the rule loop, which may omit stars.
        if (plan != nullptr && plan_can_read(*plan, values)) {
            const std::uint64_t star_count = ruleset.star_count;
            CastingChart& chart = *out;
            chart.star_branches.assign(star_count, kNoBranch);
            place_planned_stars(*plan, values, star_count, chart.palace_stars,
                                chart.star_branches.data());
            planned_transform_masks(*plan, chart.star_branches.data(), anchors.stems_by_branch,
                                    record.year_transforms, star_count, &chart.transform_masks);
            chart.omitted_placements.clear();
            chart.method = kCastExplicit;
            chart.index = -1;
            chart.number.clear();
            // The fast path resets every field that a reused *out may still hold from an earlier
            // chart, including omissions and edit state.
            chart.edit = EditState{};
            write_record(record, anchors, &chart);
            chart.base.reset();  // last: it may hold what the placement pointed into
            return kStatusOk;
        }

        // The local chart is moved into *out only at the end, so a failing rule leaves *out as it
        // was.
        CastingChart chart;
        for (DynamicBitset& stars : chart.palace_stars) stars = DynamicBitset(ruleset.star_count);
        chart.star_branches.assign(ruleset.star_count, kNoBranch);
        // Most rules read only present sources; the missing list is built only for the others.
        const std::uint32_t present = values.available;
        for (const CompiledRule& rule : ruleset.natal_rules) {
            const std::size_t input_count = rule.inputs.size();
            std::uint64_t offset = 0;
            bool complete = true;
            for (std::size_t i = 0; i < input_count; ++i) {
                const std::uint8_t source = rule.inputs[i];
                // A source index past the known sources counts as missing, so the rule is omitted
                // rather than read out of bounds.
                if (source >= kRuleInputSourceCount || ((present >> source) & 1u) == 0) {
                    complete = false;
                    continue;
                }
                const std::uint8_t value = values.value[source];
                // A present value outside its domain fails the whole placement, unlike a missing
                // one.
                if (value >= kDomainSizes[source]) return kStatusInvalidArgument;
                // Example: inputs with strides 12 and 1 and values 3 and 5 give offset 3 * 12 + 5
                // = 41 in the rule's position table.
                offset += value * rule.strides[i];
            }
            if (!complete) {
                OmittedPlacement omitted{rule.star, {}};
                for (const std::uint8_t source : rule.inputs) {
                    if (!values.get(source)) omitted.missing_sources.push_back(source);
                }
                chart.omitted_placements.push_back(std::move(omitted));
                continue;
            }
            // An offset past the table or a position above 11 names no branch and fails the
            // placement.
            if (offset >= rule.positions.size() || rule.positions[offset] > 11) {
                return kStatusInvalidArgument;
            }
            const Branch branch = rule.positions[offset];
            chart.palace_stars[branch].set(rule.star);
            chart.star_branches[rule.star] = branch;
        }
        chart.transform_masks =
            compute_transform_masks(ruleset.star_count, record.year_transforms, ruleset.sihua,
                                    anchors.stems_by_branch, chart.palace_stars);
        write_record(record, anchors, &chart);
        *out = std::move(chart);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
