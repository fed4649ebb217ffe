#pragma once
// The compiled form of a context's patterns: flat condition nodes over 12-bit branch masks.

#include <cstdint>
#include <string>
#include <vector>

#include "rules/pattern_definition.hpp"
#include "rules/star_registry.hpp"

namespace vorlix::ziwei {

// Condition operators after compilation.
enum class PatternOp : std::uint8_t {
    all,        // every child holds (children)
    any,        // some child holds
    none,       // no child holds ("not" of one child)
    at_least,   // at least `number` children hold
    star_at,    // token a sits in region
    any_at,     // some token of the token list sits in region
    count_at,   // at least `number` distinct stars of the token list sit in region
    flank,      // tokens a and b occupy the two branches of region, one each
    empty,      // no major star in region
    palace_in,  // the judged palace is in `mask`
    bright_le,  // token a has a brightness in 0..number on its branch
    bright_ge,  // token a has a brightness of at least number on its branch
    same_star,  // tokens a and b are the same placed star
};

/* PatternNode: one node. Lists (children or tokens) are ranges [first, first + count) of the
 * set's `links`; children are stored twice: at `first` cheapest first, for judging, and at
 * `written` in the order the condition names them, for reporting stars. a and b are token
 * indices; region an index into the set's regions. */
struct PatternNode {
    PatternOp op = PatternOp::all;
    std::uint8_t region = 0;
    std::uint16_t mask = 0;
    std::int32_t number = 0;  // wide enough for at_least over every child the budget allows
    std::uint16_t a = 0, b = 0;
    std::uint32_t first = 0, count = 0;
    std::uint32_t written = 0;
    std::uint32_t cost = 1;  // a rough count of the work of judging the node
};

/* PatternRegion: the branches of a region for judged palace P: rel rotated by P, plus abs,
 * plus the six-harmony partner (1 - P) when harmony is set and the body branch when body is. */
struct PatternRegion {
    std::uint16_t rel = 0;
    std::uint16_t abs = 0;
    bool harmony = false;
    bool body = false;
    friend bool operator==(const PatternRegion& x, const PatternRegion& y) {
        return x.rel == y.rel && x.abs == y.abs && x.harmony == y.harmony && x.body == y.body;
    }
};

// A star token: a fixed star, or the star carrying a birth-year transform (0 lu .. 3 ji).
struct PatternToken {
    StarId star = kNoStar;
    std::int8_t transform = -1;
};

// One selected pattern: names and kind for hits, root nodes of its three conditions (-1: none).
struct CompiledPattern {
    std::string key, option;
    std::string name_zh_hans, name_zh_hant, name_en;
    PatternKind kind = PatternKind::auspicious;
    std::vector<std::uint8_t> palaces;
    std::int32_t when = -1, breaks = -1, mitigates = -1;
    std::uint16_t branches = 0x0FFF;  // judged branches the condition allows (a quick reject)
};

/* CompiledPatternSet: every selected pattern of a context, in document order. star_slot maps
 * each StarId to the slot whose branch mask the evaluator fills (0xFFFF: not read); slot_stars
 * is the inverse; major_slots are the slots of the major stars. */
struct CompiledPatternSet {
    std::vector<CompiledPattern> patterns;
    std::vector<PatternNode> nodes;
    std::vector<std::uint32_t> links;
    std::vector<PatternRegion> regions;
    std::vector<PatternToken> tokens;
    std::vector<std::uint16_t> star_slot;
    std::vector<StarId> slot_stars;
    std::vector<std::uint16_t> major_slots;
    std::vector<std::uint64_t> slot_words;  // bit set of the StarIds that have a slot
    // Every region's branches for each judged branch P (row P, without the body branch), and
    // the regions that add the body branch.
    std::vector<std::uint16_t> region_rows;
    std::vector<std::uint8_t> body_regions;
};

/* fill_region_rows: the region_rows and body_regions of a set from its regions. */
void fill_region_rows(CompiledPatternSet& set);

}  // namespace vorlix::ziwei
