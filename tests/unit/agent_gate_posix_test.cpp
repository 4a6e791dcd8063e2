// The agent's own route table and gate in process: what each kind of request gets,
// before any handler could act on it, and the replies of the carried files.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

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
        return send(std::string(http::to_string(method)), std::move(target), "", headers);
    }

    // Any method's text, a body, and headers as given: a second value of a header is
    // added beside the first, and "Host" with no value takes the host away.
    http::response<http::string_body> send(const std::string& method, std::string target, std::string body,
                                           const std::vector<std::pair<std::string, std::string>>& headers = {}) {
        http::request<http::string_body> request{http::verb::get, target, 11};
        request.method_string(method);
        request.set(http::field::host, "localhost:8080");
        std::vector<std::string> named;
        for (const auto& [name, value] : headers) {
            const bool again = std::find(named.begin(), named.end(), name) != named.end();
            if (name == "Host" && value.empty()) request.erase(http::field::host);
            else if (again) request.insert(name, value);
            else request.set(name, value);
            named.push_back(name);
        }
        request.body() = std::move(body);
        return exchange(server->port(), std::move(request));
    }
    std::string path(const std::string& name) const { return root.copy() + "/" + name; }
};

// The cross-origin headers every reply to the studio's origin carries.
void expectCrossOriginHeaders(const http::response<http::string_body>& reply, const std::string& what) {
    EXPECT_EQ(reply["Access-Control-Allow-Origin"], "http://localhost:8080") << what;
    EXPECT_EQ(reply["Access-Control-Allow-Methods"], "POST, GET, OPTIONS, PUT, DELETE") << what;
    EXPECT_EQ(reply["Access-Control-Allow-Headers"],
              "Accept, Content-Type, Content-Length, Accept-Encoding, X-CSRF-Token, Authorization")
        << what;
}

void expectPlainError(const http::response<http::string_body>& reply, unsigned status, const std::string& what) {
    EXPECT_EQ(reply.result_int(), status) << what;
    EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8") << what;
    EXPECT_EQ(reply["X-Content-Type-Options"], "nosniff") << what;
    EXPECT_GT(reply.body().size(), 1u) << what;
}

const std::vector<std::string> postOnlyRoutes{"/api/fs/write", "/api/fs/chdir", "/api/fs/mkdir", "/api/exec/run"};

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

TEST(AgentGate, PostOnlyRoutesRefuseOtherMethodsWithTheCrossOriginHeadersKept) {
    Agent agent;
    for (const auto& route : postOnlyRoutes) {
        for (const char* method : {"GET", "OPTIONS", "post", "PUT", "DELETE"}) {
            const auto reply = agent.send(method, route, "");
            const std::string what = std::string(method) + " " + route;
            expectPlainError(reply, 405, what);
            EXPECT_EQ(reply.body(), "Method not allowed\n") << what;
            expectCrossOriginHeaders(reply, what);
        }
    }
}

TEST(AgentGate, BodiesThatDoNotDecodeAreRefusedAndNothingHappens) {
    Agent agent;
    const std::vector<std::pair<std::string, std::string>> routes{
        {"/api/fs/write", "path"}, {"/api/fs/chdir", "path"}, {"/api/fs/mkdir", "path"}, {"/api/exec/run", "command"}};
    for (const auto& [route, field] : routes) {
        for (const std::string& body : {std::string(), std::string("   "), std::string("{"), std::string("not json"),
                                       std::string("[1]"), std::string("\"text\""), "{\"" + field + "\":5}",
                                       "{\"" + field + "\":{\"a\":1}}", "{\"" + field + "\":[\"x\"]}"}) {
            const auto reply = agent.send("POST", route, body, {{"Content-Type", "application/json"}});
            expectPlainError(reply, 400, route + " " + body);
            expectCrossOriginHeaders(reply, route + " " + body);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(agent.path("quorven_exec.sh")));
}

TEST(AgentGate, ARequestRecordTakesFirstValuesKeysInAnyCaseAndIgnoresTheRest) {
    Agent agent;
    const auto reply = agent.send("POST", "/api/fs/write",
                                  R"({"PATH":"rec.txt","Content":"one","other":[1,{"x":2}]} {"path":"second.txt"})");
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply.body(), "{\"status\":\"success\"}\n");
    EXPECT_TRUE(std::filesystem::exists(agent.path("rec.txt")));
    EXPECT_FALSE(std::filesystem::exists(agent.path("second.txt")));
}

