/*
 * Judges a natal chart against compiled patterns. Judge reduces the chart to 12-bit branch masks
 * held in one buffer: one mask per star slot, per token and per region. It then evaluates the flat
 * node tree recursively for one judged palace at a time. evaluate_patterns checks that the set and
 * the chart agree on the star count and walks each pattern over its palaces. For each hit it
 * records the triggering and breaking stars as ranges of one shared star list. fill_region_rows
 * precomputes every region's mask for each of the 12 judged branches.
 */
#include "engine/patterns/evaluate_patterns.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vorlix::ziwei {
namespace {

constexpr std::uint16_t kAllBranches = 0x0FFF;
constexpr std::size_t kInlineMasks = 512;

// Rotates a 12-bit mask left by `by` branches, wrapping around. Example: 0x801 (branches 0 and 11)
// rotated by 1 gives 0x1002 | 0x1, masked to 0x003 (branches 0 and 1). With by = 0, mask >> 12 is
// 0 for a 12-bit mask, so the mask comes back unchanged.
std::uint16_t rotate(std::uint16_t mask, unsigned by) {
    by %= 12;
    return static_cast<std::uint16_t>(((mask << by) | (mask >> (12 - by))) & kAllBranches);
}

// Returns -1 for an empty mask, that is, a star placed nowhere.
int lowest_branch(std::uint16_t mask) {
    for (int b = 0; b < 12; ++b) {
        if (mask & (1u << b)) return b;
    }
    return -1;
}

// One chart's star masks and the region masks of the palace being judged.
class Judge {
  public:
    Judge(const CompiledPatternSet& set, const CompiledRuleset& ruleset, const NatalChart& chart)
        : set_(set), ruleset_(ruleset), chart_(chart) {
        // One buffer for the slot, token and region masks: one allocation per chart.
        const std::size_t slots = set.slot_stars.size();
        const std::size_t tokens = set.tokens.size();
        static_assert(sizeof(StarId) == sizeof(std::uint16_t), "token stars share the buffer");
        // The buffer is laid out as slot masks, then token masks, then token stars, then region
        // masks. With 10 slots, 3 tokens and 2 regions, 10 + 6 + 2 = 18 entries are used.
        const std::size_t needed = slots + 2 * tokens + set.regions.size();
        std::uint16_t* buffer = inline_masks_.data();
        // The inline array is not initialised, so when it is used it must be zero-filled
        // explicitly. Only larger sets fall back to the heap vector.
        if (needed > kInlineMasks) {
            masks_.assign(needed, 0);
            buffer = masks_.data();
        } else {
            std::fill(buffer, buffer + needed, std::uint16_t(0));
        }
        slot_masks_ = buffer;
        token_masks_ = slot_masks_ + slots;
        token_stars_ = token_masks_ + tokens;
        region_masks_ = token_stars_ + tokens;
        for (int branch = 0; branch < 12; ++branch) {
            const auto& words = chart.palace_stars[branch].words();
            // Only the words present in both bit sets are read. Stars past the shorter set are
            // treated as absent.
            const std::size_t n = std::min(words.size(), set.slot_words.size());
            for (std::size_t w = 0; w < n; ++w) {
                // The AND keeps only stars that have a slot, so star_slot at w * 64 + bit never
                // yields the 0xFFFF sentinel.
                std::uint64_t bits = words[w] & set.slot_words[w];
                while (bits != 0) {
                    const unsigned bit = static_cast<unsigned>(__builtin_ctzll(bits));
                    bits &= bits - 1;
                    slot_masks_[set.star_slot[w * 64 + bit]] |=
                        static_cast<std::uint16_t>(1u << branch);
                }
            }
        }
        // majors_ is the union of the branches holding any major star, which is what the empty
        // operator tests.
        for (const std::uint16_t slot : set.major_slots) majors_ |= slot_masks_[slot];
        for (std::size_t t = 0; t < tokens; ++t) {
            const PatternToken& token = set.tokens[t];
            // A transform token resolves to whichever star carries that birth-year transform in
            // this chart. A star outside star_slot, or one with no slot, gets an empty mask, so
            // the token is never found in any region.
            const StarId star =
                token.transform < 0 ? token.star : chart.year_transforms[token.transform];
            token_stars_[t] = star;
            const std::uint16_t slot =
                star < set.star_slot.size() ? set.star_slot[star] : std::uint16_t(0xFFFF);
            token_masks_[t] = slot == 0xFFFF ? 0 : slot_masks_[slot];
        }
    }
    Judge(const Judge&) = delete;
    Judge& operator=(const Judge&) = delete;

