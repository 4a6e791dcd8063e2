// Bytes kept in memory up to the bound, in the private file beyond it, and given back
// whole and in order either way.
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "platform/spill_buffer.hpp"

TEST(SpillBuffer, GivesBackEveryByteInOrderOnEitherSideOfTheBound) {
    struct Case {
        std::size_t bytes;
        bool spilled;
    };
    const std::size_t bound = 1000;
    for (const Case& c : {Case{0, false}, Case{bound, false}, Case{bound + 1, true}, Case{10 * bound, true}}) {
        platform::SpillBuffer buffer(bound);
        std::string sent;
        // Pieces of changing size, so the bound falls inside one.
        for (std::size_t i = 0; sent.size() < c.bytes; ++i) {
            std::string piece(std::min<std::size_t>(1 + i % 97, c.bytes - sent.size()), static_cast<char>('a' + i % 26));
            sent += piece;
            ASSERT_FALSE(buffer.append(piece)) << c.bytes;
        }
        EXPECT_EQ(buffer.spilled(), c.spilled) << c.bytes;
        if (!c.spilled) {
            EXPECT_EQ(buffer.memory(), sent);
        }
        std::string back;
        EXPECT_FALSE(buffer.readBack([&](std::string_view piece) {
            back += piece;
            return true;
        }));
        EXPECT_EQ(back, sent) << c.bytes;
    }
}
