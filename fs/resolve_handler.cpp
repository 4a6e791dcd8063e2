// Where a path leads, for the studio to judge a tool call by its real place rather
// than by its text: a link inside the project may lead anywhere.
#include "fs/handlers.hpp"
#include "http/json_writer.hpp"
#include "http/request_rules.hpp"
#include "platform/path_rules.hpp"
#include "platform/real_place.hpp"
#include "http/query.hpp"

void handleResolve(const Request& request, Reply& reply, Context& context) {
    auto path = firstQueryValue(request.query, "path");
    if (!path || path->empty()) {
        errorReply(reply, 400, "missing path");
        return;
    }
    const std::string root = context.root.copy();
    const std::string full = isAbsolutePath(*path) ? *path : joinPath(root, *path);
    const platform::RealPlace place = platform::realPlace(full);
    const platform::RealPlace rootPlace = platform::realPlace(root);
    plainTextReply(reply, jsonObjectLine({{"path", *path},
                                          {"resolved", place.place},
                                          {"inside", rootPlace.exists && platform::placeInside(rootPlace.place, place.place)},
                                          {"exists", place.exists},
                                          {"link", place.link}}));
}
