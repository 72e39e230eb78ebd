// The file layer's contract for outputs, on whatever system it is built
// for: a target appears only whole, under its own name; an existing name
// is never taken unless replacing was asked for; a failure leaves nothing
// behind; exclusive creation refuses a name that exists. Names are UTF-8,
// non-ASCII ones included.
#include <doctest/doctest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/base/file_io.hpp"

namespace fs = std::filesystem;
using zuclass::ErrorKind;
using zuclass::File;

namespace {

// A fresh folder of the test's own, removed after.
class Folder {
public:
    Folder() {
        // A counter plus the object's address gives each Folder its own name within a run;
        // remove_all clears anything already at that path.
        path_ = fs::temp_directory_path() / ("zuclass-native-" + std::to_string(counter_++) + "-" +
                                             std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Folder() {
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The path of `name` inside, as the core takes paths: UTF-8.
    std::string operator/(const std::u8string& name) const {
        // u8string yields UTF-8, copied byte by byte into the std::string the core takes as its
        // path.
        const std::u8string text = (path_ / name).u8string();
        return std::string(text.begin(), text.end());
    }
    std::set<std::u8string> names() const {
        std::set<std::u8string> found;
        // Only direct entries are listed, so a temporary file left beside the target would show up
        // in the checks.
        for (const auto& entry : fs::directory_iterator(path_)) found.insert(entry.path().filename().u8string());
        return found;
    }
    fs::path path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::uint8_t> content(const std::string& path) {
    std::vector<std::uint8_t> out;
    REQUIRE(zuclass::read_whole_file(path, out).ok());
    return out;
}

}  // namespace

TEST_CASE("an output is created whole under its name, and nothing else is left") {
    Folder folder;
    // An ASCII name and one with accented and CJK characters check that non-ASCII UTF-8 paths
    // reach the system intact.
    for (const std::u8string name : {u8"plain.bin", u8"n\u00e4me \u00f8f \u6587\u4ef6.bin"}) {
        const std::string target = folder / name;
        // 3 MiB, whose pattern depends on position, so a dropped, repeated or reordered block
        // would change the content.
        std::vector<std::uint8_t> big(3 << 20);
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
        REQUIRE(zuclass::write_output_file(target, big).ok());
        CHECK(content(target) == big);
    }
    // Exactly the two targets remain: no temporary or partial file is left behind.
    CHECK(folder.names() == std::set<std::u8string>{u8"plain.bin", u8"n\u00e4me \u00f8f \u6587\u4ef6.bin"});
}

TEST_CASE("an existing name is kept unless replacing is asked for") {
    Folder folder;
    const std::string target = folder / u8"out.json";
    REQUIRE(zuclass::write_output_file(target, bytes_of("old")).ok());

    // Without replace a second write to the same name is refused, and the old content and sole
    // name stay as they were.
    auto refused = zuclass::write_output_file(target, bytes_of("new"));
    REQUIRE_FALSE(refused.ok());
    CHECK(refused.error().kind() == ErrorKind::AlreadyExists);
    CHECK(content(target) == bytes_of("old"));
    CHECK(folder.names() == std::set<std::u8string>{u8"out.json"});

    // With replace the write goes through and the folder still holds the one name.
    REQUIRE(zuclass::write_output_file(target, bytes_of("newer"), /*replace=*/true).ok());
    CHECK(content(target) == bytes_of("newer"));
    CHECK(folder.names() == std::set<std::u8string>{u8"out.json"});
}

TEST_CASE("a failed output leaves nothing behind") {
    Folder folder;
    auto missing_folder = zuclass::write_output_file(folder / u8"no such folder/out.bin", bytes_of("x"));
    REQUIRE_FALSE(missing_folder.ok());
    CHECK(missing_folder.error().kind() == ErrorKind::NotFound);
    // The message has to carry the system's own error, shown by the "(os error " text.
    CHECK(missing_folder.error().message().find("(os error ") != std::string::npos);

    // A directory already holds the target name; the write fails with or without replace and
    // leaves the directory in place.
    fs::create_directory(folder.path() / "taken");
    CHECK_FALSE(zuclass::write_output_file(folder / u8"taken", bytes_of("x")).ok());
    CHECK_FALSE(zuclass::write_output_file(folder / u8"taken", bytes_of("x"), /*replace=*/true).ok());
    CHECK(fs::is_directory(folder.path() / "taken"));
    CHECK(folder.names() == std::set<std::u8string>{u8"taken"});
}

TEST_CASE("exclusive creation refuses a name that exists, and a read names what is missing") {
    Folder folder;
    const std::string target = folder / u8"once";
    {
        auto created = File::open(target, File::Mode::CreateNew);
        REQUIRE(created.ok());
        REQUIRE(created->write_all(bytes_of("first")).ok());
        REQUIRE(created->close().ok());
    }
    auto again = File::open(target, File::Mode::CreateNew);
    REQUIRE_FALSE(again.ok());
    CHECK(again.error().kind() == ErrorKind::AlreadyExists);
    CHECK(content(target) == bytes_of("first"));

    auto opened = File::open(target);
    REQUIRE(opened.ok());
    // Five bytes, the length of "first".
    CHECK(opened->regular_size() == 5u);

    // Pre-filled, so the check below shows a failed read clears the output.
    std::vector<std::uint8_t> out{1, 2, 3};
    auto missing = zuclass::read_whole_file(folder / u8"missing", out);
    REQUIRE_FALSE(missing.ok());
    CHECK(missing.error().kind() == ErrorKind::NotFound);
    CHECK(out.empty());
}
