#include "http/console.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/environment.hpp"

namespace {
std::mutex consoleMutex;

// Gives exactly the asked number of digits, highest first, leading zeros kept: 0x07 with two
// digits shifts by 4, then by 0, and appends "07".
void appendHex(std::string& out, unsigned value, int digits) {
    static const char hex[] = "0123456789abcdef";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}
}  // namespace

std::string consoleText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t' || (byte >= 0x20 && byte != 0x7F && byte != 0xC2)) {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        // C1 controls (U+0080 to U+009F, C2 80 to C2 9F in UTF-8): some terminals obey them too.
        if (byte == 0xC2) {
            const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
            if (next < 0x80 || next > 0x9F) {
                out.push_back(static_cast<char>(byte));
                continue;
            }
            out += "\\u00";
            appendHex(out, next, 2);
            ++i;
            continue;
        }
        switch (byte) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case 0x1B: out += "\\e"; break;
            default:
                out += "\\x";
                appendHex(out, byte, 2);
        }
    }
    return out;
}

void printLine(std::string_view text) {
    // The line's own end is kept; any other line break is text (a path's, a command's).
    const bool ended = text.ends_with('\n');
    if (ended) text.remove_suffix(1);
    std::string shown = consoleText(text);
    if (ended) shown += '\n';
    std::lock_guard lock(consoleMutex);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fflush(stdout);
}

void logLine(std::string_view message) {
    std::string line = platform::localTimeStamp();
    line += ' ';
    line += consoleText(message);
    line += '\n';
    std::lock_guard lock(consoleMutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string caughtText(std::string_view where, std::exception_ptr caught) {
    std::string line(where);
    line += ": ";
    try {
        // Rethrowing a null pointer is undefined, so it is tested first and control falls to the
        // next line.
        if (caught) std::rethrow_exception(caught);
        line += "nothing was thrown";
    } catch (const std::exception& error) {
        line += error.what();
    } catch (...) {
        line += "an exception of unknown type";
    }
    return line;
}

void logCaught(std::string_view where, std::exception_ptr caught) { logLine(caughtText(where, caught)); }
