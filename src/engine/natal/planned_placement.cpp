#include "engine/natal/planned_placement.hpp"

#include <cstring>

namespace vorlix::ziwei {

void place_planned_stars(const NatalPlan& plan, const SourceValues& sources,
                         std::uint64_t star_count, std::array<DynamicBitset, 12>& palace_stars,
                         std::uint8_t* branch_of) {
    std::array<std::uint64_t*, 12> words{};
    for (int branch = 0; branch < 12; ++branch) {
        palace_stars[branch].assign(star_count);
        words[branch] = palace_stars[branch].word_data();
    }
    const std::uint8_t* value = sources.value.data();
    const FlatNatalRule* rule = plan.rules.data();
    for (const FlatNatalGroup& group : plan.groups) {
        const std::uint32_t offset = value[group.sources[0]] * group.strides[0] +
                                     value[group.sources[1]] * group.strides[1] +
                                     value[group.sources[2]] * group.strides[2] +
                                     value[group.sources[3]] * group.strides[3];
        for (const FlatNatalRule* end = plan.rules.data() + group.end; rule != end; ++rule) {
            const Branch branch = rule->table[offset];
            branch_of[rule->star] = branch;
            words[branch][rule->word] |= rule->bit;
        }
    }
}

void planned_transform_masks(const NatalPlan& plan, const std::uint8_t* branch_of,
                             const std::array<Stem, 12>& stems, const SihuaRow& year_transforms,
                             std::uint64_t star_count, StarMasks* masks) {
    // A transformed star marks its own-palace group when its branch's stem names it and its
    // opposite group when the opposite branch's stem does. A star on no branch (any entry above
    // 11) reads 0xFF, which matches no stem.
    masks->assign(star_count, 0);
    std::uint16_t* mask = masks->data();
    for (int kind = 0; kind < 4; ++kind) {
        const StarId star = year_transforms[kind];
        if (star < star_count) {
            mask[star] |= static_cast<std::uint16_t>(1u << (4 * kYearTransformGroup + kind));
        }
    }
    std::array<Stem, 256> own_stem;
    std::array<Stem, 256> opposite_stem;
    std::memset(own_stem.data(), 0xFF, own_stem.size());
    std::memset(opposite_stem.data(), 0xFF, opposite_stem.size());
    for (int branch = 0; branch < 12; ++branch) {
        own_stem[branch] = stems[branch];
        opposite_stem[branch] = stems[(branch + 6) % 12];
    }
    for (const FlatTransform& t : plan.transforms) {
        const std::uint8_t branch = branch_of[t.star];
        const unsigned own = own_stem[branch] == t.stem ? 1u : 0u;
        const unsigned opposite = opposite_stem[branch] == t.stem ? 1u : 0u;
        mask[t.star] |=
            static_cast<std::uint16_t>((own << (4 * kOwnPalaceGroup + t.kind)) |
                                       (opposite << (4 * kOppositePalaceGroup + t.kind)));
    }
}

}  // namespace vorlix::ziwei
