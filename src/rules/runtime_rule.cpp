/*
 * Compiles a placement rule, given as a JSON rule object, into a flat table with one palace
 * position (0..11) for each combination of its input values. read_rule walks the object depth
 * first. It checks the members, resolves anchor names to input-source codes under the lunar or
 * solar boundary, and records each source it reads once, in first-seen order, in the compiled
 * inputs. compile_runtime_rule sizes the table from those inputs and applies the entry limit and
 * the optional cost charge. It then steps an odometer over every input combination and calls
 * evaluate on the tree for each. Every error goes through fail_module.
 */
#include "rules/runtime_rule.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sexagenary.hpp"
#include "rules/rule_input_source.hpp"
#include "rules/rule_module_fields.hpp"

namespace vorlix::ziwei::detail {
namespace {

// Chooses which members read_rule accepts and which branch evaluate takes; the JSON "type" text
// maps onto it one to one.
enum class RuleType { constant, pipeline, anchor_offset, lookup, lookup_offset };
enum class Boundary { lunar, solar };
// gender_shun_ni picks forward or backward for each chart from birth gender and the parity of the
// year stem, as evaluate shows.
enum class Direction { forward, backward, gender_shun_ni };

// An anchor name and the sources it reads under each boundary. Count anchors ("month", "day",
// "hour") count palaces from the offset; position anchors are moved by the offset.
struct AnchorName {
    std::string_view name;
    RuleInputSource lunar;
    RuleInputSource solar;
    bool counts;
};

using S = RuleInputSource;
// Some names are aliases that share sources: "day" and "day_number", and "shen" and "body". Chart
// anchors such as "ming" read the same source under both boundaries, so "boundary" does not change
// them. A name not listed here fails in read_anchor.
constexpr AnchorName kAnchors[] = {
    {"year_stem", S::lunar_year_stem, S::solar_year_stem, false},
    {"year_branch", S::lunar_year_branch, S::solar_year_branch, false},
    {"month_stem", S::lunar_month_stem, S::solar_month_stem, false},
    {"month_branch", S::lunar_month_branch, S::solar_month_branch, false},
    {"month", S::lunar_month_index, S::solar_month_index, true},
    {"day", S::lunar_day_index, S::solar_day_index, true},
    {"day_number", S::lunar_day_index, S::solar_day_index, true},
    {"hour", S::lunar_hour_branch, S::solar_hour_branch, true},
    {"zheng_kong", S::lunar_zheng_kong, S::solar_zheng_kong, false},
    {"fu_kong", S::lunar_fu_kong, S::solar_fu_kong, false},
    {"ming", S::anchor_life, S::anchor_life, false},
    {"shen", S::anchor_body, S::anchor_body, false},
    {"body", S::anchor_body, S::anchor_body, false},
    {"ziwei", S::anchor_ziwei, S::anchor_ziwei, false},
    {"tianfu", S::anchor_tianfu, S::anchor_tianfu, false},
    {"wuxingjv", S::anchor_bureau, S::anchor_bureau, false},
};

// The enum value as the one-byte code that indexes SourceValues and fills CompiledRule inputs.
std::uint8_t code(RuleInputSource source) { return static_cast<std::uint8_t>(source); }

// Classifies by code alone: stem sources are the even codes up to 15 and index sources are codes
// 25..28, so value_name depends on these ranges matching the enum.
bool is_stem_source(std::uint8_t source) { return source <= 15 && source % 2 == 0; }
bool is_index_source(std::uint8_t source) { return source >= 25 && source <= 28; }

// The name of a value of an anchor's source as lookup tables write it.
std::string value_name(std::uint8_t source, int value) {
    if (is_stem_source(source)) return kStemNames[value];
    if (source == code(S::anchor_bureau)) return kBureauNames[value];
    if (is_index_source(source)) return std::to_string(value);
    // Any source that is not a stem, the bureau or an index falls through to branch names.
    return kBranchNames[value];
}

// The value a lookup table key names for the source, or nothing for a key that names none.
std::optional<int> value_of_name(std::uint8_t source, const std::string& key) {
    // A linear search renders each value in the source's domain through value_name and returns the
    // first match, so a key is recognised only when it is spelled exactly as value_name writes it.
    const int domain = static_cast<int>(domain_size(source));
    for (int value = 0; value < domain; ++value) {
        if (value_name(source, value) == key) return value;
    }
    return std::nullopt;
}

// One checked rule object. Which fields matter depends on type: constant uses value, pipeline uses
// steps, and the other three use the anchor fields, with the two lookups also using table.
struct RuleNode {
    RuleType type = RuleType::constant;
    // The JSON type text, kept for error messages built at evaluation time.
    std::string type_name;
    // Inherited from the parent unless the object sets its own; it chooses the lunar or solar
    // source for every anchor in this node.
    Boundary boundary = Boundary::lunar;
    std::int32_t value = 0;       // constant
    std::vector<RuleNode> steps;  // pipeline
    // The anchor's source code, already resolved for boundary.
    std::uint8_t anchor = 0;
    // True for count anchors: evaluate then multiplies the anchor value, not the offset, by the
    // direction.
    bool anchor_counts = false;
    std::uint8_t shift_anchor = 0;  // lookup_offset
    // Optional so that a plain lookup can tell an absent offset (direction ignored) from an
    // explicit 0.
    std::optional<std::int32_t> offset;
    Direction direction = Direction::forward;
    // Has one slot per value of the anchor's source; an empty slot fails only if evaluation
    // reaches it.
    std::vector<std::optional<std::int32_t>> table;  // by value of the anchor's source
};

// The year stem that gender_shun_ni consults follows the node's boundary.
std::uint8_t year_stem_source(Boundary boundary) {
    return code(boundary == Boundary::lunar ? S::lunar_year_stem : S::solar_year_stem);
}

// Keeps inputs free of duplicates and preserves first-seen order, and that order fixes the stride
// layout of the table.
void add_input(std::vector<std::uint8_t>& inputs, std::uint8_t source) {
    for (const std::uint8_t present : inputs) {
        if (present == source) return;
    }
    inputs.push_back(source);
}

// Reads an anchor name under the label; returns its source and whether it counts.
std::uint8_t read_anchor(const JsonValue& value, const std::string& label, Boundary boundary,
                         bool* counts) {
    const std::string& name = read_text(value, label);
    for (const AnchorName& anchor : kAnchors) {
        if (anchor.name == name) {
            // counts is null for shift_anchor, whose count flag evaluate never uses.
            if (counts != nullptr) *counts = anchor.counts;
            return code(boundary == Boundary::lunar ? anchor.lunar : anchor.solar);
        }
    }
    fail_module("unsupported runtime rule anchor '" + name + "'");
}

Direction read_direction(const JsonValue& value) {
    // No string spells forward; a forward direction is either the number 1 or an absent member.
    const char* const kInvalid = "direction must be 1, -1, 'ni', or 'gender_shun_ni'";
    if (value.is_number()) {
        const std::int32_t d = read_integer(value, "direction");
        if (d == 1) return Direction::forward;
        if (d == -1) return Direction::backward;
        // Any other number, such as 0 or 2, is rejected.
        fail_module(kInvalid);
    }
    if (value.is_string()) {
        if (value.as_string() == "ni") return Direction::backward;
        if (value.as_string() == "gender_shun_ni") return Direction::gender_shun_ni;
    }
    fail_module(kInvalid);
}

std::vector<std::optional<std::int32_t>> read_table(const JsonValue& value,
                                                    const std::string& type_name,
                                                    std::uint8_t source) {
    if (!value.is_object()) fail_module("lookup.table must be an object");
    // Every slot starts empty, and each key fills only the value it names.
    std::vector<std::optional<std::int32_t>> table(domain_size(source));
    for (const JsonMember& entry : value.as_object()) {
        const std::optional<int> index = value_of_name(source, entry.key);
        // A key outside the anchor's domain fails at load, while a missing key fails only when
        // some input combination needs it.
        if (!index) fail_module("unknown lookup table key '" + entry.key + "'");
        table[*index] = read_integer(entry.value, type_name + ".table." + entry.key);
    }
    return table;
}

/* The structural walk: checks a rule object and everything below it, and appends the sources
 * it reads to inputs in walk order. */
RuleNode read_rule(const JsonValue& json, Boundary inherited, std::vector<std::uint8_t>& inputs) {
    if (!json.is_object()) fail_module("star rule must be an object");
    RuleNode node;
    // A missing "type" leaves type_name empty, which then fails below as unsupported type ''.
    if (const JsonValue* type = json.find("type")) node.type_name = read_text(*type, "type");
    const std::string& t = node.type_name;
    if (t == "constant") {
        node.type = RuleType::constant;
        // check_members rejects any other member, so a field in the wrong kind of rule (an offset
        // on a constant) fails at load; "_comment" is allowed everywhere.
        check_members(json, {"type", "boundary", "_comment", "value"}, "rule");
    } else if (t == "pipeline") {
        node.type = RuleType::pipeline;
        check_members(json, {"type", "boundary", "_comment", "steps"}, "rule");
    } else if (t == "anchor_offset") {
        node.type = RuleType::anchor_offset;
        check_members(json, {"type", "boundary", "_comment", "anchor", "offset", "direction"},
                      "rule");
    } else if (t == "lookup") {
        node.type = RuleType::lookup;
        check_members(json,
                      {"type", "boundary", "_comment", "anchor", "table", "offset", "direction"},
                      "rule");
    } else if (t == "lookup_offset") {
        node.type = RuleType::lookup_offset;
        check_members(json,
                      {"type", "boundary", "_comment", "anchor", "table", "shift_anchor", "offset",
                       "direction"},
                      "rule");
    } else {
        fail_module("unsupported runtime rule type '" + t + "'");
    }

    // The boundary is set before the anchors are read because read_anchor resolves names through
    // it; pipeline steps receive it as their inherited boundary.
    node.boundary = inherited;
    if (const JsonValue* boundary = json.find("boundary")) {
        const std::string& name = read_text(*boundary, "boundary");
        if (name == "lunar") {
            node.boundary = Boundary::lunar;
        } else if (name == "solar") {
            node.boundary = Boundary::solar;
        } else {
            fail_module("unknown rule boundary '" + name + "'");
        }
    }

    if (node.type == RuleType::constant) {
        // A constant without value evaluates to 0.
        if (const JsonValue* value = json.find("value")) node.value = read_integer(*value, "value");
        return node;
    }
    if (node.type == RuleType::pipeline) {
        const JsonValue* steps = json.find("steps");
        if (steps == nullptr) fail_module("pipeline.steps is required");
        if (!steps->is_array()) fail_module("pipeline.steps must be an array");
        for (const JsonValue& step : steps->as_array()) {
            // Steps are read in document order, so their sources enter inputs in that order.
            node.steps.push_back(read_rule(step, node.boundary, inputs));
        }
        return node;
    }

    const JsonValue* anchor = json.find("anchor");
    if (anchor == nullptr) fail_module(t + ".anchor is required");
    node.anchor = read_anchor(*anchor, t + ".anchor", node.boundary, &node.anchor_counts);
    if (node.type != RuleType::anchor_offset) {
        const JsonValue* table = json.find("table");
        if (table == nullptr) fail_module("lookup.table is required");
        // The table is keyed by the anchor's resolved source, so its keys must name values of that
        // source under this boundary.
        node.table = read_table(*table, t, node.anchor);
    }
    if (node.type == RuleType::lookup_offset) {
        const JsonValue* shift = json.find("shift_anchor");
        if (shift == nullptr) fail_module("lookup_offset.shift_anchor is required");
        node.shift_anchor =
            read_anchor(*shift, "lookup_offset.shift_anchor", node.boundary, nullptr);
    }
    if (const JsonValue* offset = json.find("offset")) {
        node.offset = read_integer(*offset, "offset");
    }
    if (const JsonValue* direction = json.find("direction")) {
        node.direction = read_direction(*direction);
    }

    // Sources are registered only after the whole object has been checked, in a fixed order:
    // anchor, then shift anchor, then gender and year stem for gender_shun_ni. These are exactly
    // the sources evaluate reads for this node.
    add_input(inputs, node.anchor);
    if (node.type == RuleType::lookup_offset) add_input(inputs, node.shift_anchor);
    if (node.direction == Direction::gender_shun_ni) {
        add_input(inputs, code(S::birth_gender));
        add_input(inputs, year_stem_source(node.boundary));
    }
    return node;
}

// Input values by source code; -1 for a source that is not an input of the rule.
using SourceValues = std::array<int, kRuleInputSourceCount>;

// -1 marks a source that read_rule never registered, so reaching one means evaluate read outside
// the rule's inputs.
std::int64_t source_value(const SourceValues& values, std::uint8_t source) {
    if (values[source] < 0) fail_module("compiled rule is missing a required input");
    return values[source];
}

// Gives a non-negative remainder for negative sums: wrap12(-3) = (-3 + 12) % 12 = 9, and
// wrap12(25) = 1.
std::int64_t wrap12(std::int64_t value) { return ((value % 12) + 12) % 12; }

// The rule's value for the input values, reduced into 0..11.
std::int64_t evaluate(const RuleNode& node, const SourceValues& values) {
    switch (node.type) {
        case RuleType::constant:
            return wrap12(node.value);
        case RuleType::pipeline: {
            std::int64_t sum = 0;
            // Steps add up modulo 12 in order; steps giving 7 and 8 yield wrap12(15) = 3.
            for (const RuleNode& step : node.steps) sum = wrap12(sum + evaluate(step, values));
            return sum;
        }
        default:
            break;
    }
    std::int64_t d = node.direction == Direction::backward ? -1 : 1;
    if (node.direction == Direction::gender_shun_ni) {
        const std::int64_t gender = source_value(values, code(S::birth_gender));
        const std::int64_t stem = source_value(values, year_stem_source(node.boundary));
        // Forward when the birth_gender value equals the year stem's parity, otherwise backward:
        // gender 0 with stem 4 goes forward, and with stem 5 goes backward.
        d = gender == stem % 2 ? 1 : -1;
    }
    const std::int64_t a = source_value(values, node.anchor);
    const std::int64_t o = node.offset.value_or(0);
    if (node.type == RuleType::anchor_offset) {
        // Count anchors move by the anchor value from the offset; position anchors move by the
        // offset from the anchor. A month count of 3 with offset 2, backward, gives 2 - 3 = -1 →
        // 11; a position anchor of 5 with offset 3, backward, gives 5 - 3 = 2.
        return wrap12(node.anchor_counts ? o + a * d : a + o * d);
    }
    // a lies inside the table because the odometer only produces values below domain_size, which
    // is also the table's length.
    const std::optional<std::int32_t>& entry = node.table[static_cast<std::size_t>(a)];
    if (!entry) {
        fail_module(node.type_name + ".table has no value for '" +
                    value_name(node.anchor, static_cast<int>(a)) + "'");
    }
    const std::int64_t t = *entry;
    // Without an offset, the direction has no effect on a plain lookup.
    if (node.type == RuleType::lookup) return wrap12(node.offset ? t + o * d : t);
    const std::int64_t s = source_value(values, node.shift_anchor);
    // Only the shift value is scaled by the direction; the offset is added as it is. A table entry
    // of 4, shift 6, backward, offset 1 gives 4 - 6 + 1 = -1 → 11.
    return wrap12(t + s * d + o);
}

// The rule objects of a tree: the evaluation steps per table entry.
std::uint64_t node_count(const RuleNode& node) {
    // Every node counts, pipelines included: a pipeline of two constants counts 3.
    std::uint64_t count = 1;
    for (const RuleNode& step : node.steps) count += node_count(step);
    return count;
}

}  // namespace

// An empty RuleCharge tests false, so this form skips the cost callback.
CompiledRule compile_runtime_rule(const JsonValue& rule) { return compile_runtime_rule(rule, {}); }

CompiledRule compile_runtime_rule(const JsonValue& rule, const RuleCharge& charge) {
    CompiledRule compiled;
    // The root starts lunar, and every source the tree reads is in compiled.inputs before any
    // table work begins.
    const RuleNode root = read_rule(rule, Boundary::lunar, compiled.inputs);
    const std::optional<TableShape> shape = row_major_strides(compiled.inputs);
    // An empty shape is treated as overflow; the size_t test matters only where size_t is narrower
    // than 64 bits.
    if (!shape || shape->length > std::numeric_limits<std::size_t>::max()) {
        fail_module("compiled rule table size overflows size_t");
    }
    // A rule of a few hundred bytes can read enough sources to ask for gigabytes of table and
    // minutes of evaluation; refuse tables far beyond any real rule before allocating them.
    if (shape->length > kMaxCompiledTableEntries) {
        fail_module("compiled rule table exceeds " + std::to_string(kMaxCompiledTableEntries) +
                    " entries");
    }
    if (charge) {
        const std::uint64_t nodes = node_count(root);
        const std::uint64_t entries = shape->length;
        // Saturates instead of wrapping: 1,440 entries times 3 nodes charges 4,320 steps, while an
        // overflowing product charges the uint64 maximum. The entries != 0 test keeps the division
        // defined.
        const std::uint64_t steps =
            entries != 0 && nodes > std::numeric_limits<std::uint64_t>::max() / entries
                ? std::numeric_limits<std::uint64_t>::max()
                : entries * nodes;
        charge(entries, steps);
    }
    compiled.strides = shape->strides;
    // One byte per entry is enough because evaluate always returns 0..11.
    compiled.positions.resize(static_cast<std::size_t>(shape->length));

    // Walk the table in order with an odometer over the input values, the last input fastest.
    SourceValues values;
    // Sources outside the inputs stay -1, so source_value catches any read of an unregistered
    // source.
    values.fill(-1);
    for (const std::uint8_t source : compiled.inputs) values[source] = 0;
    for (std::uint8_t& position : compiled.positions) {
        position = static_cast<std::uint8_t>(evaluate(root, values));
        // Increments the last input; when it reaches its domain size, it resets to 0 and carries
        // into the input before it. Domains 2 and 3 give the order
        // (0,0),(0,1),(0,2),(1,0),(1,1),(1,2), matching row-major strides. After the final entry
        // the carry wraps every input back to 0, and that state is never evaluated.
        for (std::size_t i = compiled.inputs.size(); i-- > 0;) {
            const std::uint8_t source = compiled.inputs[i];
            if (++values[source] < static_cast<int>(domain_size(source))) break;
            values[source] = 0;
        }
    }
    return compiled;
}

}  // namespace vorlix::ziwei::detail
