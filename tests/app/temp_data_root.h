// A data root of its own for each test: MORVANTA_USER_LOCAL points at a fresh temporary folder,
// removed afterwards.
#pragma once

#include "platform/data_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace morvanta::test {

class TempDataRoot : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("morvanta-app-" + std::to_string(std::random_device{}()));
        setenv("MORVANTA_USER_LOCAL", m_root.c_str(), 1);
        platform::initDataPaths();
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }

    std::filesystem::path m_root;
};

} // namespace morvanta::test
