#include "engine/search/chart_search.hpp"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <utility>

#include "engine/moments/chart_clock.hpp"
#include "engine/moments/leap_adjustment.hpp"
#include "engine/moments/lunar_pillars.hpp"
#include "engine/natal/anchors.hpp"
#include "engine/natal/natal_chart.hpp"
#include "engine/search/same_chart.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/ruleset_seal.hpp"

namespace vorlix::ziwei {
namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr int kDaysPerCheck = 512;

using Dependencies = std::uint32_t;
constexpr Dependencies bit(DayComponent c) { return 1u << c; }

// Masks of the double hours of a counting day: bit s for slot s. In rat-hour mode 0 slots
// 0..11 are the double hours zi..hai (zi from 23:00 of the day before); otherwise slot 0 is
// 00:00-01:00, slots 1..11 chou..hai and slot 12 23:00-24:00.
using SlotMask = std::uint16_t;
constexpr SlotMask kMaskKnown = 0x8000;  // memo entry filled

// Where a run boundary lies, so that its instant can be found.
enum class BoundaryKind : std::uint8_t { hour, jie, span_start, span_end };
struct Boundary {
    LocalMoment local;
    BoundaryKind kind = BoundaryKind::hour;
    std::size_t jie = 0;
};

struct Segment {
    int slot = 0;
    int variant = 0;
    Boundary start;
    Boundary end;
};

// The fact groups each day component belongs to (none: it changes from day to day).
constexpr std::array<std::uint8_t, kDayComponentCount> kComponentGroups = {
    1u << kSolarYearFacts,   // kSolarYear
    1u << kSolarMonthFacts,  // kSolarMonth
    0,                       // kDayCount
    1u << kSolarYearFacts,   // kSolarYearStem
    0,                       // kDayPillar60
    1u << kLunarYearFacts,   // kLunarYear
    1u << kLunarMonthFacts,  // kLunarMonth
    0,                       // kLunarDay
    1u << kLunarYearFacts,   // kLunarYearStem
    0,                       // kDayStem
    0,                       // kGender: not a day fact
};
constexpr std::uint8_t kDailyFacts = 0x80;  // the criterion reads facts that change daily

struct CriterionPlan {
    SearchCriterion criterion;
    bool direct = false;  // evaluated from the day's facts, no memo
    std::vector<DayComponent> components;
    // The memo key: the sum of each day component's value times its stride (the gender's
    // stride apart), a mixed-radix number.
    std::vector<std::pair<std::size_t, std::uint64_t>> strides;
    std::uint64_t gender_stride = 0;
    bool reads_gender = false;
    std::uint8_t fact_groups = kDailyFacts;  // the fact groups it reads
    std::vector<SlotMask> dense;             // memo by mixed-radix key, when small enough
    std::unordered_map<std::uint64_t, SlotMask> sparse;
    bool use_dense = true;
};

// A run being built for one gender.
struct PendingRun {
    bool active = false;
    Boundary start;
    Boundary end;
    BirthFacts first;  // facts of the run's first segment
    BirthFacts last;   // facts of its last segment
};

// A finished run waiting for the instants of its boundaries; both_genders when the other
// gender's run is the same stretch (the two are handed out one after the other).
struct ReadyRun {
    Boundary start;
    Boundary end;
    LunarDate lunar;
    FourPillars pillars;
    std::uint8_t gender = 0;
    bool both_genders = false;
};

bool same_boundary(const Boundary& a, const Boundary& b) {
    return a.local == b.local && a.kind == b.kind && a.jie == b.jie;
}

int pillar_index(Pillar p) { return sexagenary_index(p); }
Pillar pillar_of_index(int index) {
    return {static_cast<Stem>(index % 10), static_cast<Branch>(index % 12)};
}

Dependencies source_dependencies(std::uint8_t source, Dependencies anchors) {
    using S = RuleInputSource;
    switch (static_cast<S>(source)) {
        case S::solar_year_stem:
            return bit(kSolarYearStem);
        case S::solar_year_branch:
        case S::solar_zheng_kong:
        case S::solar_fu_kong:
            return bit(kSolarYear);
        case S::solar_month_stem:
        case S::solar_month_branch:
        case S::solar_month_index:
            return bit(kSolarMonth);
        case S::solar_day_stem:
        case S::solar_day_branch:
        case S::lunar_day_stem:
        case S::lunar_day_branch:
            return bit(kDayPillar60);
        case S::solar_hour_stem:
        case S::lunar_hour_stem:
            return bit(kDayStem);
        case S::solar_hour_branch:
        case S::lunar_hour_branch:
            return 0;  // the hour branch: the slot itself
        case S::lunar_year_stem:
            return bit(kLunarYearStem);
        case S::lunar_year_branch:
        case S::lunar_zheng_kong:
        case S::lunar_fu_kong:
            return bit(kLunarYear);
        case S::lunar_month_stem:
            return bit(kLunarYearStem) | bit(kLunarMonth);
        case S::lunar_month_branch:
        case S::anchor_life:
        case S::anchor_body:
        case S::lunar_month_index:
            return bit(kLunarMonth);
        case S::anchor_bureau:
        case S::anchor_ziwei:
        case S::anchor_tianfu:
            return anchors;
        case S::lunar_day_index:
            return bit(kLunarDay);
        case S::solar_day_index:
            return bit(kDayCount);
        case S::birth_gender:
            return bit(kGender);
    }
    return 0;
}

// Drops the stems that a whole pillar in the set already determines.
Dependencies simplify(Dependencies d) {
    if (d & bit(kSolarYear)) d &= ~bit(kSolarYearStem);
    if (d & bit(kLunarYear)) d &= ~bit(kLunarYearStem);
    if (d & bit(kDayPillar60)) d &= ~bit(kDayStem);
    return d;
}

bool criterion_in_range(const SearchCriterion& c, const CompiledRuleset& ruleset,
                        const std::vector<int>& rule_of_star) {
    const auto star_ok = [&] { return c.star < rule_of_star.size() && rule_of_star[c.star] >= 0; };
    const auto in = [&](std::int32_t lo, std::int32_t hi) {
        return c.value >= lo && c.value <= hi;
    };
    switch (c.kind) {
        case CriterionKind::star_branch:
        case CriterionKind::star_palace:
            return star_ok() && in(0, 11);
        case CriterionKind::life_branch:
        case CriterionKind::body_branch:
            return in(0, 11);
        case CriterionKind::bureau:
            return in(0, 4);
        case CriterionKind::year_transform:
            return c.star < ruleset.star_count && in(0, 3);
        case CriterionKind::brightness:
            return star_ok() && in(0, 6);
        case CriterionKind::pillar:
            return c.index <= 3 && in(0, 59);
        case CriterionKind::lunar_year:
            return true;
        case CriterionKind::lunar_month:
            return in(1, 12);
        case CriterionKind::lunar_day:
            return in(1, 30);
        case CriterionKind::lunar_leap:
            return in(0, 1);
    }
    return false;
}

// The fact groups a direct criterion compares.
std::uint8_t direct_fact_groups(const SearchCriterion& c) {
    switch (c.kind) {
        case CriterionKind::pillar:
            return c.index == kYearPillar    ? 1u << kSolarYearFacts
                   : c.index == kMonthPillar ? 1u << kSolarMonthFacts
                                             : kDailyFacts;
        case CriterionKind::lunar_year:
            return 1u << kLunarYearFacts;
        case CriterionKind::lunar_month:
        case CriterionKind::lunar_leap:
            return 1u << kLunarMonthFacts;
        default:
            return kDailyFacts;
    }
}

// The fact groups of a set of day components.
std::uint8_t component_fact_groups(Dependencies deps) {
    std::uint8_t groups = 0;
    for (int k = 0; k < kDayComponentCount; ++k) {
        if ((deps & (1u << k)) == 0 || k == kGender) continue;
        groups |= kComponentGroups[static_cast<std::size_t>(k)] == 0
                      ? kDailyFacts
                      : kComponentGroups[static_cast<std::size_t>(k)];
    }
    return groups;
}

// The number of days from the day of `key` on that keep the given fact groups.
std::int64_t days_keeping(const DayKey& key, std::uint8_t groups) {
    if (groups & kDailyFacts) return 1;
    std::int64_t days = 0xFFFF;
    for (int g = 0; g < kFactGroupCount; ++g) {
        if (groups & (1u << g)) days = std::min<std::int64_t>(days, key.same_days[g]);
    }
    return days;
}

bool options_in_range(const BirthOptions& o) {
    return o.rat_hour_mode >= 0 && o.rat_hour_mode <= 2 && o.leap_month_strategy <= 2 &&
           o.wu_hu_dun_boundary <= 1 && o.sihua_boundary <= 1 && o.body_master_boundary <= 1 &&
           o.chart_mode <= 2;
}

// The anchors of every lunar month, lunar day, year stem and hour branch under one chart mode,
// computed once per process: a search reads the anchors of each double hour from here.
constexpr std::size_t kAnchorTableSize = 12 * 30 * 10 * 12;

std::size_t anchor_index(int month, int day, int year_stem, int hour_branch) {
    return ((static_cast<std::size_t>(month - 1) * 30 + static_cast<std::size_t>(day - 1)) * 10 +
            static_cast<std::size_t>(year_stem)) *
               12 +
           static_cast<std::size_t>(hour_branch);
}

struct AnchorTable {
    std::vector<AnchorSet> anchors;
    std::vector<bool> valid;
};

const AnchorTable& anchor_table(int chart_mode) {
    static std::array<std::once_flag, 3> once;
    static std::array<AnchorTable, 3> tables;
    std::call_once(once[static_cast<std::size_t>(chart_mode)], [chart_mode] {
        AnchorTable& table = tables[static_cast<std::size_t>(chart_mode)];
        table.anchors.resize(kAnchorTableSize);
        table.valid.assign(kAnchorTableSize, false);
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 30; ++day) {
                for (int stem = 0; stem < 10; ++stem) {
                    for (int hour = 0; hour < 12; ++hour) {
                        const std::size_t i = anchor_index(month, day, stem, hour);
                        table.valid[i] =
                            compute_anchor_set(month, day, hour, stem, chart_mode, std::nullopt,
                                               &table.anchors[i]) == kStatusOk;
                    }
                }
            }
        }
    });
    return tables[static_cast<std::size_t>(chart_mode)];
}

}  // namespace

