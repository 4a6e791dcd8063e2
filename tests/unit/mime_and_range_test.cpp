/*
 * Checks two decisions about a file's reply: the content type guessed from its first bytes, and
 * the part of it that a Range header asks for. Both are tables run through a single function,
 * sniffContentType or parseByteRange, and neither needs a real file.
 */
#include <gtest/gtest.h>

#include "server/byte_range.hpp"
#include "http/mime_sniff.hpp"

namespace {

TEST(MimeSniff, Signatures) {
    struct Case {
        std::string data;
        const char* type;
    };
    // Blanks before markup are skipped. Without a signature, control bytes such as NUL make the
    // data binary, while a high byte like E9 still counts as text. Data holding NULs is given an
    // explicit length, since a plain literal would end at the first one.
    const Case cases[] = {
        {"", "text/plain; charset=utf-8"},
        {"hello world\n", "text/plain; charset=utf-8"},
        {"{\"a\":1}\n", "text/plain; charset=utf-8"},
        {"  \n<!DOCTYPE html><html>", "text/html; charset=utf-8"},
        {"<html>", "text/html; charset=utf-8"},
        {"<p>hi</p>", "text/html; charset=utf-8"},
        {"<pre>", "text/plain; charset=utf-8"},  // not a signature: "<p" must end at a blank or ">"
        {"<!-- c -->", "text/html; charset=utf-8"},
        {"<?xml version", "text/xml; charset=utf-8"},
        {"%PDF-1.4", "application/pdf"},
        {"\x89PNG\r\n\x1a\n....", "image/png"},
        {"\xFF\xD8\xFF\xE0", "image/jpeg"},
        {"GIF89a", "image/gif"},
        {std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), "image/webp"},
        {"PK\x03\x04", "application/zip"},
        {"\x1F\x8B\x08\x00", "application/x-gzip"},
        {"wOF2", "font/woff2"},
        {"\xEF\xBB\xBFtext", "text/plain; charset=utf-8"},
        {"\xFE\xFF", "text/plain; charset=utf-16be"},
        {std::string("\x00\x01\x02\x03", 4), "application/octet-stream"},
        {std::string("text\x00", 5), "application/octet-stream"},
        {"caf\xE9", "text/plain; charset=utf-8"},
        {std::string("\x00\x00\x00\x18" "ftypmp42\x00\x00\x00\x00mp42isom", 24), "video/mp4"},
    };
    for (const auto& c : cases) EXPECT_EQ(sniffContentType(c.data), c.type) << c.data;
    // Only the first 512 bytes count.
    EXPECT_EQ(sniffContentType(std::string(512, 'a') + std::string(1, '\0')), "text/plain; charset=utf-8");
}

TEST(ByteRange, Parsing) {
    using Kind = ByteRange::Kind;
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first;
        std::uint64_t length;
    };
    // Ends are inclusive and cut to the size: 50-500 of 100 bytes starts at 50 and has length 50.
    // A suffix counts from the end, so -5 starts at 95, and -500 covers all 100 bytes yet is still
    // a Part. A start at or past the size is Unsatisfiable, but a malformed, reversed, overflowing
    // or multiple range is ignored and gives Whole.
    const Case cases[] = {
        {"", 100, Kind::Whole, 0, 0},
        {"bytes=0-9", 100, Kind::Part, 0, 10},
        {"bytes=90-", 100, Kind::Part, 90, 10},
        {"bytes=-5", 100, Kind::Part, 95, 5},
        {"bytes=-500", 100, Kind::Part, 0, 100},
        {"bytes=50-500", 100, Kind::Part, 50, 50},
        {"bytes=100-", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-0", 0, Kind::Unsatisfiable, 0, 0},
        {"bytes=0-1,5-6", 100, Kind::Whole, 0, 0},
        {"bytes=9-3", 100, Kind::Whole, 0, 0},
        {"bytes=x-3", 100, Kind::Whole, 0, 0},
        {"items=0-3", 100, Kind::Whole, 0, 0},
        {"bytes=99999999999999999999999-", 100, Kind::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        ByteRange range = parseByteRange(c.header, c.size);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // For the other kinds the zeros in the table are only filler, so first and length are not
        // compared.
        if (c.kind == Kind::Part) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.length, c.length) << c.header;
        }
    }
}

}  // namespace