    // Region masks for a judged palace; kept while consecutive patterns judge the same one.
    void judge_from(Branch palace) {
        // judged_ starts false, so the first call always fills the masks. After that, consecutive
        // patterns judging the same branch reuse them.
        if (judged_ && palace == palace_) return;
        judged_ = true;
        palace_ = palace;
        const std::size_t count = set_.regions.size();
        // region_rows is stored palace-major: row P holds all the regions' masks for judged branch
        // P.
        const std::uint16_t* row = set_.region_rows.data() + palace * count;
        std::copy(row, row + count, region_masks_);
        for (const std::uint8_t r : set_.body_regions) {
            // The body branch depends on the chart rather than on the judged palace, so it is ORed
            // in after the copy.
            region_masks_[r] = static_cast<std::uint16_t>(region_masks_[r] | (1u << chart_.body));
        }
    }

    // A child: the two commonest leaves (a star in a region, the judged palace's branch) are
    // judged here without the call.
    bool child_holds(std::uint32_t index) const {
        const PatternNode& node = set_.nodes[index];
        if (node.op == PatternOp::star_at) {
            return (token_masks_[node.a] & region_masks_[node.region]) != 0;
        }
        if (node.op == PatternOp::palace_in) return (node.mask >> palace_) & 1u;
        return holds(index);
    }

