/*
 * Checks when an Accept-Encoding value allows a gzip reply, from a table of headers handed to
 * acceptsGzip.
 */
#include <gtest/gtest.h>

#include "server/content_coding.hpp"

namespace {

TEST(ContentCoding, AcceptsGzip) {
    struct Case {
        const char* header;
        bool gzip;
    };
    // A weight of zero refuses and a malformed one counts as refusal. One accepted name is enough:
    // "gzip;q=0, x-gzip" is true because x-gzip carries no weight of its own.
    const Case cases[] = {
        {"", false},
        {"gzip", true},
        {"gzip, deflate, br, zstd", true},
        {"GZip", true},
        {"x-gzip", true},
        {"deflate, br", false},
        {"identity", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.001", true},
        {"gzip;Q=1.0", true},
        {"gzip;q=0, x-gzip", true},
        {"*", true},
        {"*;q=0", false},
        {"*, gzip;q=0", false},  // naming gzip outweighs the wildcard
        {"br;q=1, *;q=0.5", true},
        {"gzip;q=bad", false},
        {"gzip;q=0.0001", false},  // more than three decimals is malformed
        {"gzipper", false},
        {" , ,gzip ", true},
    };
    for (const auto& c : cases) EXPECT_EQ(acceptsGzip(c.header), c.gzip) << c.header;
}

}  // namespace
