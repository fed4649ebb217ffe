/*
 * Runs a sealed natal plan without allocating. place_planned_stars computes one table offset per
 * rule group from up to four source values and strides, then sets each rule's star bit directly in
 * that branch's words and records the branch in branch_of. planned_transform_masks then turns
 * branch_of, the palace stems and the year transforms into each star's mask, so it must run after
 * placement.
 */
#include "engine/natal/planned_placement.hpp"

namespace vorlix::ziwei {

void place_planned_stars(const NatalPlan& plan, const SourceValues& sources,
                         std::uint64_t star_count, std::array<DynamicBitset, 12>& palace_stars,
                         std::uint8_t* branch_of) {
    std::array<std::uint64_t*, 12> words{};
    for (int branch = 0; branch < 12; ++branch) {
        // The word pointers are taken after assign, so they refer to storage sized for star_count
        // bits.
        palace_stars[branch].assign(star_count);
        words[branch] = palace_stars[branch].word_data();
    }
    const std::uint8_t* value = sources.value.data();
    const FlatNatalRule* const first = plan.rules.data();
    const FlatNatalRule* rule = first;
    for (const FlatNatalGroup& group : plan.groups) {
        // Example: values 3 and 5 with strides 1 and 12 give offset 3 + 60 = 63 into every table
        // of the group.
        std::uint32_t offset = value[group.sources[0]] * group.strides[0];
        if (group.inputs > 1) {  // unused inputs have stride 0
            offset += value[group.sources[1]] * group.strides[1] +
                      value[group.sources[2]] * group.strides[2] +
                      value[group.sources[3]] * group.strides[3];
        }
        // group.end indexes one past the group's last rule in plan.rules; rule carries over from
        // group to group.
        const FlatNatalRule* const end = first + group.end;
#pragma GCC unroll 2
        for (; rule != end; ++rule) {
            const Branch branch = rule->table[offset];
            branch_of[rule->star] = branch;
            words[branch][rule->word] |= rule->bit;
        }
    }
}

void planned_transform_masks(const NatalPlan& plan, const std::uint8_t* branch_of,
                             const std::array<Stem, 12>& stems, const SihuaRow& year_transforms,
                             std::uint64_t star_count, StarMasks* masks) {
    // The plan's own and opposite bits are those of these groups.
    static_assert(kOwnPalaceGroup == 1 && kOppositePalaceGroup == 2, "mask groups moved");
    // A transformed star marks its own-palace group when its branch's stem names it and its
    // opposite group when the opposite branch's stem does. A star on no branch (kNoBranch) reads
    // entry 15, 0xFF, which matches no stem.
    masks->assign(star_count, 0);
    std::uint16_t* mask = masks->data();
    for (int kind = 0; kind < 4; ++kind) {
        const StarId star = year_transforms[kind];
        if (star < star_count) {
            // Kind k of the year row sets bit 4 * kYearTransformGroup + k. A star id not below
            // star_count, such as kNoStar, is skipped.
            mask[star] |= static_cast<std::uint16_t>(1u << (4 * kYearTransformGroup + kind));
        }
    }
    std::array<Stem, 16> own_stem;
    std::array<Stem, 16> opposite_stem;
    // The opposite of branch b is b + 6 mod 12, so pre-swapped halves let both comparisons below
    // use the same index.
    for (int branch = 0; branch < 6; ++branch) {
        own_stem[branch] = stems[branch];
        own_stem[branch + 6] = stems[branch + 6];
        opposite_stem[branch] = stems[branch + 6];
        opposite_stem[branch + 6] = stems[branch];
    }
    for (int entry = 12; entry < 16; ++entry) {
        own_stem[entry] = 0xFF;
        opposite_stem[entry] = 0xFF;
    }
    for (const FlatTransform& t : plan.transforms) {
        // Masking to 4 bits keeps the index inside the 16 entries without a branch test.
        const unsigned branch = branch_of[t.star] & 15u;
        // own_bit and opposite_bit are stored in the plan, so a match only chooses between the
        // stored bit and zero.
        const unsigned own = own_stem[branch] == t.stem ? t.own_bit : 0u;
        const unsigned opposite = opposite_stem[branch] == t.stem ? t.opposite_bit : 0u;
        mask[t.star] |= static_cast<std::uint16_t>(own | opposite);
    }
}

}  // namespace vorlix::ziwei