struct ChartSearch::Impl {
    SearchRequest request;
    std::shared_ptr<const CompiledRuleset> ruleset;
    std::shared_ptr<const SearchCalendar> calendar;
    std::vector<int> rule_of_star;  // natal rule index by StarId, -1 for none
    std::vector<CriterionPlan> plans;
    int slot_count = 12;
    LocalMoment span_start;
    LocalMoment span_end;
    vorlix::CalendarDateTime span_start_local;
    vorlix::CalendarDateTime span_end_local;
    std::int64_t first_day = 0;
    std::int64_t last_day = 0;
    std::int64_t next_day = 0;
    std::shared_ptr<const SearchDays> days;
    DayCursor cursor;
    DayFacts facts;  // the facts of the day read last (facts.day), read only when needed
    bool facts_read = false;
    bool reads_gender = false;  // whether any criterion depends on the gender
    std::array<PendingRun, 2> pending;
    std::vector<ReadyRun> ready;
    std::uint64_t counted = 0;
    bool counting = false;
    bool broken = false;
    // The instants of the hour boundaries handed out last.
    struct KnownHour {
        bool set = false;
        LocalMoment local;
        vorlix::SplitJulianDate instant;
        vorlix::CalendarDateTime local_time;
    };
    std::array<KnownHour, 4> known_hours{};
    std::size_t next_known = 0;
    // On zone and mean solar time the local time is the instant moved by a fixed offset, and the
    // split Julian date keeps the day apart from its fraction, so the clock's inverse gives a
    // whole hour's instant on one day moved by whole days on any other: one instant found per
    // hour of the day, confirmed once against the inverse on another day, then moved.
    enum class HourState : std::uint8_t { unknown, found, confirmed, refused };
    struct HourReference {
        HourState state = HourState::unknown;
        std::int64_t day = 0;
        vorlix::SplitJulianDate instant;
    };
    std::array<HourReference, 24> hour_references{};
    std::int64_t civil_day = INT64_MIN;  // the day whose civil date civil_date holds
    vorlix::CalendarDateTime civil_date;

