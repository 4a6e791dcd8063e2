#include "server/start_folder_handler.hpp"

#include "http/json_writer.hpp"
#include "http/request_rules.hpp"

// {"folder": path, "fromLink": false} when the agent was started with a folder (its
// root), {"folder": path, "fromLink": true} when a quorven:// link asked for one (not
// yet the root: the studio asks the user first), {"folder": null} when neither; and
// how many times a program has changed the root since (see Context).
void handleStartFolder(const Request&, Reply& reply, Context& context) {
    plainTextReply(reply, jsonObjectLine({context.startFolder.empty() ? JsonMember("folder", nullptr)
                                                                      : JsonMember("folder", context.startFolder),
                                          {"fromLink", context.startFolderFromLink},
                                          {"rootChangesFromPrograms", context.rootChangesFromPrograms.load()}}));
}
