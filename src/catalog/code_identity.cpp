/*
 * Builds a byte string that identifies the machine code around an address, for cache keys.
 * dl_iterate_phdr calls describe once per loaded object, which records its path and GNU build ID
 * and, when its loaded segments hold the address, its DT_NEEDED names. loaded_code_identity then
 * keeps those holders plus every object whose base name a holder lists, and joins their
 * identity_of parts in load order, each behind its 8-byte length.
 */
#include "catalog/code_identity.hpp"

#include <elf.h>
#include <link.h>

#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "catalog/cache_file.hpp"

namespace vorlix::ziwei {
namespace {

// One loaded object as dl_iterate_phdr describes it.
struct LoadedObject {
    std::string path;                 // empty for the executable
    std::string build_id;             // empty when the object carries none
    std::vector<std::string> needed;  // the names of its dependencies (DT_NEEDED)
    bool holds_address = false;
};

// The sought address, and every object in the order dl_iterate_phdr reports them.
struct Walk {
    std::uintptr_t address = 0;
    std::vector<LoadedObject> objects;
};

// Rounds up to a multiple of 4, the padding of note names and descriptors: 5 becomes 8, 4 stays 4.
std::size_t note_align(std::size_t size) { return (size + 3) & ~static_cast<std::size_t>(3); }

// The GNU build ID in a note segment, or an empty string.
std::string build_id_in(const unsigned char* notes, std::size_t size) {
    std::size_t at = 0;
    while (at + sizeof(ElfW(Nhdr)) <= size) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const std::size_t name_at = at + sizeof header;
        const std::size_t desc_at = name_at + note_align(header.n_namesz);
        const std::size_t next = desc_at + note_align(header.n_descsz);
        // A note whose padded end or descriptor runs past the segment stops the walk rather than
        // reading beyond it.
        if (next > size || desc_at + header.n_descsz > size) break;
        if (header.n_type == NT_GNU_BUILD_ID && header.n_namesz == 4 &&
            std::memcmp(notes + name_at, "GNU", 4) == 0) {
            return std::string(reinterpret_cast<const char*>(notes + desc_at), header.n_descsz);
        }
        at = next;
    }
    return std::string();
}

int describe(struct dl_phdr_info* info, std::size_t, void* data) {
    Walk& walk = *static_cast<Walk*>(data);
    LoadedObject object;
    object.path = info->dlpi_name != nullptr ? info->dlpi_name : "";
    const ElfW(Dyn)* dynamic = nullptr;
    // Segment addresses are the load base plus p_vaddr; only the first note segment that yields a
    // build ID is kept.
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        const std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && walk.address >= start &&
            walk.address < start + segment.p_memsz) {
            object.holds_address = true;
        } else if (segment.p_type == PT_NOTE && object.build_id.empty()) {
            object.build_id =
                build_id_in(reinterpret_cast<const unsigned char*>(start), segment.p_memsz);
        } else if (segment.p_type == PT_DYNAMIC) {
            dynamic = reinterpret_cast<const ElfW(Dyn)*>(start);
        }
    }
    if (object.holds_address && dynamic != nullptr) {
        // The loader has relocated DT_STRTAB to an address in memory.
        const char* strings = nullptr;
        // DT_NEEDED entries are offsets into the string table, so without a DT_STRTAB no names are
        // collected.
        for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_STRTAB)
                strings = reinterpret_cast<const char*>(entry->d_un.d_ptr);
        }
        for (const ElfW(Dyn)* entry = dynamic; strings != nullptr && entry->d_tag != DT_NULL;
             ++entry) {
            if (entry->d_tag == DT_NEEDED) object.needed.emplace_back(strings + entry->d_un.d_val);
        }
    }
    walk.objects.push_back(std::move(object));
    return 0;
}

std::string base_name(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without a build ID the whole file is hashed; the executable is read through /proc/self/exe,
// since its reported path is empty.
std::string identity_of(const LoadedObject& object) {
    if (!object.build_id.empty()) return "build-id:" + object.build_id;
    const std::optional<std::string> bytes =
        detail::read_whole_file(object.path.empty() ? "/proc/self/exe" : object.path);
    if (!bytes) return "unreadable:" + object.path;
    const detail::Digest digest = detail::blake2b_256(*bytes);
    return "blake2b:" + std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

std::string loaded_code_identity(std::uintptr_t address) {
    Walk walk;
    walk.address = address;
    dl_iterate_phdr(&describe, &walk);
    std::set<std::string> needed;
    for (const LoadedObject& object : walk.objects) {
        if (object.holds_address) needed.insert(object.needed.begin(), object.needed.end());
    }
    std::string identity;
    for (const LoadedObject& object : walk.objects) {
        // Only direct dependencies count, matched by the base name of the loaded path.
        if (!object.holds_address && needed.count(base_name(object.path)) == 0) continue;
        const std::string part = identity_of(object);
        // The length prefix keeps parts apart: "ab" then "c" differs from "a" then "bc".
        detail::put_u64(identity, part.size());
        identity += part;
    }
    return identity;
}

}  // namespace vorlix::ziwei