    int rat_mode() const { return request.options.rat_hour_mode; }

    std::int64_t counting_day(const LocalMoment& m) const {
        return rat_mode() == 0 && m.seconds >= 23 * kSecondsPerHour ? m.day + 1 : m.day;
    }

    // Start and end hour of a slot, relative to 00:00 of its counting day.
    std::pair<int, int> slot_hours(int slot) const {
        if (rat_mode() == 0) return {slot == 0 ? -1 : 2 * slot - 1, 2 * slot + 1};
        if (slot == 0) return {0, 1};
        if (slot == 12) return {23, 24};
        return {2 * slot - 1, 2 * slot + 1};
    }

    Pillar hour_pillar(int day_stem, int slot) const {
        const int zi_day_stem = slot == 12 && rat_mode() == 1 ? (day_stem + 1) % 10 : day_stem;
        const int branch = slot == 12 ? 0 : slot;
        return {static_cast<Stem>(((zi_day_stem % 5) * 2 + branch) % 10),
                static_cast<Branch>(branch)};
    }

    // The full facts of a day of the scan (days come in increasing order).
    EngineStatus day_facts(std::int64_t day, const DayFacts** out) {
        if (!facts_read || facts.day != day) {
            facts_read = false;
            const EngineStatus status = read_day_facts(
                *calendar, rat_mode(), request.options.leap_month_strategy, day, &cursor, &facts);
            if (status != kStatusOk) return status;
            facts_read = true;
        }
        *out = &facts;
        return kStatusOk;
    }

    BirthFacts birth_facts(const DayFacts& d, int variant, int slot, std::uint8_t gender) const {
        const DayVariant& v = d.variants[variant];
        BirthFacts facts;
        facts.gender = gender;
        facts.lunar = d.lunar;
        const Pillar day_pillar = pillar_of_index(d.day_index);
        const Pillar hour = hour_pillar(d.day_index % 10, slot);
        facts.solar_pillars = {v.year, v.month, day_pillar, hour};
        facts.lunar_pillars = {d.lunar_year_pillar, d.lunar_month_pillar, day_pillar, hour};
        facts.effective_lunar_year = d.effective_year;
        facts.effective_lunar_month = d.effective_month;
        facts.solar_day_from_previous_jie = v.day_count;
        return facts;
    }

    // The branch a star's table gives, reading only the table's own inputs.
    std::optional<Branch> star_branch(StarId star, const BirthFacts& facts, const ChartInput& input,
                                      Branch body) const {
        const CompiledRule& rule =
            ruleset->natal_rules[static_cast<std::size_t>(rule_of_star[star])];
        SourceValues values;
        for (const std::uint8_t source : rule.inputs) {
            values.put(source, evaluate_input_source(source, facts, input, body));
        }
        return evaluate_rule(rule, values);
    }

    bool chart_criterion_holds(const SearchCriterion& c, const BirthFacts& facts,
                               const ChartInput& input, Branch body) const {
        const BirthOptions& o = request.options;
        switch (c.kind) {
            case CriterionKind::star_branch: {
                const auto b = star_branch(c.star, facts, input, body);
                return b && *b == c.value;
            }
            case CriterionKind::star_palace: {
                const auto b = star_branch(c.star, facts, input, body);
                return b && *b == input.palace_branches[static_cast<std::size_t>(c.value)];
            }
            case CriterionKind::life_branch:
                return input.palace_branches[0] == c.value;
            case CriterionKind::body_branch:
                return body == c.value;
            case CriterionKind::bureau:
                return input.bureau == c.value;
            case CriterionKind::year_transform: {
                const Stem stem = o.sihua_boundary == 1 ? input.lunar_pillars[kYearPillar].stem
                                                        : input.solar_pillars[kYearPillar].stem;
                return ruleset->sihua[stem][static_cast<std::size_t>(c.value)] == c.star;
            }
            case CriterionKind::brightness: {
                const auto b = star_branch(c.star, facts, input, body);
                return b && ruleset->brightness[c.star][*b] == c.value;
            }
            default:
                return false;
        }
    }

