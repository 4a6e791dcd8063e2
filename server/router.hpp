#pragma once
// The agent's route table: exact paths, each declaring what it accepts, plus the
// carried files for every other path, behind the gate both programs share.
#include "http/route_table.hpp"
#include "context/context.hpp"
#include "server/static_files.hpp"

class Router : public RouteTable<Context> {
public:
    Router(Context& context, const StaticFiles& files);
};
