#pragma once
// Profile files for the catalog tests: fixture texts, and profiles written into a fresh
// temporary directory that is removed again afterwards.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace vorlix::ziwei::testing {

inline std::string fixture_path(const std::string& relative) {
    return std::string(ZIWEI_TEST_DATA_DIR) + "/profiles/" + relative;
}

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read test file " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of a fixture profile folder (not its subfolders), by name.
using ProfileFiles = std::map<std::string, std::string>;
inline ProfileFiles fixture_files(const std::string& folder) {
    ProfileFiles files;
    for (const auto& entry : std::filesystem::directory_iterator(fixture_path(folder))) {
        if (entry.is_regular_file() && entry.path().extension() == ".toml") {
            files[entry.path().filename().string()] = read_text(entry.path().string());
        }
    }
    return files;
}

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "ziwei-catalog-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& text) const {
        const std::filesystem::path target = file(name);
        std::filesystem::create_directories(target.parent_path());
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) throw std::runtime_error("cannot write test file " + target.string());
    }
    void write_all(const ProfileFiles& files) const {
        for (const auto& [name, text] : files) write(name, text);
    }

  private:
    std::string path_;
};

// Replaces every "$D" in a text by the directory.
inline std::string with_dir(std::string text, const std::string& dir) {
    for (auto at = text.find("$D"); at != std::string::npos;
         at = text.find("$D", at + dir.size())) {
        text.replace(at, 2, dir);
    }
    return text;
}

}  // namespace vorlix::ziwei::testing
