#pragma once
#include <string>

#include "server/router.hpp"
#include "server/settings.hpp"

// Listens on 127.0.0.1:8080 and [::1]:8080 (where the system has IPv6 loopback) and
// serves each connection on its own thread until a listener fails; returns the
// failure's text.
std::string serveForever(const Router& router, const Settings& settings);
