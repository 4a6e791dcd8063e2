#include "exec/handlers.hpp"

#include <memory>
#include <stdexcept>

#include "exec/output_lines.hpp"
#include "exec/command_script.hpp"
#include "context/journal.hpp"
#include "http/console.hpp"
#include "http/json_writer.hpp"
#include "http/limits.hpp"
#include "http/request_rules.hpp"
#include "platform/spill_buffer.hpp"

namespace {

// A command's whole output, held in memory up to a bound and beyond it in a private
// temporary file, so that what a command prints never decides the agent's size.
class KeptOutput : public platform::SpillBuffer {
public:
    KeptOutput() : SpillBuffer(limits().runOutputInMemoryMax) {}
    // The kept bytes piece by piece, each cut where a UTF-8 character ends, so that
    // escaping the pieces one by one gives exactly the escaping of the whole.
    bool eachWholePiece(const std::function<bool(std::string_view)>& each) {
        std::string held;
        bool going = true;
        auto failed = readBack([&](std::string_view bytes) {
            held.append(bytes);
            const std::size_t whole = wholeCharactersIn(held);
            going = each(std::string_view(held).substr(0, whole));
            held.erase(0, whole);
            return going;
        });
        // A reply cut short must not look whole: the connection ends without its last chunk.
        if (failed) throw std::runtime_error(*failed);
        return going && each(held);
    }
};

}  // namespace

void handleRun(const CommandRequest& body, const Request& request, Reply& reply, Context& context) {
    printLine("⚡ Executing command: " + body.command + "\n");

    auto output = std::make_shared<KeptOutput>();
    bool keepFailed = false;
    auto cancelled = [&] { return keepFailed || (request.clientGone && request.clientGone()); };
    auto sink = [&](std::string_view bytes) {
        if (output->append(bytes)) keepFailed = true;
    };
    // The script is removed before the reply goes out, so a client that lists the folder right after never sees it.
    const std::string root = context.root.copy();
    // A marked command's changes are found by comparing the project before and after it.
    const auto mark = stepMarkOf(request);
    auto turn = mark ? Journal::shared().commandTurn(root, cancelled) : Journal::CommandTurn{};
    platform::ProjectScan before;
    if (turn.held()) before = Journal::shared().scan(root);
    platform::ScriptRun run = runCommandScript(root, body.command, cancelled, sink);
    if (turn.held()) Journal::shared().recordCommand(*mark, root, before);
    std::string failure;
    if (keepFailed) failure = "\nError: keeping the output: " + *output->failure();
    else if (run.cancelled) {
        reply.dropConnection = true;
        return;
    } else if (run.failure) {
        failure = "\nError: " + *run.failure;
    }

    if (!output->spilled()) {
        std::string text = std::move(output->memory());
        text += failure;
        plainTextReply(reply, jsonObjectLine({{"output", text}}));
        return;
    }
    // Too large to hold: the same reply, escaped piece by piece from the file as it goes out.
    reply.status = 200;
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.body = ProducedBody([output, failure = std::move(failure)](const BodyWriter& write) {
        std::string escaped = "{\"output\":\"";
        const bool whole = output->eachWholePiece([&](std::string_view piece) {
            appendJsonEscaped(escaped, piece);
            const bool sent = write(escaped);
            escaped.clear();
            return sent;
        });
        if (!whole) return;  // the client went away
        appendJsonEscaped(escaped, failure);
        escaped += "\"}\n";
        write(escaped);
    });
}
