#include <mutex>
#include <set>

#include "platform/leftovers.hpp"

namespace platform {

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
