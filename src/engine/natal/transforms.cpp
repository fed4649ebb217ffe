/*
 * Builds one 16-bit transform mask per star and picks a chart's life and body master stars.
 * compute_transform_masks sets bit 4 * group + kind, where the group is the birth-year transforms,
 * the palace's own stem or the opposite palace's stem. master_branch turns a selector into a
 * branch, and lookup_masters uses that branch to read the ruleset's master tables.
 */
#include "engine/natal/transforms.hpp"

#include <algorithm>

namespace vorlix::ziwei {

StarMasks compute_transform_masks(std::uint64_t star_count, const SihuaRow& year_transforms,
                                  const std::array<SihuaRow, 10>& sihua,
                                  const std::array<Stem, 12>& palace_stems,
                                  const std::array<DynamicBitset, 12>& palace_stars) {
    // Each mask starts at zero, so a star that no transform names keeps mask 0. The writes below
    // go through the raw pointer.
    StarMasks masks(star_count, 0);
    std::uint16_t* mask = masks.data();
    for (int kind = 0; kind < 4; ++kind) {
        const StarId star = year_transforms[kind];
        // Year transforms are checked only against star_count, not against placement, so an
        // unplaced star still gets its group 0 bit.
        if (star != kNoStar && star < star_count) {
            mask[star] |= static_cast<std::uint16_t>(1u << (4 * kYearTransformGroup + kind));
        }
    }
    for (int branch = 0; branch < 12; ++branch) {
        // Read the branch's words directly: this runs for every chart.
        const std::uint64_t* words = palace_stars[branch].words().data();
        // Checking star >= placed first keeps words[star / 64] within this branch's bit set, even
        // when the set is shorter than star_count.
        const std::uint64_t placed =
            std::min<std::uint64_t>(star_count, palace_stars[branch].size());
        const auto mark = [&](StarId star, int group, int kind) {
            if (star == kNoStar || star >= placed ||
                ((words[star / 64] >> (star % 64)) & 1u) == 0) {
                return;
            }
            mask[star] |= static_cast<std::uint16_t>(1u << (4 * group + kind));
        };
        // Stems are reduced mod 10 to index the ten sihua rows. The opposite palace is six
        // branches away: branch 2 reads the stem of branch 8, and branch 9 reads the stem of
        // branch 3.
        const SihuaRow& own = sihua[palace_stems[branch] % 10];
        const SihuaRow& opposite = sihua[palace_stems[(branch + 6) % 12] % 10];
        for (int kind = 0; kind < 4; ++kind) {
            mark(own[kind], kOwnPalaceGroup, kind);
            mark(opposite[kind], kOppositePalaceGroup, kind);
        }
    }
    return masks;
}

Branch master_branch(std::uint8_t selector, const ChartInput& input,
                     std::uint8_t body_master_boundary) {
    const Branch lunar_year = input.lunar_pillars[kYearPillar].branch;
    const Branch solar_year = input.solar_pillars[kYearPillar].branch;
    switch (selector) {
        case kMasterByLifePalace:
            return input.palace_branches[0];
        case kMasterByOptionYear:
            // Only the value 1 selects the lunar year branch; every other value selects the solar
            // one.
            return body_master_boundary == 1 ? lunar_year : solar_year;
        case kMasterByLunarYear:
            return lunar_year;
        case kMasterBySolarYear:
            return solar_year;
        default:
            // An unknown selector falls back to branch 0.
            return 0;
    }
}

Masters lookup_masters(const CompiledRuleset& ruleset, const ChartInput& input,
                       std::uint8_t body_master_boundary) {
    if (!ruleset.masters_present) return Masters{};
    const Branch life = master_branch(ruleset.life_master_source, input, body_master_boundary);
    const Branch body = master_branch(ruleset.body_master_source, input, body_master_boundary);
    // Taking the branch mod 12 keeps the table index in 0..11 whatever the selector produced.
    return Masters{ruleset.life_masters[life % 12], ruleset.body_masters[body % 12]};
}

}  // namespace vorlix::ziwei
