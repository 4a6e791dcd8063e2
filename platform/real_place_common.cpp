#include "platform/path_rules.hpp"
#include "platform/real_place.hpp"

namespace platform {

bool placeInside(const std::string& base, const std::string& place) {
    return !base.empty() && !place.empty() && pathUnder(base, place).has_value();
}

}  // namespace platform
