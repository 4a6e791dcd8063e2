#pragma once
// The studio's conversation as it sends it to the user's own bridge (beside the
// text prompt, which older studios send alone), and the chat request it becomes
// for the model server: with the server's own function tools (native) or with the
// studio's text protocol for tool calls (text).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

// One call the assistant made, as the studio read it.
struct StudioToolCall {
    std::string name;
    boost::json::object arguments;
    std::string text;  // the words of the reply outside the call
};

struct ConversationEntry {
    enum class Role { system, user, assistant, tool };
    Role role = Role::user;
    std::string content;                // as the text protocol shows it
    std::optional<StudioToolCall> call;  // an assistant's tool call
};

struct Conversation {
    std::vector<ConversationEntry> entries;
    boost::json::array tools;  // OpenAI-style function tools, checked
};

// The body's "messages" and "tools": nothing in `out` when it has no messages; the
// message for the studio when they are not a conversation.
std::optional<std::string> readConversation(std::string_view body, std::optional<Conversation>& out);

// The chat messages for the model server. Native: tool calls as `tool_calls` and
// their results as `tool` messages (ids made here, each result answering the call
// before it); text: the calls as the reply's own text and each result as a user
// message in <tool_result> tags, as the system prompt's protocol says.
boost::json::array upstreamMessages(const Conversation& conversation, bool native);
