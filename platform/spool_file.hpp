#pragma once
// Bytes put aside for a while in a private, unnamed temporary file of the system's
// (readable by this account only, gone when closed, even after a crash).
#include <functional>
#include <memory>
#include <string_view>

#include "platform/files.hpp"

namespace platform {

class SpoolFile {
public:
    SpoolFile();
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    Failure open();
    Failure append(std::string_view data);
    // Hands back everything appended, piece by piece, while `each` returns true.
    Failure readBack(const std::function<bool(std::string_view)>& each);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
