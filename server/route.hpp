#pragma once
// One entry of the route table: a path, what the route accepts, and its action.
// The router applies what a route accepts to the request head, before any body is
// read; the action only acts. A route cannot be declared without `Accepts`.
#include <functional>
#include <string_view>

#include "server/context.hpp"
#include "server/http_types.hpp"
#include "server/request_rules.hpp"

// Who may call the route.
enum class Callers {
    // The studio's own pages only: other sites, other localhost ports, navigations
    // and frames are refused; cross-origin headers are set; the reply is never a document.
    Studio,
    // Any page may read it (a public document): cross-origin headers, no sender check.
    AnyPage,
};

enum class Methods {
    Any,       // OPTIONS is treated like GET
    PostOnly,  // exactly "POST", anything else 405
};

// Whether the agent's token (when it has one) must come with the request.
enum class Token {
    Required,
    NotNeeded,
};

// How the request body reaches the action. A route that takes its body as a stream
// (written on to a file as it comes) would be a third kind, handed a reader instead.
enum class BodyUse {
    Ignored,  // read (within the limit) and dropped, so the connection stays in step
    Record,   // read whole, then decoded into the action's record (400 when it does not decode)
};

class Accepts {
public:
    constexpr Accepts(Callers callers, Methods methods, Token token)
        : callers(callers), methods(methods), token(token) {}
    Callers callers;
    Methods methods;
    Token token;
};

using PlainAction = void (*)(const Request&, Reply&, Context&);
template <class Record>
using RecordAction = void (*)(const Record&, const Request&, Reply&, Context&);

class Route {
public:
    // A route whose body, if any, is not used.
    Route(std::string_view path, Accepts accepts, PlainAction action)
        : path(path), accepts(accepts), body(BodyUse::Ignored), act_(action) {}

    // A route whose body is decoded into Record (the record's own decodeBody says how).
    template <class Record>
    Route(std::string_view path, Accepts accepts, RecordAction<Record> action)
        : path(path),
          accepts(accepts),
          body(BodyUse::Record),
          act_([action](const Request& request, Reply& reply, Context& context) {
              Record record;
              if (auto error = decodeBody(request.body(), record)) {
                  errorReply(reply, 400, *error);
                  return;
              }
              action(record, request, reply, context);
          }) {}

    std::string_view path;
    Accepts accepts;
    BodyUse body;

    // Runs the action once the body has been read.
    void act(const Request& request, Reply& reply, Context& context) const { act_(request, reply, context); }

private:
    std::function<void(const Request&, Reply&, Context&)> act_;
};
