// The agent's own route table and gate in process: what each kind of request gets,
// before any handler could act on it.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "server/router.hpp"
#include "tests/unit/in_process_server.hpp"

namespace http = boost::beast::http;

namespace {

// An empty project folder of its own.
std::string emptyFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "vantrel-gate-XXXXXX").string();
    return mkdtemp(name.data()) ? name : std::string();
}

struct Agent {
    Settings settings;
    RootCell root{emptyFolder()};
    Context context{settings, root, ""};
    std::optional<StaticFiles> files = StaticFiles::open();
    std::unique_ptr<InProcessServer> server;

    explicit Agent(std::string token = "") {
        settings.token = std::move(token);
        server = std::make_unique<InProcessServer>(
            [this](unsigned short) { return std::make_unique<Router>(context, *files); });
    }
    ~Agent() {
        server.reset();
        std::filesystem::remove_all(root.copy());
    }

    http::response<http::string_body> ask(http::verb method, std::string target,
                                          std::vector<std::pair<std::string, std::string>> headers = {}) {
        http::request<http::string_body> request{method, target, 11};
        request.set(http::field::host, "localhost:8080");
        for (const auto& [name, value] : headers) request.set(name, value);
        return exchange(server->port(), std::move(request));
    }
};

}  // namespace

TEST(AgentGate, EachKindOfRequestGetsItsAnswer) {
    Agent agent;
    struct Case {
        const char* what;
        http::verb method;
        const char* target;
        std::vector<std::pair<std::string, std::string>> headers;
        unsigned status;
    };
    const std::vector<Case> cases{
        {"a search", http::verb::get, "/api/fs/search?query=zzz-none", {}, 200},
        {"a search by HEAD", http::verb::head, "/api/fs/search?query=zzz-none", {}, 200},
        {"a search by POST", http::verb::post, "/api/fs/search?query=zzz-none", {}, 405},
        {"a search by DELETE", http::verb::delete_, "/api/fs/search?query=zzz-none", {}, 405},
        {"a write by GET", http::verb::get, "/api/fs/write", {}, 405},
        {"another host", http::verb::get, "/api/fs/home", {{"Host", "evil.example:8080"}}, 403},
        {"another site", http::verb::get, "/api/fs/home", {{"Origin", "http://evil.example"}}, 403},
        {"the studio's origin", http::verb::get, "/api/start-folder", {{"Origin", "http://localhost:8080"}}, 200},
        {"a WebSocket route without the upgrade", http::verb::get, "/api/status/socket", {}, 426},
        {"a path no route names", http::verb::get, "/no-such-page.html", {}, 404},
    };
    for (const auto& c : cases) EXPECT_EQ(agent.ask(c.method, c.target, c.headers).result_int(), c.status) << c.what;
}

TEST(AgentGate, TokenModeRefusesTheApiWithoutTheToken) {
    Agent agent("in-process-token");
    EXPECT_EQ(agent.ask(http::verb::get, "/api/fs/home").result_int(), 401u);
    EXPECT_EQ(agent.ask(http::verb::get, "/api/fs/home", {{"X-Vantrel-Token", "wrong"}}).result_int(), 401u);
    EXPECT_EQ(agent.ask(http::verb::get, "/api/fs/home", {{"X-Vantrel-Token", "in-process-token"}}).result_int(), 200u);
    // The carried studio needs no token.
    EXPECT_EQ(agent.ask(http::verb::get, "/").result_int(), 200u);
}

// A read answered on the event loop (the file just read, from the system's cache) is
// the same as one made on the pool: a change in between shows at once.
TEST(AgentGate, AReadAgainShowsTheFileAsItIsNow) {
    Agent agent;
    const std::string file = agent.root.copy() + "/note.txt";
    // Written, read, read again unchanged (held now), then changed between reads.
    for (const auto& [text, write] : std::vector<std::pair<std::string, bool>>{
             {"first", true}, {"first", false}, {"second, longer", true}, {"third", true}}) {
        if (write) {
            FILE* out = std::fopen(file.c_str(), "w");
            ASSERT_TRUE(out);
            std::fputs(text.c_str(), out);
            std::fclose(out);
        }
        const auto reply = agent.ask(http::verb::get, "/api/fs/read?path=note.txt");
        EXPECT_EQ(reply.result_int(), 200u);
        EXPECT_EQ(reply.body(), text);
    }
    std::filesystem::remove(file);
    EXPECT_EQ(agent.ask(http::verb::get, "/api/fs/read?path=note.txt").result_int(), 500u);
}