TEST(AgentGate, JsonRepliesAreCompactHtmlSafeAndEndWithOneLineBreak) {
    Agent agent;
    FILE* out = std::fopen(agent.path("a<b>&c.txt").c_str(), "w");
    ASSERT_TRUE(out);
    std::fputs("x", out);
    std::fclose(out);
    const auto reply = agent.ask(http::verb::get, "/api/fs/tree");
    EXPECT_EQ(reply.result_int(), 200u);
    EXPECT_EQ(reply[http::field::content_type], "text/plain; charset=utf-8");
    EXPECT_NE(reply.body().find(R"("a\u003cb\u003e\u0026c.txt")"), std::string::npos) << reply.body();
    EXPECT_TRUE(reply.body().ends_with("]\n") && !reply.body().ends_with("\n\n")) << reply.body();
    expectCrossOriginHeaders(reply, "tree");
}

TEST(AgentGate, OtherSendersAreRefusedWithoutCrossOriginHeadersAndTheStudioPasses) {
    Agent agent;
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> refused{
        {"another origin", {{"Origin", "http://evil.example"}}},
        {"null origin", {{"Origin", "null"}}},
        {"lookalike origin", {{"Origin", "http://localhost:8080.evil.example"}}},
        {"loopback number origin", {{"Origin", "http://127.0.0.1:8080"}}},
        {"cross-site fetch metadata", {{"Sec-Fetch-Site", "cross-site"}}},
        {"foreign host name (DNS rebinding)", {{"Host", "evil.example:8080"}}},
        {"host with trailing dot", {{"Host", "localhost.:8080"}}},
        {"another loopback address", {{"Host", "127.0.0.2:8080"}}},
        {"no host", {{"Host", ""}}},
        {"two hosts", {{"Host", "localhost:8080"}, {"Host", "evil.example"}}},
    };
    for (auto [what, headers] : refused) {
        headers.emplace_back("Content-Type", "text/plain");
        const auto reply = agent.send("POST", "/api/exec/run", R"({"command":"echo ran > ran.txt"})", headers);
        EXPECT_EQ(reply.result_int(), 403u) << what;
        EXPECT_EQ(reply.count("Access-Control-Allow-Origin"), 0u) << what;
    }
    EXPECT_FALSE(std::filesystem::exists(agent.path("ran.txt"))) << "a refused command must not run";
    const std::vector<std::pair<const char*, std::vector<std::pair<std::string, std::string>>>> allowed{
        {"no Origin", {}},
        {"own origin", {{"Origin", "http://localhost:8080"}}},
        {"same-origin fetch metadata", {{"Sec-Fetch-Site", "same-origin"}, {"Origin", "http://localhost:8080"}}},
        {"loopback host", {{"Host", "127.0.0.1:8080"}}},
        {"IPv6 loopback host", {{"Host", "[::1]:8080"}}},
    };
    for (const auto& [what, headers] : allowed)
        EXPECT_EQ(agent.send("GET", "/api/fs/home", "", headers).result_int(), 200u) << what;
    // The carried files and the agent card skip the Origin check, not the Host check.
    for (const char* path : {"/", "/.well-known/agent-card.json"}) {
        EXPECT_EQ(agent.send("GET", path, "", {{"Origin", "http://evil.example"}}).result_int(), 200u) << path;
        EXPECT_EQ(agent.send("GET", path, "", {{"Host", "evil.example"}}).result_int(), 403u) << path;
    }
}

