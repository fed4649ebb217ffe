// Catalog benchmarks: loading a profile of 120 stars written the way a traditional profile
// is, and composing a context from it without user modules.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/data_catalog.hpp"
#include "catalog/profile_cache.hpp"
#include "catalog/profile_names.hpp"
#include "catalog/profile_reader.hpp"
#include "catalog/toml_file.hpp"
#include "catalog/ziwei_context.hpp"
#include "worst_toml.hpp"

namespace vorlix::ziwei {
namespace {

struct TableSpec {
    std::vector<const char*> inputs;
    std::vector<int> shape;
};

std::string placement_entry(const std::string& star, const std::string& option,
                            const TableSpec& spec, int salt) {
    std::string text =
        "\n[[placements]]\nstar = \"" + star + "\"\noption = \"" + option + "\"\ninputs = [";
    int length = 1;
    for (std::size_t d = 0; d < spec.inputs.size(); ++d) {
        text += std::string(d ? ", " : "") + "\"" + spec.inputs[d] + "\"";
        length *= spec.shape[d];
    }
    text += "]\nshape = [";
    for (std::size_t d = 0; d < spec.shape.size(); ++d) {
        text += std::string(d ? ", " : "") + std::to_string(spec.shape[d]);
    }
    text += "]\npositions = [";
    for (int k = 0; k < length; ++k) {
        text += std::string(k ? ", " : "") + std::to_string((k * 7 + salt) % 12);
    }
    return text + "]\n";
}

/* A profile of 120 stars shaped like a traditional one, in a temporary folder: ziwei by
 * bureau and lunar day and 13 major stars by the ziwei or tianfu anchor; two stars by year
 * branch and hour; the 12 life stages by bureau, gender and year stem in two variants; 12 boshi
 * stars by year stem and gender; 24 jiangqian and suijian stars by year branch; 38 more natal
 * stars by one stem, branch, month, hour or day; 18 flow stars by the year stem or branch. A
 * brightness row per star, one sihua entry per stem, two master tables. */
class GeneratedProfile {
  public:
    GeneratedProfile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ziwei-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        write();
    }
    ~GeneratedProfile() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    std::string main_path() const { return folder_ + "/profile.toml"; }
    std::vector<std::string> file_paths() const {
        std::vector<std::string> paths;
        for (const char* name : {"profile.toml", "stars.toml", "placements.toml", "brightness.toml",
                                 "sihua.toml", "masters.toml"}) {
            paths.push_back(folder_ + "/" + name);
        }
        return paths;
    }

  private:
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(folder_ + "/" + name, std::ios::binary) << text;
    }

