/*
 * Answers with the contents of one file, found by joining the "path" query value to the project
 * root. The body is either the bytes read or a stream, whichever readForReply provides.
 */
#include "fs/handlers.hpp"
#include "platform/path_rules.hpp"
#include "platform/streamed_file.hpp"
#include "http/mime_sniff.hpp"
#include "server/query.hpp"
#include "http/request_rules.hpp"

void handleRead(const Request& request, Reply& reply, Context& context) {
    auto path = firstQueryValue(request.query, "path");
    if (!path || path->empty()) {
        errorReply(reply, 400, "missing path");
        return;
    }
    std::string bytes;
    std::unique_ptr<platform::StreamedFile> streamed;
    if (auto failure = platform::readForReply(joinPath(context.root.copy(), *path), sniffLength, bytes, streamed)) {
        errorReply(reply, 500, *failure);
        return;
    }
    reply.status = 200;
    // Must come before the body is set, because that may move bytes away.
    reply.setHeader("Content-Type", sniffContentType(bytes));
    if (streamed) reply.body = std::shared_ptr<platform::StreamedFile>(std::move(streamed));
    else reply.body = std::move(bytes);
}
