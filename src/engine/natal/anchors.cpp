/*
 * Computes the anchors of a chart from lunar month, day, hour branch and year stem: the body and
 * life branches, the twelve palace branches, the palace stems by the five-tigers rule, the bureau,
 * and the ziwei and tianfu branches. compute_anchors checks the birth facts, picks the year stem
 * by wu_hu_dun_boundary and calls compute_anchor_set with no bureau override. chart_input_of then
 * packs the pillars and anchors into a ChartInput, and the body branch is returned beside it. Both
 * compute functions run their work inside detail::run_guarded.
 */
#include "engine/natal/anchors.hpp"

namespace vorlix::ziwei {
namespace {

// Stems by branch for a year stem: the yin position takes 2 * ((s mod 5) + 1) mod 10 and the
// stems count forward from yin, so zi and chou repeat the stems of yin and mao. The five rows
// (one per year stem mod 5) are built at compile time; a chart copies one.
using StemRow = std::array<Stem, 12>;

constexpr StemRow five_tigers_row(int year_stem) {
    // The yin stem is (2 * ((s mod 5) + 1)) mod 10: year stem 0 gives 2, stem 3 gives 8, and stem
    // 4 gives 10 mod 10 = 0.
    const int yin_stem = 2 * ((year_stem % 5) + 1) % 10;
    StemRow stems{};
    for (int branch = 0; branch < 12; ++branch) {
        // wrap(branch - 2, 12) counts from yin. For year stem 0, branch 11 gets (2 + 9) mod 10 =
        // 1, and branch 1 gets (2 + 11) mod 10 = 3.
        stems[branch] = static_cast<Stem>((yin_stem + wrap(branch - 2, 12)) % 10);
    }
    return stems;
}

constexpr std::array<StemRow, 5> kFiveTigersRows{five_tigers_row(0), five_tigers_row(1),
                                                 five_tigers_row(2), five_tigers_row(3),
                                                 five_tigers_row(4)};

// Year stems s and s + 5 share a row. The stem must not be negative, which both callers check
// before indexing.
const StemRow& five_tigers_stems(int year_stem) { return kFiveTigersRows[year_stem % 5]; }

// Bureau code from the life palace's branch and stem (the nayin element of that pillar).
std::uint8_t bureau_of(Branch life_branch, Stem life_stem) {
    static constexpr std::uint8_t kByElementIndex[5] = {kBureauMetal4, kBureauWater2, kBureauFire6,
                                                        kBureauEarth5, kBureauWood3};
    // x is at most 4 + 2 = 6, hence the mod 5. Example: stem 2 on branch 2 gives x = 1 + 1 = 2, so
    // kBureauFire6; stem 0 on branch 0 gives kBureauMetal4.
    const int x = life_stem / 2 + (life_branch / 2) % 3;
    return kByElementIndex[x % 5];
}

// Branch of ziwei for a lunar day and a bureau number: the day counted from yin, moved back by
// an odd surplus and forward by an even one.
Branch ziwei_branch(int day, int bureau_number) {
    // bureau_number is the bureau code + 2 from compute_anchor_set, so codes 0..4 give 2..6 and it
    // is never zero. Example: day 5 and number 3 give remainder 2, surplus 1, quotient 2; the odd
    // surplus gives a = 1, so branch 2. Day 6 and number 3 divide evenly to a = 2, so branch 3.
    const int remainder = day % bureau_number;
    int a = 0;
    if (remainder == 0) {
        a = day / bureau_number;
    } else {
        const int surplus = bureau_number - remainder;
        const int quotient = (day + surplus) / bureau_number;
        a = (surplus % 2 == 1) ? quotient - surplus : quotient + surplus;
    }
    return static_cast<Branch>(wrap(a + 1, 12));
}

}  // namespace

EngineStatus compute_anchor_set(int month, int day, int hour_branch, int year_stem, int chart_mode,
                                std::optional<int> bureau_override, AnchorSet* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr || month < 1 || month > 12 || day < 1 || day > 30 || hour_branch < 0 ||
            hour_branch > 11 || year_stem < 0 || year_stem > 9 || chart_mode < 0 ||
            chart_mode > 2 || (bureau_override && (*bureau_override < 0 || *bureau_override > 4))) {
            return kStatusInvalidArgument;
        }
        AnchorSet anchors;
        // Body counts the month forward from yin, then the hour forward. Life counts the hour
        // backward: month 1 at hour 2 gives life 0, while body gives 5.
        anchors.body = static_cast<Branch>(wrap(month + 1 + hour_branch, 12));
        const int standard_life = wrap(month + 1 - hour_branch, 12);
        int life = standard_life;
        // Mode 1 puts the life palace on the body branch; mode 2 uses the branch two above the
        // standard life palace.
        if (chart_mode == 1) life = anchors.body;
        if (chart_mode == 2) life = (standard_life + 2) % 12;
        // Steps down one branch per palace and wraps 0 to 11 without a modulo.
        for (int k = 0, branch = life; k < 12; ++k, branch = branch == 0 ? 11 : branch - 1) {
            anchors.palace_branches[k] = static_cast<Branch>(branch);  // (life - k) mod 12
        }
        anchors.stems_by_branch = five_tigers_stems(year_stem);
        // The stems row is indexed by branch, so the life palace's stem is read at the life
        // branch.
        const Pillar life_pillar{anchors.stems_by_branch[life], static_cast<Branch>(life)};
        if (!pillar_is_valid(life_pillar)) return kStatusInternalError;
        anchors.bureau = bureau_override ? static_cast<std::uint8_t>(*bureau_override)
                                         : bureau_of(life_pillar.branch, life_pillar.stem);
        // The bureau code plus 2 is the divisor for ziwei_branch.
        anchors.ziwei = ziwei_branch(day, anchors.bureau + 2);
        // Tianfu mirrors ziwei: ziwei 2 gives 14 mod 12 = 2, and ziwei 3 gives 1.
        anchors.tianfu = static_cast<Branch>(wrap(16 - anchors.ziwei, 12));
        *out = anchors;
        return kStatusOk;
    });
}

