#pragma once
// One entry of a route table: a path, what the route accepts, and its action.
// The table applies what a route accepts to the request head, before any body is
// read; the action only acts. A route cannot be declared without `Accepts`.
// `Context` is what the program's actions are given besides the request.
#include <functional>
#include <memory>
#include <string_view>

#include "http/body_sink.hpp"
#include "http/http_types.hpp"
#include "http/limits.hpp"
#include "http/routes.hpp"

// Who may call the route.
enum class Callers {
    // The studio's own pages only: other sites, other localhost ports, navigations
    // and frames are refused; cross-origin headers are set; the reply is never a document.
    Studio,
    // The studio's pages, or a request that carries no Origin and does not say it
    // comes from another site (a program, a visit typed in the address bar).
    StudioOrNoPage,
    // Any page may read it (a public document): cross-origin headers, no sender check.
    AnyPage,
};

enum class Methods {
    Any,       // OPTIONS is treated like GET (unless the table answers preflights)
    ReadOnly,  // GET or HEAD, anything else 405
    PostOnly,  // exactly "POST", anything else 405
};

// Whether the program's token (when it has one) must come with the request.
enum class Token {
    Required,
    NotNeeded,
};

// How the request body reaches the action.
enum class BodyUse {
    Ignored,   // at most a few bytes read and dropped, so the connection stays in step
    Record,    // read whole, then decoded into the action's record (400 when it does not decode)
    Streamed,  // handed to the action's sink as it arrives (400 when it does not decode)
};

// Where the action runs.
enum class Work {
    // On the blocking pool: it may read files, run a command, wait for another server.
    MayBlock,
    // On the connection's own event loop: it only looks at memory (a small key file at
    // most), so it never waits in the pool's queue behind long commands or prompts.
    Quick,
    // First on the event loop with Request::mayBlock false, then on the pool if the
    // handler says it would have to wait (a read that is not in the system's cache).
    TriesFirst,
};

// Whether a request may say which run and step it belongs to (http/step_mark.hpp):
// only routes whose changes the checkpoint journal records take the mark; any other
// route, and a malformed mark, is refused.
enum class StepMarks {
    Refused,
    Taken,
};

class Accepts {
public:
    constexpr Accepts(Callers callers, Methods methods, Token token, Work work = Work::MayBlock,
                      StepMarks marks = StepMarks::Refused)
        : callers(callers), methods(methods), token(token), work(work), marks(marks) {}
    // The same, taking a body of at most the limit this names (below the program's own).
    constexpr Accepts withBodyMax(const Limit Limits::* limit) const {
        Accepts narrowed = *this;
        narrowed.bodyMax = limit;
        return narrowed;
    }
    Callers callers;
    Methods methods;
    Token token;
    Work work;
    StepMarks marks;
    const Limit Limits::* bodyMax = nullptr;  // nothing: the program's own body limit
};

template <class Context>
class Route {
public:
    using PlainAction = void (*)(const Request&, Reply&, Context&);
    // Makes the sink an admitted request's body goes to.
    using SinkAction = std::unique_ptr<BodySink> (*)(const Request&, Context&);
    // Makes the handler of an upgraded request's WebSocket (web_socket.hpp).
    using SocketAction = std::shared_ptr<SocketHandler> (*)(const Request&, const std::shared_ptr<SocketPeer>&, Context&);

    // A route whose body, if any, is not used.
    Route(std::string_view path, Accepts accepts, PlainAction action)
        : path(path), accepts(accepts), body(BodyUse::Ignored), act_([action](const Request& request, Reply& reply,
                                                                             Context& context, Refusal) {
              action(request, reply, context);
          }) {}

    // A route whose body is decoded into Record (the record's own decodeBody says how).
    template <class Record>
    Route(std::string_view path, Accepts accepts, void (*action)(const Record&, const Request&, Reply&, Context&))
        : path(path),
          accepts(accepts),
          body(BodyUse::Record),
          act_([action](const Request& request, Reply& reply, Context& context, Refusal refuse) {
              Record record;
              if (auto error = decodeBody(request.body(), record)) {
                  refuse(reply, 400, *error);
                  return;
              }
              action(record, request, reply, context);
          }) {}

    // A route whose body goes to a sink as it arrives.
    Route(std::string_view path, Accepts accepts, SinkAction openSink)
        : path(path), accepts(accepts), body(BodyUse::Streamed), openSink_(openSink) {}

    // A route that upgrades to a WebSocket; its body, if any, is not used.
    Route(std::string_view path, Accepts accepts, SocketAction openSocket)
        : path(path), accepts(accepts), body(BodyUse::Ignored), openSocket_(openSocket) {}

    std::string_view path;
    Accepts accepts;
    BodyUse body;

    bool upgrades() const { return openSocket_ != nullptr; }

    std::shared_ptr<SocketHandler> openSocket(const Request& request, const std::shared_ptr<SocketPeer>& peer,
                                              Context& context) const {
        return openSocket_ ? openSocket_(request, peer, context) : nullptr;
    }

    // The sink for an admitted request's body; none unless the body is streamed.
    std::unique_ptr<BodySink> openSink(const Request& request, Context& context) const {
        return openSink_ ? openSink_(request, context) : nullptr;
    }

    // Runs the action once the body has been read: into `sink` when it was streamed
    // there, otherwise it is in the request.
    void act(const Request& request, Reply& reply, Context& context, BodySink* sink, Refusal refuse) const {
        if (body != BodyUse::Streamed) {
            act_(request, reply, context, refuse);
            return;
        }
        if (auto error = sink->decodeError()) {
            refuse(reply, 400, *error);
            return;
        }
        sink->act(reply);
    }

private:
    std::function<void(const Request&, Reply&, Context&, Refusal)> act_;
    SinkAction openSink_ = nullptr;
    SocketAction openSocket_ = nullptr;
};
