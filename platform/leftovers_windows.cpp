#include "platform/leftovers.hpp"

namespace platform {

// A file in use on Windows is opened without delete sharing, and a killed agent's
// leftovers cannot be told from a live one's by a lock that outlives nothing; they are
// left alone here.
void removeLeftovers(const std::string&) {}

bool removeIfLeftover(const std::string&, const std::string&) { return false; }

bool isAgentScript(const std::string&, const std::string&) { return false; }

InUseMark::InUseMark(const std::string&) {}

InUseMark::~InUseMark() = default;

}  // namespace platform