    bool holds(std::uint32_t index) const {
        const PatternNode& node = set_.nodes[index];
        const std::uint32_t* links = set_.links.data() + node.first;
        switch (node.op) {
            case PatternOp::all:
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    if (!child_holds(links[i])) return false;
                }
                return true;
            case PatternOp::any:
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    if (child_holds(links[i])) return true;
                }
                return false;
            case PatternOp::none:
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    if (child_holds(links[i])) return false;
                }
                return true;
            case PatternOp::at_least: {
                std::int32_t found = 0;
                // The loop stops as soon as `number` children hold. It reads links from `first`,
                // the cheapest-first order, so the cheap children are tried first.
                for (std::uint32_t i = 0; i < node.count && found < node.number; ++i) {
                    if (holds(set_.links[node.first + i])) ++found;
                }
                return found >= node.number;
            }
            case PatternOp::star_at:
                return (token_masks_[node.a] & region_masks_[node.region]) != 0;
            case PatternOp::any_at: {
                const std::uint16_t region = region_masks_[node.region];
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    if (token_masks_[set_.links[node.first + i]] & region) return true;
                }
                return false;
            }
            case PatternOp::count_at:
                return distinct_in(node) >= node.number;
            case PatternOp::flank: {
                const std::uint16_t x = token_masks_[node.a];
                const std::uint16_t y = token_masks_[node.b];
                // Both tokens must be placed on different masks whose union is exactly the region.
                // Example: region 0x014 with a at 0x004 and b at 0x010 holds; with both at 0x004
                // it fails.
                return x != 0 && y != 0 && x != y && (x | y) == region_masks_[node.region];
            }
            case PatternOp::empty:
                return (majors_ & region_masks_[node.region]) == 0;
            case PatternOp::palace_in:
                return (node.mask >> palace_) & 1u;
            case PatternOp::bright_le:
            case PatternOp::bright_ge: {
                const int level = brightness(node.a);
                // A token that is unplaced, or whose star lies past the brightness table, fails
                // both bright_le and bright_ge.
                if (level < 0) return false;
                return node.op == PatternOp::bright_le ? level <= node.number
                                                       : level >= node.number;
            }
            case PatternOp::same_star:
                // The requirement that a be placed stops two unplaced tokens that resolve to the
                // same star from matching.
                return token_masks_[node.a] != 0 && token_stars_[node.a] == token_stars_[node.b];
        }
        return false;
    }

    // Appends the stars that make a holding node hold, each once, in condition order.
    void collect(std::uint32_t index, std::vector<StarId>& out, std::size_t from) const {
        const PatternNode& node = set_.nodes[index];
        switch (node.op) {
            case PatternOp::all:
            case PatternOp::any:
            case PatternOp::at_least:
                // Children are walked in the written order, and only those that hold contribute.
                // For any and at_least, this reports every holding child, not only the first ones
                // found.
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    const std::uint32_t child = set_.links[node.written + i];
                    if (holds(child)) collect(child, out, from);
                }
                return;
            case PatternOp::star_at:
            case PatternOp::bright_le:
            case PatternOp::bright_ge:
            case PatternOp::same_star:
                add(token_stars_[node.a], out, from);
                return;
            case PatternOp::flank:
                add(token_stars_[node.a], out, from);
                add(token_stars_[node.b], out, from);
                return;
            case PatternOp::any_at:
            case PatternOp::count_at: {
                const std::uint16_t region = region_masks_[node.region];
                for (std::uint32_t i = 0; i < node.count; ++i) {
                    const std::uint32_t token = set_.links[node.first + i];
                    if (token_masks_[token] & region) add(token_stars_[token], out, from);
                }
                return;
            }
            // Negations and palace tests name no star that makes them hold, so they add nothing.
            case PatternOp::none:
            case PatternOp::empty:
            case PatternOp::palace_in:
                return;
        }
    }

  private:
    int brightness(std::uint16_t token) const {
        const StarId star = token_stars_[token];
        // Brightness is read on the lowest branch of the token's mask.
        const int branch = lowest_branch(token_masks_[token]);
        if (branch < 0 || star >= ruleset_.brightness.size()) return -1;
        return ruleset_.brightness[star][branch];
    }

    std::int32_t distinct_in(const PatternNode& node) const {
        const std::uint16_t region = region_masks_[node.region];
        // Counts the distinct stars among the tokens that lie in the region, so two tokens
        // resolving to the same star count once.
        StarId seen[64];
        std::int32_t found = 0;
        for (std::uint32_t i = 0; i < node.count; ++i) {
            const std::uint32_t token = set_.links[node.first + i];
            if ((token_masks_[token] & region) == 0) continue;
            const StarId star = token_stars_[token];
            bool again = false;
            for (std::int32_t k = 0; k < found && k < 64; ++k) again = again || seen[k] == star;
            if (again) continue;
            if (found < 64) seen[found] = star;
            ++found;
        }
        return found;
    }

    // Duplicates are checked only from `from` on, so the trigger and breaker ranges are each free
    // of repeats, though a star may appear in both.
    static void add(StarId star, std::vector<StarId>& out, std::size_t from) {
        if (star == kNoStar) return;
        for (std::size_t i = from; i < out.size(); ++i) {
            if (out[i] == star) return;
        }
        out.push_back(star);
    }

    const CompiledPatternSet& set_;
    const CompiledRuleset& ruleset_;
    const NatalChart& chart_;
    std::array<std::uint16_t, kInlineMasks> inline_masks_;
    std::vector<std::uint16_t> masks_;
    std::uint16_t* slot_masks_ = nullptr;
    std::uint16_t* token_masks_ = nullptr;
    StarId* token_stars_ = nullptr;
    std::uint16_t* region_masks_ = nullptr;
    std::uint16_t majors_ = 0;
    Branch palace_ = 0;
    bool judged_ = false;
};

}  // namespace

