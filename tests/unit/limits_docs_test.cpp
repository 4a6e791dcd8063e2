// docs/limits.md is the list of limits as a table, and every doc line that names a
// limit's setting gives its default.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "http/limits.hpp"

namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string readerName(Limit::Reader reader) {
    switch (reader) {
        case Limit::Reader::both: return "both";
        case Limit::Reader::agent: return "agent";
        case Limit::Reader::bridge: return "bridge";
    }
    return {};
}

}  // namespace

TEST(LimitsDocs, TheLimitsTableIsTheDeclaredList) {
    const std::string table = fileText(std::filesystem::path(VANTREL_SOURCE_DIR) / "docs/limits.md");
    ASSERT_FALSE(table.empty()) << "docs/limits.md not found";
    const Limits defaults;
    std::string expected;
    for (const Limit* limit : defaults.each())
        expected += "| `VANTREL_" + std::string(limit->setting) + "` | `" + std::to_string(limit->value) + "` | " +
                    readerName(limit->reader) + " | " + std::string(limit->why) + " |\n";
    EXPECT_NE(table.find(expected), std::string::npos) << "docs/limits.md's table should read, in order:\n" << expected;
}

TEST(LimitsDocs, EveryDocThatNamesALimitGivesItsDefault) {
    std::vector<std::filesystem::path> docs{std::filesystem::path(VANTREL_SOURCE_DIR) / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(VANTREL_SOURCE_DIR) / "docs"))
        if (entry.path().extension() == ".md") docs.push_back(entry.path());
    const Limits defaults;
    for (const auto& doc : docs) {
        std::istringstream lines(fileText(doc));
        std::string line;
        for (int number = 1; std::getline(lines, line); ++number)
            for (const Limit* limit : defaults.each()) {
                if (line.find("`VANTREL_" + std::string(limit->setting) + "`") == std::string::npos) continue;
                EXPECT_NE(line.find("`" + std::to_string(limit->value) + "`"), std::string::npos)
                    << doc.filename() << ":" << number << " names VANTREL_" << limit->setting
                    << " without its default `" << limit->value << "`";
            }
    }
}
