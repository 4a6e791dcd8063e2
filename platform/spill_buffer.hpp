#pragma once
// Bytes of unknown size kept for a while: in memory up to a bound, beyond it in a
// private temporary file (SpoolFile), so what a client sends or a command prints never
// decides the program's size.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/spool_file.hpp"

namespace platform {

class SpillBuffer {
public:
    explicit SpillBuffer(std::size_t inMemory) : inMemory_(inMemory) {}

    // Keeps the bytes; once keeping failed (the temporary file), later bytes are
    // dropped and the first failure is returned again.
    Failure append(std::string_view bytes);
    const Failure& failure() const { return failure_; }
    // Whether the bytes went to the file; until then memory() holds them all.
    bool spilled() const { return file_ != nullptr; }
    std::string& memory() { return memory_; }
    // Hands back everything kept, piece by piece, while `each` returns true.
    Failure readBack(const std::function<bool(std::string_view)>& each);

private:
    std::size_t inMemory_;
    std::string memory_;
    std::unique_ptr<SpoolFile> file_;
    Failure failure_;
};

}  // namespace platform
