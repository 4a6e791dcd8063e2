#pragma once
// The studio's conversations kept at the agent (context/conversation_store.hpp):
// list, read, save (the whole conversation as data), rename and delete.
#include <optional>
#include <string>
#include <string_view>

#include "context/context.hpp"
#include "context/conversation_store.hpp"
#include "http/http_types.hpp"

struct SaveConversationRequest {
    ConversationHead head;
    std::string record;
    std::string root;  // the project the studio kept it for; empty: the agent's
};
struct RenameConversationRequest {
    std::string id, title;
};
struct ConversationIdRequest {
    std::string id;
};
std::optional<std::string> decodeBody(std::string_view body, SaveConversationRequest& record);
std::optional<std::string> decodeBody(std::string_view body, RenameConversationRequest& record);
std::optional<std::string> decodeBody(std::string_view body, ConversationIdRequest& record);

void handleConversationList(const Request& request, Reply& reply, Context& context);
void handleConversationRead(const Request& request, Reply& reply, Context& context);
void handleConversationSave(const SaveConversationRequest& body, const Request& request, Reply& reply,
                            Context& context);
void handleConversationRename(const RenameConversationRequest& body, const Request& request, Reply& reply,
                              Context& context);
void handleConversationDelete(const ConversationIdRequest& body, const Request& request, Reply& reply,
                              Context& context);
