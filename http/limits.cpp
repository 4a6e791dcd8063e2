#include "http/limits.hpp"

#include <charconv>

#include "platform/environment.hpp"

namespace {

// Every field of Limits once; a field left out of this list fails to build below.
template <typename Self, typename Field>
std::vector<Field*> fieldsOf(Self& limits) {
    return {
        &limits.maxBody,
        &limits.headTimeoutMs,
        &limits.idleTimeoutMs,
        &limits.maxConnections,
        &limits.poolThreads,
        &limits.poolQueue,
        &limits.socketMessageMax,
        &limits.socketQueueMax,
        &limits.headerMax,
        &limits.chunkExtensionMax,
        &limits.unusedBodyMax,
        &limits.drainMax,
        &limits.drainMs,
        &limits.producedAheadMax,
        &limits.searchQueryMax,
        &limits.searchMatchesMax,
        &limits.searchFileMax,
        &limits.searchBinaryProbe,
        &limits.searchLineMax,
        &limits.searchRegexLineMax,
        &limits.saveInMemoryMax,
        &limits.journalFileMax,
        &limits.journalStepListedMax,
        &limits.journalMaxBytes,
        &limits.conversationMaxBody,
        &limits.conversationIndexMax,
        &limits.conversationsMax,
        &limits.conversationTitleMax,
        &limits.codeMapFileMax,
        &limits.codeMapCtagsTimeLimitMs,
        &limits.codeMapRootsKept,
        &limits.codeMapTokensMax,
        &limits.codeMapNearMax,
        &limits.codeMapNearPathMax,
        &limits.codeMapTopFoldersMax,
        &limits.codeMapLineMax,
        &limits.ctagsLineMax,
        &limits.ctagsNameMax,
        &limits.ctagsSymbolsPerFileMax,
        &limits.ctagsOutputMax,
        &limits.runOutputInMemoryMax,
        &limits.commandTimeLimitMaxS,
        &limits.scriptSlots,
        &limits.gitEntriesMax,
        &limits.gitBlobMax,
        &limits.gitMessageMax,
        &limits.gitLogCountMax,
        &limits.gitBranchNameMax,
        &limits.gitReasonMax,
        &limits.gitBinaryProbe,
        &limits.gitTimeLimitMs,
        &limits.gitCheckTimeLimitMs,
        &limits.terminalsMax,
        &limits.terminalKeptMax,
        &limits.terminalKeepMs,
        &limits.terminalSizeMax,
        &limits.bridgeMaxBody,
        &limits.conversationMessagesMax,
        &limits.conversationToolsMax,
        &limits.answerCallsMax,
        &limits.upstreamErrorMax,
        &limits.answerMax,
        &limits.upstreamEventLineMax,
        &limits.upstreamProbeBodyMax,
        &limits.upstreamHeaderMax,
        &limits.modelNameMax,
        &limits.tokenCountTextsMax,
        &limits.tokenCountBytesMax,
        &limits.upstreamSettingMax,
        &limits.upstreamKeyMax,
        &limits.modelsAskedMax,
        &limits.upstreamFreshMs,
        &limits.upstreamLookWhileDownMs,
        &limits.upstreamLookWhileUpMs,
    };
}

}  // namespace

std::vector<const Limit*> Limits::each() const { return fieldsOf<const Limits, const Limit>(*this); }

std::vector<Limit*> Limits::each() { return fieldsOf<Limits, Limit>(*this); }

Limits limitsFromEnvironment() {
    Limits limits;
    for (Limit* limit : limits.each()) readCount(limit->setting, limit->value);
    return limits;
}

const Limits& limits() {
    static const Limits read = limitsFromEnvironment();
    return read;
}

std::optional<std::string> settingValue(std::string_view name) {
    auto value = platform::environmentValue(("VANTREL_" + std::string(name)).c_str());
    if (value && !value->empty()) return value;
    return platform::environmentValue(("QUORVEN_" + std::string(name)).c_str());
}

void readCount(std::string_view name, std::uint64_t& target) {
    auto text = settingValue(name);
    if (!text || text->empty()) return;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error == std::errc() && end == text->data() + text->size() && value > 0) target = value;
}

std::string bytesShown(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (1u << 10) && bytes % (1u << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}