    // The mask of the double hours of a day variant that meet a chart criterion: the facts of
    // each double hour with the anchors taken from the anchor table.
    SlotMask evaluate_mask(const SearchCriterion& c, const DayFacts& d, int variant,
                           std::uint8_t gender) const {
        const BirthOptions& o = request.options;
        const AnchorTable& table = anchor_table(o.chart_mode);
        BirthFacts facts = birth_facts(d, variant, 0, gender);
        const Stem year_stem = o.wu_hu_dun_boundary == 1 ? facts.lunar_pillars[kYearPillar].stem
                                                         : facts.solar_pillars[kYearPillar].stem;
        SlotMask mask = 0;
        for (int s = 0; s < slot_count; ++s) {
            const Pillar hour = hour_pillar(d.day_index % 10, s);
            const std::size_t i =
                anchor_index(d.effective_month, d.lunar.lunar_day, year_stem, hour.branch);
            if (!table.valid[i]) continue;
            const AnchorSet& anchors = table.anchors[i];
            facts.solar_pillars[kHourPillar] = hour;
            facts.lunar_pillars[kHourPillar] = hour;
            const ChartInput input =
                chart_input_of(facts.solar_pillars, facts.lunar_pillars, anchors);
            if (chart_criterion_holds(c, facts, input, anchors.body)) mask |= 1u << s;
        }
        return mask;
    }

    Dependencies chart_dependencies(const SearchCriterion& c) const {
        const BirthOptions& o = request.options;
        const Dependencies year_stem =
            o.wu_hu_dun_boundary == 1 ? bit(kLunarYearStem) : bit(kSolarYearStem);
        const Dependencies anchors = bit(kLunarMonth) | bit(kLunarDay) | year_stem;
        const auto star_deps = [&] {
            Dependencies d = 0;
            for (const std::uint8_t source : ruleset->natal_rules[rule_of_star[c.star]].inputs) {
                d |= source_dependencies(source, anchors);
            }
            return d;
        };
        switch (c.kind) {
            case CriterionKind::star_branch:
            case CriterionKind::brightness:
                return star_deps();
            case CriterionKind::star_palace:
                return star_deps() | bit(kLunarMonth);
            case CriterionKind::life_branch:
            case CriterionKind::body_branch:
                return bit(kLunarMonth);
            case CriterionKind::bureau:
                return anchors;
            case CriterionKind::year_transform:
                return o.sihua_boundary == 1 ? bit(kLunarYearStem) : bit(kSolarYearStem);
            default:
                return 0;
        }
    }

    SlotMask full_mask() const { return static_cast<SlotMask>((1u << slot_count) - 1); }

    // The mask of a criterion read straight from a day's packed facts.
    SlotMask direct_mask(const SearchCriterion& c, const DayKey& key, int variant) const {
        const std::array<std::uint8_t, kGender>& values = key.values[variant];
        const auto all_or_none = [&](bool holds) { return holds ? full_mask() : SlotMask{0}; };
        switch (c.kind) {
            case CriterionKind::pillar:
                if (c.index == kYearPillar) return all_or_none(values[kSolarYear] == c.value);
                if (c.index == kMonthPillar) return all_or_none(values[kSolarMonth] == c.value);
                if (c.index == kDayPillar) return all_or_none(values[kDayPillar60] == c.value);
                {
                    SlotMask mask = 0;
                    for (int s = 0; s < slot_count; ++s) {
                        if (pillar_index(hour_pillar(values[kDayStem], s)) == c.value) {
                            mask |= 1u << s;
                        }
                    }
                    return mask;
                }
            case CriterionKind::lunar_year:
                return all_or_none(key.lunar_year == c.value);
            case CriterionKind::lunar_month:
                return all_or_none(key.lunar_month == c.value);
            case CriterionKind::lunar_day:
                return all_or_none(values[kLunarDay] + 1 == c.value);
            case CriterionKind::lunar_leap:
                return all_or_none(key.lunar_leap == c.value);
            default:
                return 0;
        }
    }

    // The memo key of a criterion for a variant of a day and a gender.
    static std::uint64_t memo_key(const CriterionPlan& plan, const DayKey& day_key, int variant,
                                  std::uint8_t gender) {
        const std::array<std::uint8_t, kGender>& values = day_key.values[variant];
        std::uint64_t key = static_cast<std::uint64_t>(gender) * plan.gender_stride;
        for (const auto& [component, stride] : plan.strides) key += values[component] * stride;
        return key;
    }

    // The genders whose masks must be computed: those requested, or only the first of them
    // when no criterion reads the gender (the other's masks are the same).
    std::uint8_t genders_apart() const {
        return reads_gender || request.genders != 3 ? request.genders : std::uint8_t{1};
    }

    // The mask of a criterion for a variant of a day when it is known without the day's full
    // facts: direct criteria, and memo entries filled before. Returns false otherwise.
    bool known_mask(const CriterionPlan& plan, const DayKey& day_key, int variant,
                    std::uint8_t gender, SlotMask* out) const {
        if (plan.direct) {
            *out = direct_mask(plan.criterion, day_key, variant);
            return true;
        }
        if (!plan.use_dense) return false;
        const SlotMask entry = plan.dense[memo_key(plan, day_key, variant, gender)];
        *out = static_cast<SlotMask>(entry & ~kMaskKnown);
        return (entry & kMaskKnown) != 0;
    }

