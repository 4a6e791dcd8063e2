// The write route's body, from its first bytes to the reply. A save is
// {"path", "content"}, the path relative to the project root, and it is taken as it
// arrives, never held whole:
//
// 1. The decoder (http/body_decoding) hands the content's text over in pieces as it
//    decodes them, whichever member comes first in the body.
// 2. When the content starts, the path may already be known, or may come after it.
//    Known: the pieces go straight into a temporary file beside the target, so a save
//    costs one pass over the bytes. Not known (or the target cannot be replaced beside
//    itself): they are spooled, in memory up to SAVE_IN_MEMORY_MAX, then in a private temporary file.
// 3. A body may name the content more than once; only the member that counts at the
//    end is kept, and a new one drops what the last one brought.
// 4. At the end the path is decided again, from the whole body: if it is the file
//    guessed at step 2, its temporary file replaces it; otherwise the bytes are copied
//    into a temporary file beside the file now named, which then replaces it (a device
//    or a pipe, which cannot be replaced, is written into as it is). Until then the
//    target is untouched, and a body that fails leaves nothing behind.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "fs/code_map.hpp"
#include "fs/handlers.hpp"
#include "context/journal.hpp"
#include "http/body_decoding.hpp"
#include "http/body_sink.hpp"
#include "http/limits.hpp"
#include "http/request_rules.hpp"
#include "platform/files.hpp"
#include "platform/path_rules.hpp"
#include "platform/spill_buffer.hpp"

namespace {

// The new contents of a file while the request that carries them is still arriving.
class PendingContent {
public:
    // `target`: the file the contents are meant for, if it is known yet.
    explicit PendingContent(const std::optional<std::string>& target) {
        // Only a file that is replaced beside itself is written early: anything else (a
        // device, a folder, a refusal) is decided at the end, once the whole body decoded.
        if (target && !replacement_.open(*target, platform::InPlace::Refused)) besideOf_ = target;
    }

    void append(std::string_view bytes) {
        if (failure_ || bytes.empty()) return;
        failure_ = besideOf_ ? replacement_.append(bytes) : spilled_.append(bytes);
    }

    // Puts the contents in place of the file at `target`, whatever target was
    // guessed at the start. Dropped without it, nothing is left behind.
    platform::Failure commitTo(const std::string& target) {
        if (failure_) return failure_;
        if (besideOf_ == target) return replacement_.commit();
        platform::FileReplacement replacement;
        if (auto failure = replacement.open(target, platform::InPlace::Allowed)) return failure;
        if (auto failure = moveInto(replacement)) return failure;
        return replacement.commit();
    }

private:
    platform::Failure moveInto(platform::FileReplacement& replacement) {
        platform::Failure written;
        auto copy = [&](std::string_view piece) {
            written = replacement.append(piece);
            return !written;
        };
        if (auto failure = besideOf_ ? replacement_.readBack(copy) : spilled_.readBack(copy)) return failure;
        return written;
    }

    std::optional<std::string> besideOf_;  // the target whose temporary file holds the bytes
    platform::FileReplacement replacement_;
    platform::SpillBuffer spilled_{limits().saveInMemoryMax};
    platform::Failure failure_;  // a write that failed; later bytes are dropped
};

class WriteBody final : public BodySink, private StreamedText {
public:
    WriteBody(std::string root, std::optional<StepMark> mark)
        : root_(std::move(root)), mark_(std::move(mark)), decoder_({{"path", &path_}}, "content", this) {}

    void take(std::string_view bytes) override { decoder_.write(bytes); }

    std::optional<std::string> decodeError() override {
        if (auto error = decoder_.finish()) return error;
        auto member = decoder_.streamedMember();
        if (member && member != contentMember_)
            return std::string("invalid request body: the contents are named more than once, and the ones that "
                               "count were not kept");
        return std::nullopt;
    }

    void act(Reply& reply) override {
        const std::string target = joinPath(root_, path_);
        auto member = decoder_.streamedMember();
        // A marked save inside the project is journalled: the file as it was, then as it is.
        std::optional<JournalChange> change;
        if (mark_)
            if (auto inside = entryUnderRoot(root_, path_)) {
                change.emplace();
                change->path = *inside;
                Journal::shared().settle();  // the step before is recorded first
                platform::ScannedFile info;
                change->before = Journal::shared().keep(root_, *inside, &info);
                if (change->before.kind != FileVersion::Kind::Absent) change->beforeInfo = info;
            }
        platform::Failure failure = member ? content_->commitTo(target) : platform::replaceFileContents(target, {});
        content_.reset();
        if (change) {
            // The new contents are kept after the reply, on the journal's thread, as long
            // as the file is still the one this save made (its metadata as now).
            const platform::BeneathRead made = platform::readBeneath(root_, change->path, 0);
            Journal::shared().later([root = root_, mark = *mark_, change = std::move(*change), made]() mutable {
                platform::ScannedFile info;
                change.after = Journal::shared().keep(root, change.path, &info, false);
                if (change.after.kind != FileVersion::Kind::Absent) change.afterInfo = info;
                if (made.missing != (change.after.kind == FileVersion::Kind::Absent) ||
                    (!made.missing && !(made.info == info))) {
                    change.after.kind = FileVersion::Kind::Unknown;
                    change.after.why = "cambió otra vez antes de guardarse";
                    change.afterInfo.reset();
                }
                recordMarked(mark, root, ChangeBy::Tool, std::move(change));
            });
        }
        if (failure) {
            errorReply(reply, 500, *failure);
            return;
        }
        // Read again by the next map, even within the stamp's resolution.
        if (auto inside = pathUnder(root_, target)) noteCodeMapWrite(root_, *inside);
        plainTextReply(reply, "{\"status\":\"success\"}\n");
    }

private:
    void begin(std::size_t member) override {
        // An earlier member's value counts only if every later one ends up null: not kept.
        if (contentMember_ && member < *contentMember_) return;
        content_.reset();  // its temporary file goes before the next one is made
        contentMember_ = member;
        // The path as far as the body has told it (step 2); a later one is still honoured at the end.
        std::string path = decoder_.textSoFar(0);
        std::optional<std::string> target;
        if (!path.empty()) target = joinPath(root_, path);
        content_ = std::make_unique<PendingContent>(target);
    }

    void piece(std::size_t member, std::string_view text) override {
        if (member == contentMember_) content_->append(text);
    }

    std::string root_;
    std::optional<StepMark> mark_;
    std::string path_;
    // The contents of one member at a time, whatever the body repeats: the member that
    // counts if the body ended here (the decoder: the last member, in order of first
    // appearance, whose value is a string). The member a later one displaced is dropped.
    std::unique_ptr<PendingContent> content_;
    std::optional<std::size_t> contentMember_;
    BodyDecoder decoder_;
};

}  // namespace

std::unique_ptr<BodySink> receiveWrite(const Request& request, Context& context) {
    return std::make_unique<WriteBody>(context.root.copy(), stepMarkOf(request));
}
