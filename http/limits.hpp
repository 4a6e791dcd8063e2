#pragma once
// Every numeric limit of both programs, the agent's and the bridge's: one field each,
// with the setting that changes it (VANTREL_<setting>, or the older QUORVEN_<setting>),
// its default and why it is there. docs/limits.md is this list as a table, and a unit
// test holds the two (and every doc that names a limit's setting) together.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct Limit {
    // Which program reads it.
    enum class Reader { both, agent, bridge };

    std::string_view setting;
    std::uint64_t value;
    Reader reader;
    std::string_view why;

    operator std::uint64_t() const { return value; }
};

struct Limits {
    using R = Limit::Reader;
    // Connections (both programs; the bridge keeps its own body limit, below).
    Limit maxBody{"MAX_BODY", 1ull << 30, R::agent, "largest request body in bytes a route that uses one takes; a larger one gets 413"};
    Limit headTimeoutMs{"HEAD_TIMEOUT_MS", 30'000, R::both, "a new connection's request head must arrive within this"};
    Limit idleTimeoutMs{"IDLE_TIMEOUT_MS", 120'000, R::both, "a kept-alive connection waits this long for its next request, a body for its next bytes, a reply for its client to take it"};
    Limit maxConnections{"MAX_CONNECTIONS", 1000, R::both, "beyond this many open connections the ones waiting longest are closed"};
    Limit poolThreads{"POOL_THREADS", 128, R::both, "steps that may block (a file read, a command, the tree walk) run at most this many at once, each on a pool thread: more than the commands a user runs at once, so a small read still finds one"};
    Limit poolQueue{"POOL_QUEUE", 256, R::both, "steps beyond those wait in a queue this long; beyond it a request gets 503 at once"};
    Limit socketMessageMax{"SOCKET_MESSAGE_MAX", 1 << 20, R::both, "a WebSocket message from a client is at most this many bytes (a terminal's keys and a status socket's asks are small); a longer one closes the socket (1009)"};
    Limit socketQueueMax{"SOCKET_QUEUE_MAX", 8 << 20, R::both, "bytes waiting for a WebSocket client that reads none before it is let go (1008), so a stalled reader cannot grow the program"};

    // The wire (both programs).
    Limit headerMax{"HEADER_MAX", 64 << 10, R::both, "a request head is at most this many bytes, more than any real browser sends; beyond it the connection ends"};
    Limit chunkExtensionMax{"CHUNK_EXTENSION_MAX", 4 << 10, R::both, "a chunk's extensions, of no use to any route, are at most this many bytes; longer is 400"};
    Limit unusedBodyMax{"UNUSED_BODY_MAX", 64 << 10, R::both, "a route that uses no body (and the carried files) takes at most this many bytes of one; beyond it 413, on the head when the length is announced"};
    Limit drainMax{"DRAIN_MAX", 16 << 20, R::both, "after a refusal the rest of the body is read and dropped up to this many bytes, so closing with unread bytes does not reset the connection before the client has read the refusal"};
    Limit drainMs{"DRAIN_MS", 2000, R::both, "and for at most this long"};
    Limit producedAheadMax{"PRODUCED_AHEAD_MAX", 256 << 10, R::both, "a reply produced while it goes out (a command's output) runs at most this many bytes ahead of its client before the producer waits for the writes"};

    // The files (agent).
    Limit searchQueryMax{"SEARCH_QUERY_MAX", 1000, R::agent, "a search's query, include and exclude are each at most this many bytes; longer is 400"};
    Limit searchMatchesMax{"SEARCH_MATCHES_MAX", 500, R::agent, "a search stops after this many matches and says it was cut"};
    Limit searchFileMax{"SEARCH_FILE_MAX", 4 << 20, R::agent, "larger files are left out of a search (logs, bundles, data)"};
    Limit searchBinaryProbe{"SEARCH_BINARY_PROBE", 8192, R::agent, "a NUL within a file's first this many bytes marks it as binary, left out of a search"};
    Limit searchLineMax{"SEARCH_LINE_MAX", 400, R::agent, "a matching line's text is cut after this many bytes"};
    Limit searchRegexLineMax{"SEARCH_REGEX_LINE_MAX", 4096, R::agent, "longer lines are not tried against a regular expression, so no line costs more than a bounded match"};
    Limit saveInMemoryMax{"SAVE_IN_MEMORY_MAX", 1 << 20, R::agent, "a save whose path is not known yet keeps this many bytes in memory, the rest in a private temporary file"};
    Limit journalFileMax{"JOURNAL_FILE_MAX", 64ull << 20, R::agent, "a file larger than this many bytes is listed in the checkpoint timeline but its contents are not kept"};
    Limit journalStepListedMax{"JOURNAL_STEP_LISTED_MAX", 1000, R::agent, "a step lists at most this many changes in the timeline (a command that rewrote a whole tree); the rest are counted, and a restore of the step still takes them all"};
    Limit journalMaxBytes{"JOURNAL_MAX_BYTES", 512ull << 20, R::agent, "the checkpoint journal's bound on disk in bytes; beyond it the oldest runs are dropped, and the studio's timeline says which"};
    Limit conversationMaxBody{"CONVERSATION_MAX_BODY", 64ull << 20, R::agent, "a conversation the studio keeps at the agent is at most this many bytes of JSON; larger is 413 before it is read"};
    Limit conversationIndexMax{"CONVERSATION_INDEX_MAX", 4 << 20, R::agent, "a project's index of kept conversations is read up to this many bytes"};
    Limit conversationsMax{"CONVERSATIONS_MAX", 2000, R::agent, "a project keeps at most this many conversations; a new one beyond them is refused until one is deleted"};
    Limit conversationTitleMax{"CONVERSATION_TITLE_MAX", 500, R::agent, "a conversation's title and its model's name are at most this many bytes each"};

    // The code map (agent).
    Limit codeMapFileMax{"CODE_MAP_FILE_MAX", 1 << 20, R::agent, "a file larger than this many bytes is data or a bundle, not code to map: listed, not read"};
    Limit codeMapCtagsTimeLimitMs{"CODE_MAP_CTAGS_TIME_LIMIT_MS", 60'000, R::agent, "however hostile a file, ctags is ended after this long"};
    Limit codeMapRootsKept{"CODE_MAP_ROOTS_KEPT", 4, R::agent, "the maps of this many project roots are kept; beyond it the oldest goes"};
    Limit codeMapTokensMax{"CODE_MAP_TOKENS_MAX", 1'000'000, R::agent, "a code map's budget is at most this many tokens; more is 400"};
    Limit codeMapNearMax{"CODE_MAP_NEAR_MAX", 32, R::agent, "a code map is asked for at most this many paths to put first"};
    Limit codeMapNearPathMax{"CODE_MAP_NEAR_PATH_MAX", 4096, R::agent, "each of those paths is at most this many bytes"};
    Limit codeMapTopFoldersMax{"CODE_MAP_TOP_FOLDERS_MAX", 30, R::agent, "a code map lists at most this many top folders"};
    Limit codeMapLineMax{"CODE_MAP_LINE_MAX", 1200, R::agent, "a file's line of symbols in a code map is at most this many bytes"};
    Limit ctagsLineMax{"CTAGS_LINE_MAX", 16 << 10, R::agent, "a line of ctags' output longer than this many bytes is not a definition worth a model's reading"};
    Limit ctagsNameMax{"CTAGS_NAME_MAX", 160, R::agent, "nor is a symbol's name longer than this many bytes"};
    Limit ctagsSymbolsPerFileMax{"CTAGS_SYMBOLS_PER_FILE_MAX", 400, R::agent, "at most this many symbols of one file are kept"};
    Limit ctagsOutputMax{"CTAGS_OUTPUT_MAX", 256u << 20, R::agent, "ctags' output is read up to this many bytes"};

    // Commands (agent).
    Limit runOutputInMemoryMax{"RUN_OUTPUT_IN_MEMORY_MAX", 8 << 20, R::agent, "a command's output for /api/exec/run is kept in memory up to this many bytes, the rest in a private temporary file, so what a command prints never decides the agent's size"};
    Limit commandTimeLimitMaxS{"COMMAND_TIME_LIMIT_MAX_S", 365ull * 24 * 3600, R::agent, "the longest time limit in seconds a streamed command may ask for (a year: beyond any wait, far from the clock's limits)"};
    Limit scriptSlots{"SCRIPT_SLOTS", 1000, R::agent, "numbered names a command's script may take beside others' in one folder; far more than run at once"};
    Limit gitEntriesMax{"GIT_ENTRIES_MAX", 20000, R::agent, "changed paths listed by the git status route; the rest are counted as left out"};
    Limit gitBlobMax{"GIT_BLOB_MAX", 8 << 20, R::agent, "a file's text for the diff view is at most this many bytes; beyond it the view says it is too large"};
    Limit gitMessageMax{"GIT_MESSAGE_MAX", 64 << 10, R::agent, "a commit message is at most this many bytes; longer is 400"};
    Limit gitLogCountMax{"GIT_LOG_COUNT_MAX", 200, R::agent, "the git log route lists at most this many commits at once"};
    Limit gitBranchNameMax{"GIT_BRANCH_NAME_MAX", 200, R::agent, "a branch name the panel makes or switches to is at most this many bytes"};
    Limit gitReasonMax{"GIT_REASON_MAX", 2000, R::agent, "git's own words in a refusal are cut after this many bytes"};
    Limit gitBinaryProbe{"GIT_BINARY_PROBE", 8000, R::agent, "a NUL within the first this many bytes of a text git printed marks it as not text, as git itself decides"};
    Limit gitTimeLimitMs{"GIT_TIME_LIMIT_MS", 30'000, R::agent, "a git command the panel runs is ended after this long"};
    Limit gitCheckTimeLimitMs{"GIT_CHECK_TIME_LIMIT_MS", 5000, R::agent, "a branch name's check by git is ended after this long"};

    // Terminals (agent).
    Limit terminalsMax{"TERMINALS_MAX", 8, R::agent, "at most this many terminals' shells at once"};
    Limit terminalKeptMax{"TERMINAL_KEPT_MAX", 256 << 10, R::agent, "the last this many bytes of a terminal's output are kept for a page that shows it again"};
    Limit terminalKeepMs{"TERMINAL_KEEP_MS", 300'000, R::agent, "a terminal's shell that no page shows (the page reloaded or closed) is kept this long, then hung up"};
    Limit terminalSizeMax{"TERMINAL_SIZE_MAX", 1000, R::agent, "a terminal is at most this many columns and rows"};

    // The model bridge.
    Limit bridgeMaxBody{"BRIDGE_MAX_BODY", 32 << 20, R::bridge, "largest request body in bytes: the studio's prompt carries the whole conversation, far beyond any context window, yet within this"};
    Limit conversationMessagesMax{"CONVERSATION_MESSAGES_MAX", 10000, R::bridge, "a prompt's conversation has at most this many messages"};
    Limit conversationToolsMax{"CONVERSATION_TOOLS_MAX", 64, R::bridge, "a prompt offers at most this many tools"};
    Limit answerCallsMax{"ANSWER_CALLS_MAX", 16, R::bridge, "an answer's native tool calls beyond this many are dropped"};
    Limit upstreamErrorMax{"UPSTREAM_ERROR_MAX", 500, R::bridge, "a model server's error text is cut after this many bytes before it reaches the studio"};
    Limit answerMax{"ANSWER_MAX", 16 << 20, R::bridge, "a model's answer (its text and reasoning, streamed or whole) is kept up to this many bytes; a longer one is cut and said to be"};
    Limit upstreamEventLineMax{"UPSTREAM_EVENT_LINE_MAX", 8 << 20, R::bridge, "a streamed answer's line longer than this many bytes ends the stream as broken"};
    Limit upstreamProbeBodyMax{"UPSTREAM_PROBE_BODY_MAX", 1 << 20, R::bridge, "the model server's replies to the bridge's own questions (its models, its window) are read up to this many bytes"};
    Limit upstreamHeaderMax{"UPSTREAM_HEADER_MAX", 64 << 10, R::bridge, "a model server's reply head larger than this many bytes is refused"};
    Limit modelNameMax{"MODEL_NAME_MAX", 200, R::bridge, "a model's or a tool's name is at most this many bytes"};
    Limit tokenCountTextsMax{"TOKEN_COUNT_TEXTS_MAX", 64, R::bridge, "the studio asks the bridge to count at most this many texts at once"};
    Limit tokenCountBytesMax{"TOKEN_COUNT_BYTES_MAX", 1 << 20, R::bridge, "and at most this many bytes of them"};
    Limit upstreamSettingMax{"UPSTREAM_SETTING_MAX", 16 << 10, R::bridge, "the model server's address and key, as the studio sets them and as the bridge keeps them in its private file, are at most this many bytes"};
    Limit upstreamKeyMax{"UPSTREAM_KEY_MAX", 4096, R::bridge, "a model server's key is at most this many characters"};
    Limit modelsAskedMax{"MODELS_ASKED_MAX", 16, R::bridge, "Ollama is asked for each model's window: at most this many of a long list"};
    Limit upstreamFreshMs{"UPSTREAM_FRESH_MS", 2000, R::bridge, "a studio probes before every prompt; the server is asked again only when the last look is older than this"};
    Limit upstreamLookWhileDownMs{"UPSTREAM_LOOK_WHILE_DOWN_MS", 15'000, R::bridge, "unasked, the bridge looks at a server that is down this often, so its console tells when one comes"};
    Limit upstreamLookWhileUpMs{"UPSTREAM_LOOK_WHILE_UP_MS", 120'000, R::bridge, "and at one that is up this seldom, as a hosted API may count every request"};

    // Every field above, in order: for reading the settings and for the docs.
    std::vector<const Limit*> each() const;
    std::vector<Limit*> each();
};

// The limits as the environment sets them (a positive whole number; anything else
// keeps the default).
Limits limitsFromEnvironment();

// The program's limits, read from the environment once, at first use.
const Limits& limits();

// A setting from the environment by its name without prefix ("TOKEN"): VANTREL_<name>
// when set and not empty, else the older QUORVEN_<name>, which is kept as it was.
std::optional<std::string> settingValue(std::string_view name);

// A positive whole number setting (name without prefix, as above); anything else keeps the default.
void readCount(std::string_view name, std::uint64_t& target);

// A size as a person reads it in a refusal: "64 KiB", "4 MiB", else "1000 bytes".
std::string bytesShown(std::uint64_t bytes);
