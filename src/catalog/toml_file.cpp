#include "catalog/toml_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

#include "catalog/file_descriptor.hpp"
#include "catalog/toml_integer_arrays.hpp"
#include "catalog/toml_limits.hpp"
#include "rules/rule_load_error.hpp"

namespace vorlix::ziwei::detail {

namespace {

[[noreturn]] void fail_to_open(const std::string& path) {
    throw std::runtime_error("failed to open TOML file '" + path + "'");
}

// The whole content of a regular file.
std::string read_whole_file(const std::string& path) {
    // A NUL byte would cut the name short and open some other file than the one named.
    if (path.find('\0') != std::string::npos) fail_to_open(path);
    // O_NONBLOCK keeps a named pipe from blocking the open; regular files ignore it.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) throw RuleFileNotFoundError(path);
        fail_to_open(path);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) fail_to_open(path);
    check_toml_size(path, static_cast<std::size_t>(status.st_size));
    std::string content;
    content.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        if (count == 0) break;
        if (count < 0) {
            if (errno == EINTR) continue;
            fail_to_open(path);
        }
        content.append(buffer, static_cast<std::size_t>(count));
        check_toml_size(path, content.size());  // a file that grows while it is read
    }
    return content;
}

// Placement tables ("positions", read as integer arrays) at least this long skip the
// library's parser (toml_integer_arrays.hpp).
constexpr std::size_t kLiftedArrayMinLength = 8;

// Parses TOML text, naming the file for diagnostics. toml11 3.x and 4.x both take a stream
// and a file name here.
toml::value parse_toml_text(const std::string& content, const std::string& file_name) {
    std::istringstream stream(content, std::ios_base::in | std::ios_base::binary);
    return toml::parse(stream, file_name);
}

bool within_parse_work(const std::string& content, const std::string& path) {
    try {
        check_toml_parse_work(content, path);
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

}  // namespace

toml::value read_toml_file(const std::string& path) {
    const std::string content = read_whole_file(path);
    check_toml_limits(content, path);
    LiftedText lifted = lift_integer_arrays(content, "positions", kLiftedArrayMinLength);
    check_toml_parse_work(lifted.text, path);
    if (lifted.arrays.empty()) return parse_toml_text(content, path);
    // A failure on the lifted text falls back to the whole text, so that every document and
    // every diagnostic is the library's own, as long as the whole text is within what the
    // library may be given; otherwise the lifted text's diagnostic stands (its lines keep their
    // numbers).
    try {
        toml::value document = parse_toml_text(lifted.text, path);
        if (restore_integer_arrays(document, lifted.arrays)) return document;
    } catch (const std::exception&) {
        if (!within_parse_work(content, path)) throw;
        return parse_toml_text(content, path);
    }
    check_toml_parse_work(content, path);
    return parse_toml_text(content, path);
}

bool has_key(const toml::value& table, const std::string& key) {
    return table.as_table().count(key) != 0;
}

const toml::array& array_elements(const toml::value& array) { return array.as_array(); }

}  // namespace vorlix::ziwei::detail
