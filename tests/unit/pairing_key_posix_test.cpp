/*
 * Checks where the pairing key file is looked for and what loading it yields. The location cases
 * run under changed environment variables, which a scope object restores before the next case
 * begins. The loading case works in a fresh temporary folder: it has a key made, loads it again,
 * then tries files with unusable contents.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pairing/pairing_key.hpp"

namespace {

// Sets environment values for one case and puts the old ones back after it.
class EnvironmentScope {
public:
    // The old value is copied before setenv, which may invalidate the pointer getenv gave. Setting
    // one name twice is fine: with HOME at a, then b, then c, the list holds a and b, and undoing
    // it from the end leaves a.
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvironmentScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    // An empty optional means the variable was unset, which differs from set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(PairingKey, FileLocation) {
    struct Case {
        const char* setting;
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    // The setting wins over XDG_CONFIG_HOME, which wins over HOME. An empty setting or HOME counts
    // as unset, and a relative XDG_CONFIG_HOME is passed over.
    const Case cases[] = {
        {nullptr, nullptr, "/home/ana", "/home/ana/.config/vantrel/bridge-key"},
        {nullptr, "/x/conf", "/home/ana", "/x/conf/vantrel/bridge-key"},
        {nullptr, "relative/conf", "/home/ana", "/home/ana/.config/vantrel/bridge-key"},
        {"/tmp/k", "/x/conf", "/home/ana", "/tmp/k"},
        {"", nullptr, "/home/ana", "/home/ana/.config/vantrel/bridge-key"},
        {nullptr, nullptr, nullptr, std::nullopt},
        {nullptr, nullptr, "", std::nullopt},
    };
    for (const auto& c : cases) {
        EnvironmentScope scope;
        scope.set(pairingKeySetting, c.setting);
        scope.set("XDG_CONFIG_HOME", c.xdg);
        scope.set("HOME", c.home);
        EXPECT_EQ(pairingKeyPath(), c.expected) << (c.setting ? c.setting : "-") << " " << (c.xdg ? c.xdg : "-");
    }
    EnvironmentScope scope;
    scope.set(pairingKeySetting, nullptr);
    scope.set("XDG_CONFIG_HOME", nullptr);
    scope.set("HOME", nullptr);
    EXPECT_NE(loadPairingKey().problem.find("set HOME"), std::string::npos);
}

TEST(PairingKey, MadeAsHexAndReadBackAsTheSameBytes) {
    char pattern[] = "/tmp/vantrel-key-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    const std::string folder = pattern;
    const std::string path = folder + "/vantrel/bridge-key";
    // The subfolder does not exist yet, so loading has to make it as well as the key.
    const PairingKey made = loadPairingKey(path);
    ASSERT_EQ(made.secret.size(), 32u) << made.problem;
    EXPECT_TRUE(made.created);
    std::string text;
    std::getline(std::ifstream(path), text);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(loadPairingKey(path).secret, made.secret);

    for (const char* bad : {"", "abc\n", "zz00000000000000000000000000000000000000000000000000000000000000\n"}) {
        const std::string other = folder + "/bad";
        std::ofstream(other) << bad;
        // A private mode leaves the contents as the reason for refusal.
        chmod(other.c_str(), 0600);
        const PairingKey refused = loadPairingKey(other);
        EXPECT_TRUE(refused.secret.empty()) << bad;
        EXPECT_NE(refused.problem.find("64 hex digits"), std::string::npos) << refused.problem;
        std::remove(other.c_str());
    }
    std::system(("rm -rf '" + folder + "'").c_str());
}