    void write() const {
        const TableSpec by_day{{"anchor.bureau", "lunar.day_index"}, {5, 30}};
        const TableSpec by_anchor[] = {{{"anchor.ziwei"}, {12}}, {{"anchor.tianfu"}, {12}}};
        const TableSpec by_year_hour{{"lunar.year_branch", "lunar.hour_branch"}, {12, 12}};
        const TableSpec by_cycle{{"anchor.bureau", "birth.gender", "lunar.year_stem"}, {5, 2, 10}};
        const TableSpec by_stem_gender{{"lunar.year_stem", "birth.gender"}, {10, 2}};
        const TableSpec by_year_branch{{"lunar.year_branch"}, {12}};
        const TableSpec singles[] = {{{"lunar.year_stem"}, {10}},   {{"lunar.year_branch"}, {12}},
                                     {{"lunar.month_index"}, {12}}, {{"lunar.hour_branch"}, {12}},
                                     {{"lunar.day_index"}, {30}},   {{"anchor.life"}, {12}}};
        const TableSpec flow_specs[] = {{{"lunar.year_stem"}, {10}}, {{"lunar.year_branch"}, {12}}};
        std::string stars = "format_version = 1\n";
        std::string placements = "format_version = 1\n";
        std::string brightness = "format_version = 1\n";
        std::vector<std::string> natal;
        int salt = 0;
        const auto add = [&](const std::string& key, bool is_natal, const TableSpec& spec) {
            stars += std::string("\n[[") + (is_natal ? "natal_stars" : "flow_stars") +
                     "]]\nkey = \"" + key + "\"\ncategory = \"" + (is_natal ? "minor" : "other") +
                     "\"\n";
            brightness += "\n[[brightness]]\nstar = \"" + key +
                          "\"\nvalues = [0, 1, 2, 3, 4, 5, 6, -1, 0, 1, 2, 3]\n";
            placements += placement_entry(key, "option1", spec, ++salt);
            if (is_natal) natal.push_back(key);
        };
        add("ziwei", true, by_day);
        for (int i = 0; i < 13; ++i) add("major" + std::to_string(i), true, by_anchor[i % 2]);
        for (int i = 0; i < 2; ++i) add("fire" + std::to_string(i), true, by_year_hour);
        for (const auto stage : kLifeStageKeys) {
            add(std::string(stage), true, by_cycle);
            placements += placement_entry(natal.back(), "option2", by_cycle, ++salt);
        }
        for (int i = 0; i < 12; ++i) add("boshi" + std::to_string(i), true, by_stem_gender);
        for (int i = 0; i < 24; ++i) add("year" + std::to_string(i), true, by_year_branch);
        for (int i = 0; i < 38; ++i) add("minor" + std::to_string(i), true, singles[i % 6]);
        // Flow stars follow all natal stars in the stars file.
        for (int i = 0; i < 18; ++i) add("flow" + std::to_string(i), false, flow_specs[i % 2]);

        std::string sihua = "format_version = 1\n";
        for (std::size_t s = 0; s < kStemKeys.size(); ++s) {
            sihua += "\n[[sihua]]\nstem = \"" + std::string(kStemKeys[s]) + "\"\n";
            for (std::size_t t = 0; t < 4; ++t) {
                sihua +=
                    std::string(kTransformKeys[t]) + " = \"" + natal[(s * 4 + t) % 14] + "\"\n";
            }
        }
        std::string masters = "format_version = 1\n";
        for (const char* option : {"option1", "option2"}) {
            masters += "\n[[masters]]\noption = \"" + std::string(option) + "\"\nlife = [";
            for (int b = 0; b < 12; ++b)
                masters += std::string(b ? ", " : "") + "\"" + natal[b] + "\"";
            masters += "]\nbody = [";
            for (int b = 0; b < 12; ++b)
                masters += std::string(b ? ", " : "") + "\"" + natal[b + 1] + "\"";
            masters += "]\n";
        }
        put("stars.toml", stars);
        put("placements.toml", placements);
        put("brightness.toml", brightness);
        put("sihua.toml", sihua);
        put("masters.toml", masters);
        put("profile.toml",
            "format_version = 1\nstars = \"stars.toml\"\nplacement_rules = \"placements.toml\"\n"
            "brightness_rules = \"brightness.toml\"\nsihua_rules = \"sihua.toml\"\n"
            "master_rules = \"masters.toml\"\n\n[defaults]\nlongevity = \"option1\"\n");
    }

    std::string folder_;
};

const GeneratedProfile& profile() {
    static const GeneratedProfile generated;
    return generated;
}

