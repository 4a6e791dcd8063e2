#pragma once
// Server-sent events, fed in whatever pieces the network delivers: lines may end in
// LF, CRLF or CR (even split between two reads), comment lines (pings) are skipped,
// and an event is complete at its blank line. An `error:` line (llama.cpp's server
// writes one) makes an event of type "error" with its value as the data.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class EventStreamParser {
public:
    // type is "message" unless the event named one.
    using Handler = std::function<void(std::string_view type, std::string_view data)>;

    explicit EventStreamParser(Handler handler) : handler_(std::move(handler)) {}

    // False once a line has grown beyond any sane length (the stream is broken).
    bool feed(std::string_view bytes);
    // The stream ended: an event whose lines all arrived is delivered even without
    // its blank line; a half line is dropped.
    void finish();

private:
    void line(std::string_view text);
    void dispatch();

    Handler handler_;
    std::string pending_;
    bool afterCR_ = false;
    std::string type_;
    std::string data_;
    bool hasData_ = false;
};
