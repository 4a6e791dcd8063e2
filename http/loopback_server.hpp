#pragma once
// The HTTP base both programs serve from: listeners on 127.0.0.1:port and [::1]:port
// (where the system has IPv6 loopback; when another program holds either address
// nothing is served), the head, body and idle time limits and the connection cap,
// and each request passed through the program's routes. Connections are served by
// a few threads that wait on all of them at once (connection.hpp).
#include <string>

#include "http/limits.hpp"
#include "http/routes.hpp"

// Serves until a listener fails; returns the failure's text.
std::string serveLoopback(unsigned short port, const Routes& routes, const Limits& limits);