    // The number of days from the day of `key` on that are known to be empty: when one
    // criterion fails the whole day on facts that hold for a month or a year, every day that
    // keeps those facts; 1 when the criteria together leave no double hour open; 0 when the
    // day may hold a run or needs a memo entry computed first.
    std::int64_t known_empty_days(const DayKey& key) const {
        const std::uint8_t genders = genders_apart();
        std::array<std::array<SlotMask, 2>, 2> open{};
        for (auto& of_gender : open) of_gender.fill(full_mask());
        for (const CriterionPlan& plan : plans) {
            bool fails = true;
            for (std::uint8_t g = 0; g < 2; ++g) {
                if (((genders >> g) & 1u) == 0) continue;
                for (int v = 0; v < key.variant_count; ++v) {
                    SlotMask mask = 0;
                    if (!known_mask(plan, key, v, g, &mask)) return 0;
                    open[g][v] &= mask;
                    fails = fails && mask == 0;
                }
            }
            if (fails) return days_keeping(key, plan.fact_groups);
        }
        for (std::uint8_t g = 0; g < 2; ++g) {
            if (((genders >> g) & 1u) == 0) continue;
            for (int v = 0; v < key.variant_count; ++v) {
                if (open[g][v] != 0) return 0;
            }
        }
        return 1;
    }

    // Passes over the days from next_day up to `limit` that are known to be empty, ending the
    // runs still open if it passes any. Returns the number of days passed.
    std::int64_t pass_empty_days(std::int64_t limit) {
        const std::int64_t from = next_day;
        while (next_day <= limit) {
            const std::int64_t empty =
                known_empty_days(days->keys[static_cast<std::size_t>(next_day - days->first_day)]);
            if (empty == 0) break;
            next_day = std::min(next_day + empty, limit + 1);
        }
        if (next_day > from) {
            for (PendingRun& run : pending) finish_run(run);
        }
        return next_day - from;
    }

    // The mask of a criterion for a variant of a day: from its memo, filled from the day's full
    // facts on first use.
    EngineStatus mask_of(CriterionPlan& plan, const DayKey& day_key, std::int64_t day, int variant,
                         std::uint8_t gender, SlotMask* out) {
        if (plan.direct) {
            *out = direct_mask(plan.criterion, day_key, variant);
            return kStatusOk;
        }
        const std::uint64_t key = memo_key(plan, day_key, variant, gender);
        SlotMask* entry = plan.use_dense ? &plan.dense[key] : &plan.sparse[key];
        if ((*entry & kMaskKnown) == 0) {
            const DayFacts* d = nullptr;
            const EngineStatus status = day_facts(day, &d);
            if (status != kStatusOk) return status;
            *entry = static_cast<SlotMask>(evaluate_mask(plan.criterion, *d, variant, gender) |
                                           kMaskKnown);
        }
        *out = static_cast<SlotMask>(*entry & ~kMaskKnown);
        return kStatusOk;
    }

    EngineStatus build_chart(const BirthFacts& facts, NatalChart* chart) const {
        const BirthOptions& o = request.options;
        ChartInput input;
        Branch body = 0;
        EngineStatus status = compute_anchors(facts, o.wu_hu_dun_boundary, o.sihua_boundary,
                                              o.body_master_boundary, o.chart_mode, &input, &body);
        if (status != kStatusOk) return status;
        return assemble_natal_chart(facts, input, body, o.wu_hu_dun_boundary, o.sihua_boundary,
                                    o.body_master_boundary, *ruleset, chart);
    }

    // Whether the run of a gender can take in the segment that follows it with these facts.
    bool continues_run(const PendingRun& run, const BirthFacts& facts) const {
        if (run.last.solar_pillars[kHourPillar].branch != facts.solar_pillars[kHourPillar].branch) {
            return false;  // another double hour: another life palace
        }
        NatalChart a;
        NatalChart b;
        return build_chart(run.last, &a) == kStatusOk && build_chart(facts, &b) == kStatusOk &&
               same_chart(a, b);
    }

    // Ends a run: counts it, or files it among the ready runs, which are kept in the order
    // they are handed out in (start, then gender; runs finish almost in that order).
    void finish_run(PendingRun& run) {
        if (!run.active) return;
        run.active = false;
        if (counting) {
            ++counted;
            return;
        }
        const auto comes_before = [](const ReadyRun& a, const ReadyRun& b) {
            if (a.start.local < b.start.local) return true;
            if (b.start.local < a.start.local) return false;
            return a.gender < b.gender;
        };
        const ReadyRun finished{run.start, run.end, run.first.lunar, run.first.solar_pillars,
                                run.first.gender};
        auto at = ready.end();
        while (at != ready.begin() && comes_before(finished, *(at - 1))) --at;
        if (at != ready.begin() && pairs_with(*(at - 1), finished)) {
            (at - 1)->both_genders = true;
            return;
        }
        ready.insert(at, finished);
    }

    // Whether a second gender's run is the same stretch as a first gender's run filed before:
    // same boundaries, and so the same first segment and facts.
    static bool pairs_with(const ReadyRun& first, const ReadyRun& second) {
        return first.gender == 0 && second.gender == 1 && !first.both_genders &&
               same_boundary(first.start, second.start) && same_boundary(first.end, second.end);
    }

