// The README's settings table lists every connection limit with its default.
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

#include "http/connection_limits.hpp"

TEST(LimitsDocs, TheReadmeNamesEverySettingWithItsDefault) {
    std::ifstream readme(std::string(VANTREL_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme) << "README.md not found";
    std::stringstream text;
    text << readme.rdbuf();
    const ConnectionLimits defaults;
    for (const auto& setting : connectionSettings) {
        const std::string name = "`VANTREL_" + std::string(setting.name) + "`";
        const auto at = text.str().find(name);
        ASSERT_NE(at, std::string::npos) << name << " is not in the README";
        const std::string line = text.str().substr(at, text.str().find('\n', at) - at);
        EXPECT_NE(line.find("`" + std::to_string(defaults.*setting.field) + "`"), std::string::npos)
            << name << ": the README's default is not " << defaults.*setting.field;
    }
}
