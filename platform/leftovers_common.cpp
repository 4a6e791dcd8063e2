#include <cctype>
#include <mutex>
#include <set>

#include "platform/leftover_names.hpp"
#include "platform/leftovers.hpp"

namespace platform {
namespace {

bool allHex(std::string_view text) {
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) return false;
    return !text.empty();
}

}  // namespace

bool isSaveTemporary(std::string_view name) {
    constexpr std::string_view middle = ".vantrel-", end = ".tmp";
    constexpr std::size_t hexDigits = 16;
    if (name.size() < 2 + middle.size() + hexDigits + end.size() || name.front() != '.') return false;
    if (name.substr(name.size() - end.size()) != end) return false;
    const std::size_t hexAt = name.size() - end.size() - hexDigits;
    return name.substr(hexAt - middle.size(), middle.size()) == middle && allHex(name.substr(hexAt, hexDigits));
}

bool isScript(std::string_view name) {
    constexpr std::string_view plain = "quorven_exec.sh", numbered = "quorven_exec_", end = ".sh";
    if (name == plain) return true;
    if (name.size() <= numbered.size() + end.size() || name.substr(0, numbered.size()) != numbered) return false;
    if (name.substr(name.size() - end.size()) != end) return false;
    for (char c : name.substr(numbered.size(), name.size() - numbered.size() - end.size()))
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

void removeLeftoversOnce(const std::string& folder) {
    // Far more folders than one session saves into; past it, folders are swept again.
    constexpr std::size_t remembered = 4096;
    static std::mutex mutex;
    static std::set<std::string> swept;
    {
        std::lock_guard lock(mutex);
        if (swept.size() >= remembered) swept.clear();
        if (!swept.insert(folder).second) return;
    }
    removeLeftovers(folder);
}

}  // namespace platform
