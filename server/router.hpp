#pragma once
// The route table: exact paths, plus the carried files for every other path.
#include <string_view>
#include <vector>

#include "server/context.hpp"
#include "server/http_types.hpp"
#include "server/static_files.hpp"

using Handler = void (*)(const Request&, Reply&, Context&);

class Router {
public:
    Router(Context& context, const StaticFiles& files);

    void dispatch(const Request& request, Reply& reply) const;

private:
    struct Route {
        std::string_view path;
        Handler handler;
    };
    Context& context_;
    const StaticFiles& files_;
    std::vector<Route> routes_;
};