void BM_LoadProfile120(benchmark::State& state) {
    const std::string path = profile().main_path();
    for (auto _ : state) {
        auto snapshot = load_profile(path);
        if (snapshot->registry.size() != 120) state.SkipWithError("unexpected star count");
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["loads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadProfile120)->Unit(benchmark::kMillisecond);

// The TOML library's share of a load: parsing the same six files, nothing else.
void BM_ParseProfileFiles120(benchmark::State& state) {
    const std::vector<std::string> paths = profile().file_paths();
    for (auto _ : state) {
        for (const std::string& path : paths) {
            auto document = detail::read_toml_file(path);
            benchmark::DoNotOptimize(document);
        }
    }
}
BENCHMARK(BM_ParseProfileFiles120)->Unit(benchmark::kMillisecond);

void BM_ComposeContext120(benchmark::State& state) {
    const ZiweiDataCatalog catalog(profile().main_path());
    OptionSelection selection;
    selection.longevity = "option2";
    selection.masters = "option2";
    for (auto _ : state) {
        ZiweiContext context(catalog, selection);
        benchmark::DoNotOptimize(context);
    }
    state.counters["contexts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ComposeContext120)->Unit(benchmark::kMicrosecond);

// The default profile (its absolute path comes from the build).
std::string default_profile_path() { return ZIWEI_DEFAULT_PROFILE; }

// A temporary folder, removed with everything in it.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ziwei-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

void BM_LoadDefaultProfile(benchmark::State& state) {
    const std::string path = default_profile_path();
    for (auto _ : state) {
        auto snapshot = load_profile(path);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_LoadDefaultProfile)->Unit(benchmark::kMillisecond);

// A load of the default profile whose compiled cache entry is present: the main file's parse,
// the SHA-256 of the six files, reading and decoding the entry, the compile that proves it.
void BM_LoadDefaultProfileCached(benchmark::State& state) {
    const std::string path = default_profile_path();
    const ScratchFolder cache;
    load_profile_cached(path, cache.path());
    for (auto _ : state) {
        ProfileCacheOutcome outcome = ProfileCacheOutcome::unwritten;
        auto snapshot = load_profile_cached(path, cache.path(), &outcome);
        if (outcome != ProfileCacheOutcome::hit) state.SkipWithError("no cache hit");
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(BM_LoadDefaultProfileCached)->Unit(benchmark::kMillisecond);

/* A profile of one natal star whose table reads lunar day, hour branch, year branch and month
 * (51,840 positions), times the gender for range(0) = 2 (103,680 positions), written twelve to
 * a line with a comment per line the way the generator writes tables: about 0.25 and 0.5 MB. */
class LargeTableProfile {
  public:
    explicit LargeTableProfile(int factor) {
        if (folder_.path().empty()) return;
        std::string inputs =
            "\"lunar.day_index\", \"lunar.hour_branch\", "
            "\"lunar.year_branch\", \"lunar.month_index\"";
        std::string shape = "30, 12, 12, 12";
        int length = 30 * 12 * 12 * 12;
        if (factor == 2) {
            inputs += ", \"birth.gender\"";
            shape += ", 2";
            length *= 2;
        }
        std::string placements =
            "format_version = 1\n\n[[placements]]\nstar = \"big\"\n"
            "inputs = [" +
            inputs + "]\nshape = [" + shape + "]\npositions = [\n";
        for (int k = 0; k < length; ++k) {
            placements += std::to_string((k * 5 + k / 12) % 12) + ", ";
            if (k % 12 == 11) placements += " # row " + std::to_string(k / 12) + "\n";
        }
        placements += "]\n";
        bytes_ = placements.size();
        put("placements.toml", placements);
        put("stars.toml",
            "format_version = 1\nflow_stars = []\n[[natal_stars]]\nkey = \"big\"\n"
            "category = \"major\"\n");
        put("brightness.toml",
            "format_version = 1\n[[brightness]]\nstar = \"big\"\n"
            "values = [0, 1, 2, 3, 4, 5, 6, -1, 0, 1, 2, 3]\n");
        std::string sihua = "format_version = 1\n";
        for (const auto stem : kStemKeys) {
            sihua += "\n[[sihua]]\nstem = \"" + std::string(stem) + "\"\n";
            for (const auto kind : kTransformKeys) sihua += std::string(kind) + " = \"big\"\n";
        }
        put("sihua.toml", sihua);
        put("profile.toml",
            "format_version = 1\nstars = \"stars.toml\"\nplacement_rules = \"placements.toml\"\n"
            "brightness_rules = \"brightness.toml\"\nsihua_rules = \"sihua.toml\"\n");
    }
    std::string main_path() const { return folder_.path() + "/profile.toml"; }
    std::size_t bytes() const { return bytes_; }

  private:
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(folder_.path() + "/" + name, std::ios::binary) << text;
    }
    ScratchFolder folder_;
    std::size_t bytes_ = 0;
};

void BM_LoadLargeTableProfile(benchmark::State& state) {
    const LargeTableProfile profile(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto snapshot = load_profile(profile.main_path());
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["file_bytes"] = static_cast<double>(profile.bytes());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * profile.bytes()));
}
BENCHMARK(BM_LoadLargeTableProfile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// read_toml_file of the slowest texts the file limits admit (tests/support/worst_toml.hpp):
// 0 strings on 4 KiB lines, 1 inline tables on 4 KiB lines, 2 one key a line.
void BM_ReadWorstAdmittedToml(benchmark::State& state) {
    const ScratchFolder folder;
    const std::string path = folder.path() + "/worst.toml";
    const std::string text =
        testing::worst_toml(static_cast<testing::WorstTomlShape>(state.range(0)));
    std::ofstream(path, std::ios::binary) << text;
    for (auto _ : state) {
        toml::value document = detail::read_toml_file(path);
        benchmark::DoNotOptimize(document);
    }
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadWorstAdmittedToml)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vorlix::ziwei
