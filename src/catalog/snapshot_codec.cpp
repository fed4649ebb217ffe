/*
 * Turns a catalog snapshot into bytes and back for the compiled profile cache. encode_snapshot
 * writes the registry, natal_count, default selection, rule tables, master tables, module stars
 * and patterns in a fixed order, and decode_snapshot reads them back in that same order, so each
 * write helper and its read partner must stay in step. Hash-map tables are written in sorted key
 * order, so the same snapshot yields the same bytes. decode_snapshot returns null for out-of-range
 * enum values, flags other than 0 or 1, repeated keys and trailing bytes, and leaves value bounds
 * to snapshot_is_sound.
 */
#include "catalog/snapshot_codec.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "catalog/byte_codec.hpp"

namespace vorlix::ziwei::detail {

namespace {

using Writer = ByteWriter;
using Reader = ByteReader;

template <typename Map>
std::vector<typename Map::const_pointer> in_key_order(const Map& map) {
    std::vector<typename Map::const_pointer> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    return entries;
}

void write_text_map(Writer& out, const std::unordered_map<std::string, std::string>& map) {
    out.u64(map.size());
    for (const auto* entry : in_key_order(map)) {
        out.text(entry->first);
        out.text(entry->second);
    }
}

std::unordered_map<std::string, std::string> read_text_map(Reader& in) {
    std::unordered_map<std::string, std::string> map;
    // Each count argument is the fewest bytes one item can take: here 16, for two texts of at
    // least 8 bytes each.
    for (std::uint64_t n = in.count(16); n > 0; --n) {
        // The key is read into its own variable first, so the key text is always consumed before
        // the value text; a repeated key keeps its last value.
        std::string key = in.text();
        map[std::move(key)] = in.text();
    }
    return map;
}

void write_selection(Writer& out, const OptionSelection& selection) {
    for (const std::string* text :
         {&selection.placement_default, &selection.brightness_default, &selection.sihua_default,
          &selection.masters, &selection.longevity, &selection.patterns_default}) {
        out.text(*text);
    }
    write_text_map(out, selection.placement);
    write_text_map(out, selection.brightness);
    write_text_map(out, selection.sihua);
    write_text_map(out, selection.patterns);
}

OptionSelection read_selection(Reader& in) {
    OptionSelection selection;
    for (std::string* text :
         {&selection.placement_default, &selection.brightness_default, &selection.sihua_default,
          &selection.masters, &selection.longevity, &selection.patterns_default}) {
        *text = in.text();
    }
    selection.placement = read_text_map(in);
    selection.brightness = read_text_map(in);
    selection.sihua = read_text_map(in);
    selection.patterns = read_text_map(in);
    return selection;
}

// Pattern conditions nest as written; a decoded tree deeper than this is refused as corrupt
// (profiles nest far less, and the recursion must stay off the stack's end).
constexpr int kMaxPatternDepth = 256;

// Writes one node and then its items depth first; number travels as its 64-bit pattern and comes
// back through the matching cast.
void write_expr(Writer& out, const PatternExpr& expr) {
    out.u8(static_cast<std::uint8_t>(expr.kind));
    out.text(expr.word);
    out.u64(static_cast<std::uint64_t>(expr.number));
    out.u64(expr.items.size());
    for (const PatternExpr& item : expr.items) write_expr(out, item);
}

PatternExpr read_expr(Reader& in, int depth) {
    // depth starts at 0 at each top-level call; past 256 a length_error is thrown, which
    // decode_snapshot turns into a null result.
    if (depth > kMaxPatternDepth) throw std::length_error("pattern nesting");
    PatternExpr expr;
    const std::uint8_t kind = in.u8();
    // Kind::number is the highest kind value accepted.
    if (kind > static_cast<std::uint8_t>(PatternExpr::Kind::number)) {
        throw std::invalid_argument("pattern term kind");
    }
    expr.kind = static_cast<PatternExpr::Kind>(kind);
    expr.word = in.text();
    expr.number = static_cast<std::int64_t>(in.u64());
    // 25 bytes is the smallest node: the kind byte, an empty word, the number, and an item count
    // of zero.
    expr.items.resize(in.count(25));
    for (PatternExpr& item : expr.items) item = read_expr(in, depth + 1);
    return expr;
}

void write_strings(Writer& out, const std::vector<std::string>& values) {
    out.u64(values.size());
    for (const std::string& value : values) out.text(value);
}

std::vector<std::string> read_strings(Reader& in) {
    std::vector<std::string> values(in.count(8));
    for (std::string& value : values) value = in.text();
    return values;
}

void write_patterns(Writer& out, const PatternDocument& document) {
    out.u64(document.sets.size());
    for (const auto& [name, set] : document.sets) {
        out.text(name);
        write_strings(out, set.members);
        out.text(set.source);
        out.text(set.location);
    }
    out.u64(document.clauses.size());
    for (const auto& [name, clause] : document.clauses) {
        out.text(name);
        write_expr(out, clause.expr);
        out.text(clause.source);
        out.text(clause.location);
    }
    out.u64(document.definitions.size());
    for (const auto& [name, definition] : document.definitions) {
        out.text(name);
        for (const std::string* text :
             {&definition.key, &definition.option, &definition.name_zh_hans,
              &definition.name_zh_hant, &definition.name_en, &definition.source,
              &definition.location}) {
            out.text(*text);
        }
        out.u8(static_cast<std::uint8_t>(definition.kind));
        out.bytes(definition.palaces);
        write_expr(out, definition.when);
        write_expr(out, definition.breaks);
        write_expr(out, definition.mitigates);
    }
    write_strings(out, document.order);
}

// Reads what write_patterns wrote; a repeated name means the bytes are not an encoding.
PatternDocument read_patterns(Reader& in) {
    PatternDocument document;
    // 32 bytes: the name, the member count, the source and the location, at least 8 bytes each.
    for (std::uint64_t n = in.count(32); n > 0; --n) {
        std::string name = in.text();
        PatternSetDefinition set;
        set.members = read_strings(in);
        set.source = in.text();
        set.location = in.text();
        if (!document.sets.emplace(std::move(name), std::move(set)).second) {
            throw std::invalid_argument("repeated pattern set");
        }
    }
    // 49 bytes: the name, source and location (8 each) plus a 25-byte expression.
    for (std::uint64_t n = in.count(49); n > 0; --n) {
        std::string name = in.text();
        PatternClauseDefinition clause;
        clause.expr = read_expr(in, 0);
        clause.source = in.text();
        clause.location = in.text();
        if (!document.clauses.emplace(std::move(name), std::move(clause)).second) {
            throw std::invalid_argument("repeated pattern clause");
        }
    }
    // 148 bytes: eight texts (64), the kind byte, the palace bytes (8) and three 25-byte
    // expressions (75).
    for (std::uint64_t n = in.count(148); n > 0; --n) {
        std::string name = in.text();
        PatternDefinition definition;
        for (std::string* text : {&definition.key, &definition.option, &definition.name_zh_hans,
                                  &definition.name_zh_hant, &definition.name_en, &definition.source,
                                  &definition.location}) {
            *text = in.text();
        }
        const std::uint8_t kind = in.u8();
        // PatternKind::mixed is the highest kind accepted.
        if (kind > static_cast<std::uint8_t>(PatternKind::mixed)) {
            throw std::invalid_argument("pattern kind");
        }
        definition.kind = static_cast<PatternKind>(kind);
        definition.palaces = in.bytes();
        definition.when = read_expr(in, 0);
        definition.breaks = read_expr(in, 0);
        definition.mitigates = read_expr(in, 0);
        if (!document.definitions.emplace(std::move(name), std::move(definition)).second) {
            throw std::invalid_argument("repeated pattern definition");
        }
    }
    document.order = read_strings(in);
    return document;
}

void write_rule(Writer& out, const CompiledRule& rule) {
    out.u16(rule.star);
    out.bytes(rule.inputs);
    out.u64(rule.strides.size());
    for (const std::uint64_t stride : rule.strides) out.u64(stride);
    out.bytes(rule.positions);
}

CompiledRule read_rule(Reader& in) {
    CompiledRule rule;
    rule.star = in.u16();
    rule.inputs = in.bytes();
    rule.strides.resize(in.count(8));
    for (std::uint64_t& stride : rule.strides) stride = in.u64();
    rule.positions = in.bytes();
    return rule;
}

}  // namespace

std::string encode_snapshot(const ZiweiCatalogSnapshot& snapshot) {
    Writer out;
    out.u64(snapshot.registry.size());
    // Stars are written by id from 0 upward, and decode re-adds them in that same order.
    for (std::size_t id = 0; id < snapshot.registry.size(); ++id) {
        const StarRecord& record = snapshot.registry.at(id);
        out.text(record.key);
        out.u8(static_cast<std::uint8_t>(record.category));
        out.u8(record.is_natal ? 1 : 0);
    }
    out.u64(snapshot.natal_count);
    write_selection(out, snapshot.default_selection);
    out.u64(snapshot.placement_rules.size());
    for (const auto* entry : in_key_order(snapshot.placement_rules)) {
        out.text(entry->first);
        write_rule(out, entry->second);
    }
    out.u64(snapshot.brightness_rows.size());
    for (const auto* entry : in_key_order(snapshot.brightness_rows)) {
        out.text(entry->first);
        // An int8 travels as its byte: -1 is written as 255 and read back as -1.
        for (const std::int8_t value : entry->second) out.u8(static_cast<std::uint8_t>(value));
    }
    out.u64(snapshot.sihua_entries.size());
    for (const auto* entry : in_key_order(snapshot.sihua_entries)) {
        out.text(entry->first);
        for (const StarId star : entry->second) out.u16(star);
    }
    out.u64(snapshot.master_tables.size());
    for (const auto* entry : in_key_order(snapshot.master_tables)) {
        const MasterTable& table = entry->second;
        out.text(entry->first);
        out.u8(table.present ? 1 : 0);
        out.u8(table.life_master_source);
        out.u8(table.body_master_source);
        for (const StarId star : table.life_masters) out.u16(star);
        for (const StarId star : table.body_masters) out.u16(star);
    }
    out.u64(snapshot.module_stars.size());
    for (const std::string& key : snapshot.module_stars) out.text(key);
    write_patterns(out, snapshot.patterns);
    return out.take();
}

std::shared_ptr<ZiweiCatalogSnapshot> decode_snapshot(const std::string& bytes) {
    try {
        Reader in(bytes);
        auto snapshot = std::make_shared<ZiweiCatalogSnapshot>();
        // 10 bytes: a key text of at least 8 bytes plus the category byte and the natal byte.
        for (std::uint64_t n = in.count(10); n > 0; --n) {
            const std::string key = in.text();
            const std::uint8_t category = in.u8();
            const std::uint8_t is_natal = in.u8();
            if (category > static_cast<std::uint8_t>(StarCategory::other) || is_natal > 1) {
                return nullptr;
            }
            snapshot->registry.add(key, static_cast<StarCategory>(category), is_natal == 1);
        }
        // Taken as read; snapshot_is_sound later checks it against the registry.
        snapshot->natal_count = in.u64();
        snapshot->default_selection = read_selection(in);
        for (std::uint64_t n = in.count(34); n > 0; --n) {
            std::string key = in.text();
            if (!snapshot->placement_rules.emplace(std::move(key), read_rule(in)).second) {
                return nullptr;
            }
        }
        for (std::uint64_t n = in.count(20); n > 0; --n) {
            std::string key = in.text();
            BrightnessRow row{};
            for (std::int8_t& value : row) value = static_cast<std::int8_t>(in.u8());
            if (!snapshot->brightness_rows.emplace(std::move(key), row).second) return nullptr;
        }
        for (std::uint64_t n = in.count(16); n > 0; --n) {
            std::string key = in.text();
            SihuaRow row{};
            for (StarId& star : row) star = in.u16();
            if (!snapshot->sihua_entries.emplace(std::move(key), row).second) return nullptr;
        }
        // 59 bytes: the key (8), three bytes for the flag and sources, and 24 two-byte star ids
        // for the two 12-entry rows.
        for (std::uint64_t n = in.count(59); n > 0; --n) {
            std::string key = in.text();
            MasterTable table;
            const std::uint8_t present = in.u8();
            if (present > 1) return nullptr;
            table.present = present == 1;
            // Sources are stored as read; masters_are_sound later bounds them to 0..3.
            table.life_master_source = in.u8();
            table.body_master_source = in.u8();
            for (StarId& star : table.life_masters) star = in.u16();
            for (StarId& star : table.body_masters) star = in.u16();
            if (!snapshot->master_tables.emplace(std::move(key), table).second) return nullptr;
        }
        for (std::uint64_t n = in.count(8); n > 0; --n) {
            // insert returns false on a repeated key, which rejects the whole entry.
            if (!snapshot->module_stars.insert(in.text()).second) return nullptr;
        }
        snapshot->patterns = read_patterns(in);
        // Trailing bytes mean the input is not exactly one encoding.
        if (!in.at_end()) return nullptr;
        return snapshot;
    } catch (const std::bad_alloc&) {
        // Running out of memory is passed on instead of being reported as a corrupt entry.
        throw;
    } catch (const std::exception&) {
        return nullptr;  // a short read, or a key the registry refuses
    }
}

}  // namespace vorlix::ziwei::detail