    // The segments of the given slots of a counting day within the span, in time order.
    void day_segments(const DayFacts& d, SlotMask slots, std::vector<Segment>* out) const {
        out->clear();
        for (int slot = 0; slot < slot_count; ++slot) {
            if (((slots >> slot) & 1u) == 0) continue;
            const auto [from, to] = slot_hours(slot);
            Segment seg;
            seg.slot = slot;
            seg.start = {moment_at_hour(d.day, from), BoundaryKind::hour, 0};
            seg.end = {moment_at_hour(d.day, to), BoundaryKind::hour, 0};
            std::array<Segment, 2> parts{seg, seg};
            int part_count = 1;
            if (d.variant_count == 2) {
                const Boundary jie{d.split, BoundaryKind::jie, d.variants[1].jie};
                if (!(seg.start.local < d.split)) {
                    parts[0].variant = 1;
                } else if (d.split < seg.end.local) {
                    parts[0].end = jie;
                    parts[1].start = jie;
                    parts[1].variant = 1;
                    part_count = 2;
                }
            }
            for (int i = 0; i < part_count; ++i) {
                Segment& p = parts[i];
                if (!(span_start < p.end.local) || !(p.start.local < span_end)) continue;
                if (p.start.local < span_start) p.start = {span_start, BoundaryKind::span_start, 0};
                if (span_end < p.end.local) p.end = {span_end, BoundaryKind::span_end, 0};
                out->push_back(p);
            }
        }
    }

    // Passes over the empty days ahead and scans the next day that may hold runs; adds the
    // days it went over to *days_done.
    EngineStatus advance(std::vector<Segment>* segments, std::int64_t* days_done) {
        *days_done += pass_empty_days(std::min(last_day, next_day + kDaysPerCheck));
        if (next_day > last_day) return kStatusOk;
        const EngineStatus status = scan_day(next_day, segments);
        if (status != kStatusOk) return status;
        ++next_day;
        ++*days_done;
        return kStatusOk;
    }

    // Scans one counting day; runs that end go to `ready` (or are counted).
    EngineStatus scan_day(std::int64_t day, std::vector<Segment>* segments) {
        const DayKey& key = days->keys[static_cast<std::size_t>(day - days->first_day)];
        std::array<std::array<SlotMask, 2>, 2> masks{};
        bool any = false;
        const std::uint8_t genders = genders_apart();
        for (std::uint8_t g = 0; g < 2; ++g) {
            if (((genders >> g) & 1u) == 0) continue;
            for (int v = 0; v < key.variant_count; ++v) {
                SlotMask mask = full_mask();
                for (CriterionPlan& plan : plans) {
                    SlotMask plan_mask = 0;
                    const EngineStatus status = mask_of(plan, key, day, v, g, &plan_mask);
                    if (status != kStatusOk) return status;
                    mask &= plan_mask;
                    if (mask == 0) break;
                }
                masks[g][v] = mask;
                any = any || mask != 0;
            }
        }
        if (!any) {
            for (PendingRun& run : pending) finish_run(run);
            return kStatusOk;
        }
        if (genders != request.genders) masks[1] = masks[0];  // no criterion tells them apart
        const DayFacts* facts_of_day = nullptr;
        const EngineStatus status = day_facts(day, &facts_of_day);
        if (status != kStatusOk) return status;
        const DayFacts& d = *facts_of_day;
        // Only the slots some run takes in: a run ends where the next segment it could take in
        // does not follow on from it.
        day_segments(d,
                     static_cast<SlotMask>(masks[0][0] | masks[0][1] | masks[1][0] | masks[1][1]),
                     segments);
        for (const Segment& seg : *segments) {
            const BirthFacts segment_facts = birth_facts(d, seg.variant, seg.slot, 0);
            for (std::uint8_t g = 0; g < 2; ++g) {
                PendingRun& run = pending[g];
                if (run.active && !(run.end.local == seg.start.local)) finish_run(run);
                if (((masks[g][seg.variant] >> seg.slot) & 1u) == 0) {
                    finish_run(run);
                    continue;
                }
                BirthFacts facts = segment_facts;
                facts.gender = g;
                if (run.active && continues_run(run, facts)) {
                    run.end = seg.end;
                    run.last = facts;
                    continue;
                }
                finish_run(run);
                run.active = true;
                run.start = seg.start;
                run.end = seg.end;
                run.first = facts;
                run.last = facts;
            }
        }
        return kStatusOk;
    }

    // The instant of a whole local hour: the instant of the same hour on another day, moved,
    // once that has been confirmed for the hour; by the clock's inverse otherwise.
    EngineStatus hour_instant(const CalendarLink& link, const LocalMoment& moment,
                              const vorlix::CalendarDateTime& local,
                              vorlix::SplitJulianDate* instant) {
        const ClockSpec& clock = calendar->clock;
        const bool fixed_offset = clock.mode == kClockStandard || clock.mode == kClockMeanSolar;
        const auto hour = static_cast<std::size_t>(local.hour);
        if (!fixed_offset || local.minute != 0 || local.second != 0.0 || hour >= 24) {
            return instant_of_local_time(link, clock, local, instant);
        }
        HourReference& reference = hour_references[hour];
        const vorlix::SplitJulianDate moved{
            reference.instant.jd1 + static_cast<double>(moment.day - reference.day),
            reference.instant.jd2};
        if (reference.state == HourState::confirmed) {
            *instant = moved;
            return kStatusOk;
        }
        const EngineStatus status = instant_of_local_time(link, clock, local, instant);
        if (status != kStatusOk) return status;
        if (reference.state == HourState::unknown) {
            reference = {HourState::found, moment.day, *instant};
        } else if (reference.state == HourState::found && moment.day != reference.day) {
            const bool same = moved.jd1 == instant->jd1 && moved.jd2 == instant->jd2;
            reference.state = same ? HourState::confirmed : HourState::refused;
        }
        return kStatusOk;
    }