// The range is checked here because five_tigers_stems does no check of its own.
EngineStatus palace_stems(int year_stem, std::array<Stem, 12>* out) noexcept {
    if (out == nullptr || year_stem < 0 || year_stem > 9) return kStatusInvalidArgument;
    *out = five_tigers_stems(year_stem);
    return kStatusOk;
}

ChartInput chart_input_of(const FourPillars& solar_pillars, const FourPillars& lunar_pillars,
                          const AnchorSet& anchors) {
    ChartInput input;
    input.solar_pillars = solar_pillars;
    input.lunar_pillars = lunar_pillars;
    input.bureau = anchors.bureau;
    input.ziwei = anchors.ziwei;
    input.tianfu = anchors.tianfu;
    input.palace_branches = anchors.palace_branches;
    return input;
}

EngineStatus compute_anchors(const BirthFacts& facts, std::uint8_t wu_hu_dun_boundary,
                             std::uint8_t sihua_boundary, std::uint8_t body_master_boundary,
                             std::uint8_t chart_mode, ChartInput* out_input,
                             Branch* out_body) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out_input == nullptr || out_body == nullptr) return kStatusInvalidArgument;
        for (const Pillar& p : facts.solar_pillars) {
            if (!pillar_is_valid(p)) return kStatusInvalidArgument;
        }
        for (const Pillar& p : facts.lunar_pillars) {
            if (!pillar_is_valid(p)) return kStatusInvalidArgument;
        }
        if (facts.effective_lunar_month < 1 || facts.effective_lunar_month > 12 ||
            facts.lunar.lunar_day < 1 || facts.lunar.lunar_day > 30 || wu_hu_dun_boundary > 1 ||
            sihua_boundary > 1 || body_master_boundary > 1 || chart_mode > 2) {
            return kStatusInvalidArgument;
        }
        // Only wu_hu_dun_boundary affects the anchors. sihua_boundary and body_master_boundary are
        // only range-checked here, for the later assembly.
        const Stem year_stem = wu_hu_dun_boundary == 1 ? facts.lunar_pillars[kYearPillar].stem
                                                       : facts.solar_pillars[kYearPillar].stem;
        AnchorSet anchors;
        // The hour branch comes from the lunar hour pillar, and the month is the effective month
        // after the leap-month strategy.
        const EngineStatus status = compute_anchor_set(
            facts.effective_lunar_month, facts.lunar.lunar_day,
            facts.lunar_pillars[kHourPillar].branch, year_stem, chart_mode, std::nullopt, &anchors);
        if (status != kStatusOk) return status;
        *out_input = chart_input_of(facts.solar_pillars, facts.lunar_pillars, anchors);
        *out_body = anchors.body;
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
