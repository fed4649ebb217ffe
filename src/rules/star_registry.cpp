/*
 * Assigns dense StarIds to star keys in registration order. It keeps a record vector indexed by id
 * alongside a map from key to id, and hashes the records into a digest.
 */
#include "rules/star_registry.hpp"

#include <stdexcept>

#include "rules/fnv1a.hpp"

namespace vorlix::ziwei {

StarId StarRegistry::add(std::string_view key, StarCategory category, bool is_natal) {
    if (key.empty()) throw std::invalid_argument("star key must not be empty");
    // Checked before the size limit, so a duplicate is reported even in a full registry.
    if (find(key)) throw std::invalid_argument("duplicate star key: " + std::string(key));
    if (records_.size() >= kMaxStarCount) {
        throw std::overflow_error("star registry exceeds the StarId range");
    }
    const auto id = static_cast<StarId>(records_.size());
    records_.push_back(StarRecord{std::string(key), category, is_natal});
    // If inserting into the index throws, the pushed record is removed so that the vector and the
    // map stay in step.
    try {
        index_.emplace(records_.back().key, id);
    } catch (...) {
        records_.pop_back();
        throw;
    }
    return id;
}

std::optional<StarId> StarRegistry::find(std::string_view key) const {
    // The map is keyed by std::string, so each lookup copies the key.
    const auto it = index_.find(std::string(key));
    if (it == index_.end()) return std::nullopt;
    return it->second;
}

const StarRecord& StarRegistry::at(std::size_t id) const {
    if (id >= records_.size()) throw std::out_of_range("StarId is outside the star registry");
    return records_[id];
}

std::uint64_t StarRegistry::digest() const {
    detail::Fnv1a hash(kRegistryDigestSeed);
    for (const StarRecord& record : records_) {
        hash.byte(static_cast<std::uint8_t>(record.category));
        hash.byte(record.is_natal ? 1 : 0);
        for (const char c : record.key) hash.byte(static_cast<std::uint8_t>(c));
        // Ends each record, so that key boundaries feed the hash and adjacent keys do not run
        // together.
        hash.byte(0xFF);
    }
    return hash.value();
}

}  // namespace vorlix::ziwei
