#pragma once
// A fresh temporary folder for a test's or a benchmark's files, removed with everything in
// it when the TempDir goes.
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zv::test {

class TempDir {
public:
    TempDir() {
#if defined(_WIN32)
        // No mkdtemp: a name of its own, taken by creating it.
        std::random_device random;
        for (;;) {
            FPath = std::filesystem::temp_directory_path() / ("zv-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(FPath, ec)) break;
            if (ec) throw std::runtime_error("create_directory");
        }
#else
        std::string tmpl = (std::filesystem::temp_directory_path() / "zv-test-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
        FPath = tmpl;
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // The path of `name` in the folder.
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

    // Writes the file and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = *this / name;
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::filesystem::path FPath;
};

}  // namespace zv::test