// Regions are independent of the chart, so their twelve rows are built once per set. Only the body
// branch is added per chart.
void fill_region_rows(CompiledPatternSet& set) {
    const std::size_t count = set.regions.size();
    set.region_rows.assign(12 * count, 0);
    set.body_regions.clear();
    for (std::size_t r = 0; r < count; ++r) {
        const PatternRegion& region = set.regions[r];
        for (unsigned palace = 0; palace < 12; ++palace) {
            std::uint16_t mask =
                static_cast<std::uint16_t>(rotate(region.rel, palace) | region.abs);
            // The harmony partner is (1 - P) mod 12, written as (13 - P) % 12 to stay unsigned. P
            // 0 gives 1, P 1 gives 0, and P 5 gives 8.
            if (region.harmony) mask |= static_cast<std::uint16_t>(1u << ((13 - palace) % 12));
            set.region_rows[palace * count + r] = mask;
        }
        if (region.body) set.body_regions.push_back(static_cast<std::uint8_t>(r));
    }
}

EngineStatus evaluate_patterns(const CompiledPatternSet& patterns, const CompiledRuleset& ruleset,
                               const NatalChart& chart, PatternResult* out) noexcept {
    return detail::run_guarded([&]() -> EngineStatus {
        if (out == nullptr) return kStatusInvalidArgument;
        const std::uint64_t star_count = ruleset.star_count;
        // These sizes are what Judge relies on when it indexes star_slot, slot_words and
        // region_rows without bounds checks, so a mismatch is rejected before any reading.
        if (patterns.star_slot.size() != star_count ||
            patterns.slot_words.size() != (star_count + 63) / 64 ||
            patterns.region_rows.size() != 12 * patterns.regions.size()) {
            return kStatusInvalidArgument;
        }
        for (const DynamicBitset& stars : chart.palace_stars) {
            if (stars.size() != star_count) return kStatusInvalidArgument;
        }
        // Transform tokens index star_slot by these stars, so each must be kNoStar or a valid
        // StarId.
        for (const StarId star : chart.year_transforms) {
            if (star != kNoStar && star >= star_count) return kStatusInvalidArgument;
        }
        Judge judge(patterns, ruleset, chart);
        PatternResult result;
        result.hits.reserve(16);
        result.stars.reserve(64);
        for (std::uint32_t p = 0; p < patterns.patterns.size(); ++p) {
            const CompiledPattern& pattern = patterns.patterns[p];
            for (const std::uint8_t palace : pattern.palaces) {
                const Branch branch = chart.input.palace_branches[palace];
                // A cheap reject before any region masks are built: branches the pattern never
                // allows are skipped.
                if (((pattern.branches >> branch) & 1u) == 0) continue;
                judge.judge_from(branch);
                if (!judge.holds(static_cast<std::uint32_t>(pattern.when))) continue;
                PatternHit hit;
                hit.pattern = p;
                hit.palace = palace;
                hit.branch = branch;
                // The trigger range starts at the current end of the shared list, and the same
                // size is passed as `from` so duplicates are checked within this hit only.
                hit.trigger_first = static_cast<std::uint32_t>(result.stars.size());
                judge.collect(static_cast<std::uint32_t>(pattern.when), result.stars,
                              result.stars.size());
                hit.trigger_count =
                    static_cast<std::uint32_t>(result.stars.size()) - hit.trigger_first;
                // breaker_first is set even when the pattern is not broken, so an unbroken hit has
                // an empty range at this position.
                hit.breaker_first = static_cast<std::uint32_t>(result.stars.size());
                if (pattern.breaks >= 0 &&
                    judge.holds(static_cast<std::uint32_t>(pattern.breaks))) {
                    hit.broken = true;
                    judge.collect(static_cast<std::uint32_t>(pattern.breaks), result.stars,
                                  result.stars.size());
                }
                hit.breaker_count =
                    static_cast<std::uint32_t>(result.stars.size()) - hit.breaker_first;
                // Mitigation is judged whether or not the hit is broken, and it collects no stars.
                hit.mitigated = pattern.mitigates >= 0 &&
                                judge.holds(static_cast<std::uint32_t>(pattern.mitigates));
                result.hits.push_back(hit);
            }
        }
        *out = std::move(result);
        return kStatusOk;
    });
}

}  // namespace vorlix::ziwei