namespace {

std::string publicFile(const std::string& name) {
    std::ifstream in(std::string(VANTREL_SOURCE_DIR) + "/public/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(CarriedFiles, RedirectsListingsAndMisses) {
    Agent agent;
    struct Case {
        const char* path;
        unsigned status;
        const char* location;
        const char* text;
        const char* contains;
    };
    const std::vector<Case> cases{
        {"/index.html", 301, "/", nullptr, nullptr},
        {"/assets", 301, "/assets/", nullptr, nullptr},
        {"/assets?x=1", 301, "/assets/?x=1", nullptr, nullptr},
        {"/assets/", 200, nullptr, nullptr, "kerro-vespra.jpg"},
        {"/nothing.js", 404, nullptr, "404 page not found\n", nullptr},
        {"/api/fs/tree/", 404, nullptr, "404 page not found\n", nullptr},
        {"/api/unknown", 404, nullptr, "404 page not found\n", nullptr},
        {"/../../etc/passwd", 404, nullptr, nullptr, nullptr},
        {"/./app.js", 200, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const auto reply = agent.send("GET", c.path, "");
        EXPECT_EQ(reply.result_int(), c.status) << c.path;
        if (c.location) {
            EXPECT_EQ(reply[http::field::location], c.location) << c.path;
        }
        if (c.text) {
            EXPECT_EQ(reply.body(), c.text) << c.path;
        }
        if (c.contains) {
            EXPECT_NE(reply.body().find(c.contains), std::string::npos) << c.path;
            EXPECT_EQ(reply[http::field::content_type], "text/html; charset=utf-8") << c.path;
        }
    }
}

TEST(CarriedFiles, ByteRangesAndHead) {
    Agent agent;
    const std::string whole = publicFile("assets/kerro-vespra.jpg");
    ASSERT_GT(whole.size(), 10u);
    const std::string size = std::to_string(whole.size());
    const auto part = agent.send("GET", "/assets/kerro-vespra.jpg", "", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(part.result_int(), 206u);
    EXPECT_EQ(part[http::field::content_range], "bytes 0-9/" + size);
    EXPECT_EQ(part.body(), whole.substr(0, 10));
    EXPECT_EQ(agent.send("GET", "/assets/kerro-vespra.jpg", "", {{"Range", "bytes=-4"}}).body(),
              whole.substr(whole.size() - 4));
    const auto beyond = agent.send("GET", "/assets/kerro-vespra.jpg", "", {{"Range", "bytes=" + size + "-"}});
    EXPECT_EQ(beyond.result_int(), 416u);
    EXPECT_EQ(beyond[http::field::content_range], "bytes */" + size);
    // HEAD: the headers GET sends, without the body.
    const auto head = agent.ask(http::verb::head, "/app.js");
    EXPECT_EQ(head.result_int(), 200u);
    EXPECT_EQ(head[http::field::content_length], std::to_string(publicFile("app.js").size()));
    EXPECT_TRUE(head.body().empty());
}

TEST(CarriedFiles, RevalidatedByTheirContentTagAndKeptForGoodUnderTheBuildsVersion) {
    Agent agent;
    const auto first = agent.ask(http::verb::get, "/app.js");
    const std::string tag(first[http::field::etag]);
    EXPECT_TRUE(tag.size() == 22 && tag.front() == '"' && tag.back() == '"' &&
                tag.find_first_not_of("0123456789abcdef", 1) == 21)
        << tag;
    EXPECT_EQ(first[http::field::cache_control], "no-cache");
    for (const std::string& header : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        const auto again = agent.send("GET", "/app.js", "", {{"If-None-Match", header}});
        EXPECT_EQ(again.result_int(), 304u) << header;
        EXPECT_TRUE(again.body().empty()) << header;
    }
    const auto stale = agent.send("GET", "/app.js", "", {{"If-None-Match", "\"other\""}});
    EXPECT_EQ(stale.result_int(), 200u);
    EXPECT_EQ(stale.body(), first.body());
    EXPECT_NE(agent.ask(http::verb::get, "/styles.css")[http::field::etag], tag);

    const std::string settings = agent.ask(http::verb::get, "/settings.js").body();
    const std::string named = "carriedVersion: \"";
    const auto at = settings.find(named);
    ASSERT_NE(at, std::string::npos) << "the settings name the version";
    const auto from = at + named.size();
    const std::string version = settings.substr(from, settings.find('"', from) - from);
    ASSERT_FALSE(version.empty());
    ASSERT_EQ(version.find_first_not_of("0123456789abcdef"), std::string::npos) << version;
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/app.js?v=" + version, "max-age=31536000, immutable"},
        {"/app.js?v=0000000000000000", "no-cache"},
        {"/app.js?x=" + version, "no-cache"},
        {"/app.js", "no-cache"},
        {"/settings.js?v=" + version, "max-age=31536000, immutable"},
    };
    for (const auto& [path, cache] : cases) {
        const auto reply = agent.send("GET", path, "");
        EXPECT_EQ(reply.result_int(), 200u) << path;
        EXPECT_EQ(reply[http::field::cache_control], cache) << path;
    }
}

TEST(CarriedFiles, TheAgentCardIsFixedCompactAndTheSameForEveryMethod) {
    Agent agent;
    const std::string expected =
        R"({"auth":{"schemes":[]},"capabilities":{"streaming":false,"tasks":true},)"
        R"("description":"Local agent providing secure access to the developer's filesystem and terminal.",)"
        R"("name":"QUORVEN Vantrel Kernel","provider":{"name":"TALVOR Cloud"},)"
        R"("services":{"a2a":{"url":"http://localhost:8080"}},"skills":[)"
        R"({"description":"Read file contents from the local filesystem","id":"fs_read","name":"Read File"},)"
        R"({"description":"Write or overwrite file on the local filesystem","id":"fs_write","name":"Write File"},)"
        R"({"description":"List files in a directory","id":"list_dir","name":"List Directory"},)"
        R"({"description":"Execute a terminal command","id":"exec_cmd","name":"Execute Command"}]})"
        "\n";
    for (const char* method : {"GET", "POST", "GET"}) {
        const auto reply = agent.send(method, "/.well-known/agent-card.json", "", {{"Host", "127.0.0.1:8080"}});
        EXPECT_EQ(reply.result_int(), 200u) << method;
        EXPECT_EQ(reply[http::field::content_type], "application/json") << method;
        EXPECT_EQ(reply["Access-Control-Allow-Origin"], "http://localhost:8080") << method;
        EXPECT_EQ(reply.body(), expected) << method;
    }
}
