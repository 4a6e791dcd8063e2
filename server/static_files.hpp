#pragma once
// Serves the carried studio files on every path no API route claims.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "server/carried_files.hpp"
#include "http/http_types.hpp"

class StaticFiles {
public:
    // Indexes the carried set; fails (returns nothing) when it holds no /index.html.
    // With a disk folder, each file found there is served from it, read at each
    // request, instead of its carried copy (the developer's switch, see Settings).
    static std::optional<StaticFiles> open(std::string diskFolder = {});

    void serve(const Request& request, Reply& reply) const;

private:
    std::map<std::string, carried::File, std::less<>> files_;
    std::set<std::string, std::less<>> folders_;  // every folder, written with a trailing "/"
    std::string diskFolder_;

    // Serves the file from the disk folder, if it has it there.
    bool serveFromDisk(const std::string& name, Reply& reply) const;

    void listFolder(const std::string& folder, Reply& reply) const;
};