    // The civil date and time of a local moment; the date of the day met last is kept, as most
    // boundaries fall on the day before them.
    vorlix::CalendarDateTime civil_at(const LocalMoment& moment) {
        if (moment.seconds < 0.0 || moment.seconds >= 86400.0) {
            return civil_of_day(moment.day, moment.seconds);
        }
        if (moment.day != civil_day) {
            civil_day = moment.day;
            civil_date = civil_of_day(moment.day, 0.0);
        }
        return with_time_of_day(civil_date, moment.seconds);
    }

    EngineStatus boundary_instant(const CalendarLink& link, const Boundary& b,
                                  vorlix::SplitJulianDate* instant,
                                  vorlix::CalendarDateTime* local) {
        switch (b.kind) {
            case BoundaryKind::jie:
                *instant = calendar->jies[b.jie].instant;
                *local = calendar->jies[b.jie].local_time;
                return kStatusOk;
            case BoundaryKind::span_start:
                *instant = request.start;
                *local = span_start_local;
                return kStatusOk;
            case BoundaryKind::span_end:
                *instant = request.end;
                *local = span_end_local;
                return kStatusOk;
            case BoundaryKind::hour: {
                // Runs of both genders, and a run ending where the next begins, share their
                // hour boundaries: the few met last are kept.
                for (std::size_t k = 1; k <= known_hours.size(); ++k) {  // newest first
                    const KnownHour& known =
                        known_hours[(next_known + known_hours.size() - k) % known_hours.size()];
                    if (known.set && known.local.day == b.local.day &&
                        known.local.seconds == b.local.seconds) {
                        *instant = known.instant;
                        *local = known.local_time;
                        return kStatusOk;
                    }
                }
                *local = civil_at(b.local);
                const EngineStatus status = hour_instant(link, b.local, *local, instant);
                if (status != kStatusOk) return status;
                known_hours[next_known] = {true, b.local, *instant, *local};
                next_known = (next_known + 1) % known_hours.size();
                return kStatusOk;
            }
        }
        return kStatusInternalError;
    }

    // Hands out the ready runs that start before every run still open, in order.
    EngineStatus release(const CalendarLink& link, bool all, std::vector<SearchRun>* out) {
        if (ready.empty()) return kStatusOk;
        std::size_t n = 0;
        for (; n < ready.size(); ++n) {
            bool earlier_open = false;
            for (const PendingRun& run : pending) {
                earlier_open = earlier_open ||
                               (run.active && !all && !(ready[n].start.local < run.start.local));
            }
            if (earlier_open) break;
            const ReadyRun& r = ready[n];
            SearchRun result;
            EngineStatus status =
                boundary_instant(link, r.start, &result.start, &result.start_local);
            if (status != kStatusOk) return status;
            status = boundary_instant(link, r.end, &result.end, &result.end_local);
            if (status != kStatusOk) return status;
            result.lunar = r.lunar;
            result.pillars = r.pillars;
            result.gender = r.gender;
            out->push_back(result);
            if (r.both_genders) {
                result.gender = 1;
                out->push_back(result);
            }
        }
        ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(n));
        return kStatusOk;
    }

    EngineStatus plan_criteria() {
        for (const SearchCriterion& c : request.criteria) {
            CriterionPlan plan;
            plan.criterion = c;
            plan.direct = c.kind == CriterionKind::pillar || c.kind == CriterionKind::lunar_year ||
                          c.kind == CriterionKind::lunar_month ||
                          c.kind == CriterionKind::lunar_day || c.kind == CriterionKind::lunar_leap;
            if (plan.direct) {
                plan.fact_groups = direct_fact_groups(c);
            } else {
                const Dependencies deps = simplify(chart_dependencies(c));
                plan.fact_groups = component_fact_groups(deps);
                std::uint64_t size = 1;
                for (int k = kDayComponentCount - 1; k >= 0; --k) {
                    if ((deps & (1u << k)) == 0) continue;
                    plan.components.push_back(static_cast<DayComponent>(k));
                    if (k == kGender) {
                        plan.reads_gender = true;
                        plan.gender_stride = size;
                    } else {
                        plan.strides.emplace_back(static_cast<std::size_t>(k), size);
                    }
                    size *= static_cast<std::uint64_t>(kDayComponentSize[k]);
                }
                plan.use_dense = size <= (1u << 20);
                if (plan.use_dense) plan.dense.assign(size, 0);
            }
            plans.push_back(std::move(plan));
        }
        reads_gender = std::any_of(plans.begin(), plans.end(),
                                   [](const CriterionPlan& p) { return p.reads_gender; });
        // Cheap and selective checks first: the direct ones, then the smaller tables.
        std::stable_sort(plans.begin(), plans.end(),
                         [](const CriterionPlan& a, const CriterionPlan& b) {
                             if (a.direct != b.direct) return a.direct;
                             return a.components.size() < b.components.size();
                         });
        return kStatusOk;
    }
};

