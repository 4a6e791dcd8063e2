#pragma once
// A minimal keep-alive HTTP/1.1 client for timing: it sends one fixed request and
// reads the whole reply, throwing the body bytes away as they arrive, so the
// client costs the same whichever server answers.
#include <cstddef>
#include <string>

class HttpProbe {
public:
    HttpProbe(int port, const std::string& method, const std::string& target, const std::string& body = {});
    HttpProbe(const HttpProbe&) = delete;
    HttpProbe& operator=(const HttpProbe&) = delete;
    ~HttpProbe();

    // One request and its whole reply; returns the body size. Throws on a
    // connection failure or a status other than 2xx.
    std::size_t once();

private:
    void connectNow();
    void closeNow();
    std::size_t readChunked(std::string pending);

    int port_;
    std::string request_;
    int fd_ = -1;
};

// Opens a connection to 127.0.0.1:port, or returns -1 when nothing listens yet.
int tryConnect(int port);
