#pragma once
// A shell on a pseudo-terminal of its own (a terminal panel's tab): what it prints
// is read as bytes, what the user types is written to it, and its size follows the
// panel. Ending it (or the agent going, which closes the terminal's controlling
// side) hangs up its whole session.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class PseudoTerminal {
public:
    virtual ~PseudoTerminal() = default;
    // Up to `size` bytes of output, waiting at most timeoutMs: the count, 0 when
    // nothing came in time, -1 once the terminal has ended (its output is closed).
    virtual long read(char* into, std::size_t size, int timeoutMs) = 0;
    virtual bool write(std::string_view bytes) = 0;
    virtual void resize(int columns, int rows) = 0;
    // Hangs up the session and waits for the shell; its exit text ("exit status 0").
    virtual std::string end() = 0;
};

// The user's shell (POSIX: $SHELL or /bin/sh; Windows: cmd on a pseudo-console) in
// `folder`, or the failure's text.
std::unique_ptr<PseudoTerminal> startPseudoTerminal(const std::string& folder, int columns, int rows,
                                                    std::string& failure);

}  // namespace platform
