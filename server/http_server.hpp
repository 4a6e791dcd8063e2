#pragma once
#include <string>

#include "server/router.hpp"

// Listens on 127.0.0.1:8080 and serves each connection on its own thread until
// the listener fails; returns the failure's text.
std::string serveForever(const Router& router);