ChartSearch::ChartSearch(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ChartSearch::~ChartSearch() = default;

EngineStatus ChartSearch::create(const CalendarLink& link, const SearchRequest& request,
                                 std::shared_ptr<const CompiledRuleset> ruleset,
                                 std::shared_ptr<const SearchCalendar> calendar,
                                 std::shared_ptr<const SearchDays> days,
                                 std::unique_ptr<ChartSearch>* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (!calendar_link_is_set(link) || out == nullptr || !ruleset || !calendar) {
            return kStatusInvalidArgument;
        }
        const vorlix::CalendarApi& api = *link.api;
        if (!api.instant_is_valid(request.start) || !api.instant_is_valid(request.end) ||
            !(api.instant_span(request.start, request.end) > 0.0) || request.genders == 0 ||
            request.genders > 3 || !options_in_range(request.options) || !validated(*ruleset)) {
            return kStatusInvalidArgument;
        }
        auto impl = std::make_unique<Impl>();
        impl->request = request;
        impl->ruleset = ruleset;
        impl->calendar = calendar;
        impl->rule_of_star.assign(ruleset->star_count, -1);
        for (std::size_t i = 0; i < ruleset->natal_rules.size(); ++i) {
            impl->rule_of_star[ruleset->natal_rules[i].star] = static_cast<int>(i);
        }
        for (const SearchCriterion& c : request.criteria) {
            if (!criterion_in_range(c, *ruleset, impl->rule_of_star)) {
                return kStatusInvalidArgument;
            }
        }
        impl->slot_count = request.options.rat_hour_mode == 0 ? 12 : 13;
        EngineStatus status =
            local_time_of_instant(link, calendar->clock, request.start, &impl->span_start_local);
        if (status != kStatusOk) return status;
        status = local_time_of_instant(link, calendar->clock, request.end, &impl->span_end_local);
        if (status != kStatusOk) return status;
        impl->span_start = local_moment_of(impl->span_start_local);
        impl->span_end = local_moment_of(impl->span_end_local);
        impl->first_day = impl->counting_day(impl->span_start);
        impl->last_day = impl->counting_day(impl->span_end);
        if (impl->first_day < calendar->first_day || impl->last_day > calendar->last_day) {
            return kStatusInvalidArgument;
        }
        impl->next_day = impl->first_day;
        if (!start_day_cursor(*calendar, request.options.rat_hour_mode, impl->first_day,
                              &impl->cursor)) {
            return kStatusInvalidArgument;
        }
        if (!days) {
            auto built = std::make_shared<SearchDays>();
            status = build_search_days(*calendar, request.options.rat_hour_mode,
                                       request.options.leap_month_strategy, nullptr, built.get());
            if (status != kStatusOk) return status;
            days = std::move(built);
        }
        const bool days_fit =
            days->rat_hour_mode == request.options.rat_hour_mode &&
            days->leap_month_strategy == request.options.leap_month_strategy &&
            days->first_day <= impl->first_day &&
            impl->last_day - days->first_day < static_cast<std::int64_t>(days->keys.size());
        if (!days_fit) return kStatusInvalidArgument;
        impl->days = std::move(days);
        status = impl->plan_criteria();
        if (status != kStatusOk) return status;
        out->reset(new ChartSearch(std::move(impl)));
        return kStatusOk;
    });
}

EngineStatus ChartSearch::next(const CalendarLink& link, std::size_t max_runs,
                               const KeepGoing& keep_going, std::vector<SearchRun>* out,
                               bool* finished) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        Impl& s = *impl_;
        if (out == nullptr || finished == nullptr || !calendar_link_is_set(link)) {
            return kStatusInvalidArgument;
        }
        if (s.broken) return kStatusInternalError;
        s.broken = true;  // until this call succeeds
        std::vector<SearchRun> runs;
        runs.reserve(std::min<std::size_t>(max_runs, 4096) + 4);
        std::vector<Segment> segments;
        std::int64_t since_check = 0;
        while (s.next_day <= s.last_day && runs.size() < max_runs) {
            EngineStatus status = s.advance(&segments, &since_check);
            if (status != kStatusOk) return status;
            status = s.release(link, false, &runs);
            if (status != kStatusOk) return status;
            if (since_check >= kDaysPerCheck) {
                since_check = 0;
                if (keep_going && !keep_going()) {
                    s.broken = false;  // nothing lost: the day scanned is kept
                    out->insert(out->end(), runs.begin(), runs.end());
                    return kStatusStopped;
                }
            }
        }
        const bool done = s.next_day > s.last_day;
        if (done) {
            for (PendingRun& run : s.pending) s.finish_run(run);
            const EngineStatus status = s.release(link, true, &runs);
            if (status != kStatusOk) return status;
        }
        s.broken = false;
        if (out->empty()) {
            out->swap(runs);
        } else {
            out->insert(out->end(), runs.begin(), runs.end());
        }
        *finished = done;
        return kStatusOk;
    });
}

EngineStatus ChartSearch::count(const KeepGoing& keep_going, std::uint64_t* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        Impl& s = *impl_;
        if (out == nullptr) return kStatusInvalidArgument;
        if (s.broken) return kStatusInternalError;
        s.broken = true;
        s.counting = true;
        s.counted = s.ready.size();
        s.ready.clear();
        std::vector<Segment> segments;
        std::int64_t since_check = 0;
        while (s.next_day <= s.last_day) {
            const EngineStatus status = s.advance(&segments, &since_check);
            if (status != kStatusOk) return status;
            if (since_check >= kDaysPerCheck) {
                since_check = 0;
                if (keep_going && !keep_going()) return kStatusStopped;
            }
        }
        for (PendingRun& run : s.pending) s.finish_run(run);
        s.broken = false;
        *out = s.counted;
        return kStatusOk;
    });
}

double ChartSearch::progress() const {
    const Impl& s = *impl_;
    const double total = static_cast<double>(s.last_day - s.first_day + 1);
    return std::min(1.0, static_cast<double>(s.next_day - s.first_day) / total);
}

}  // namespace vorlix::ziwei
