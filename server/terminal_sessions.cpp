#include "server/terminal_sessions.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "http/json_writer.hpp"
#include "http/limits.hpp"
#include "platform/pseudo_terminal.hpp"
#include "platform/random.hpp"

using Clock = std::chrono::steady_clock;

class TerminalSession {
public:
    std::string id;
    std::unique_ptr<platform::PseudoTerminal> terminal;
    std::mutex mutex;
    std::string kept;
    std::shared_ptr<SocketPeer> peer;
    Clock::time_point detachedAt = Clock::now();
    bool ended = false;
    std::atomic<bool> stopping{false};
    std::thread reader;
};

namespace {

std::string exitMessage(const std::string& exit) {
    std::string text;
    JsonWriter json(text);
    json.beginObject();
    json.key("type");
    json.string("exit");
    json.key("exit");
    json.string(exit);
    json.endObject();
    return text;
}

void keep(TerminalSession& session, std::string_view bytes) {
    session.kept.append(bytes);
    const std::size_t keptMax = limits().terminalKeptMax;
    if (session.kept.size() > keptMax) session.kept.erase(0, session.kept.size() - keptMax);
}

// Reads the shell's output until it ends or is told to stop; the terminal is ended
// here, on its own thread, so nothing else ever uses its descriptor after.
void readOutput(TerminalSession* session) {
    char buffer[65536];
    while (!session->stopping) {
        long got = session->terminal->read(buffer, sizeof buffer, 200);
        if (got < 0) break;
        if (got == 0) continue;
        std::lock_guard lock(session->mutex);
        std::string_view bytes(buffer, static_cast<std::size_t>(got));
        keep(*session, bytes);
        if (session->peer) session->peer->sendBinary(std::string(bytes));
    }
    std::lock_guard lock(session->mutex);
    const std::string exit = session->terminal->end();
    session->ended = true;
    if (session->peer) {
        session->peer->sendText(exitMessage(exit));
        session->peer->close();
    }
}

class Registry {
public:
    ~Registry() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        if (reaper_.joinable()) reaper_.join();
        for (auto& [id, session] : sessions_) stop(session);
    }

    std::shared_ptr<TerminalSession> open(const std::string& folder, int columns, int rows,
                                          const std::shared_ptr<SocketPeer>& peer, std::string& failure) {
        std::lock_guard lock(mutex_);
        if (!reaper_.joinable()) reaper_ = std::thread([this] { reap(); });
        std::size_t live = 0;
        for (auto& [id, session] : sessions_) live += session->ended ? 0 : 1;
        if (live >= limits().terminalsMax) {
            failure = "at most " + std::to_string(limits().terminalsMax.value) + " terminals at once";
            return nullptr;
        }
        auto terminal = platform::startPseudoTerminal(folder, columns, rows, failure);
        if (!terminal) return nullptr;
        auto session = std::make_shared<TerminalSession>();
        session->id = platform::randomHex(16);
        session->terminal = std::move(terminal);
        session->peer = peer;
        session->reader = std::thread(readOutput, session.get());
        sessions_[session->id] = session;
        return session;
    }

    std::shared_ptr<TerminalSession> attach(const std::string& id, const std::shared_ptr<SocketPeer>& peer) {
        std::shared_ptr<TerminalSession> session;
        {
            std::lock_guard lock(mutex_);
            auto found = sessions_.find(id);
            if (found == sessions_.end()) return nullptr;
            session = found->second;
        }
        std::lock_guard lock(session->mutex);
        if (session->ended) return nullptr;
        if (session->peer && session->peer != peer) session->peer->close();
        session->peer = peer;
        // What it printed meanwhile, before anything new (the reader waits for this lock).
        if (!session->kept.empty()) peer->sendBinary(session->kept);
        return session;
    }

    void detach(const std::shared_ptr<TerminalSession>& session, const std::shared_ptr<SocketPeer>& peer) {
        std::lock_guard lock(session->mutex);
        if (session->peer != peer) return;
        session->peer = nullptr;
        session->detachedAt = Clock::now();
    }

private:
    static void stop(const std::shared_ptr<TerminalSession>& session) {
        session->stopping = true;
        if (session->reader.joinable()) session->reader.join();
    }

    // Ends the shells no page has shown for the keep time, and forgets ended ones.
    void reap() {
        std::unique_lock lock(mutex_);
        while (!closing_) {
            wake_.wait_for(lock, std::chrono::milliseconds(500));
            const auto now = Clock::now();
            std::vector<std::shared_ptr<TerminalSession>> done;
            for (auto it = sessions_.begin(); it != sessions_.end();) {
                bool drop;
                {
                    std::lock_guard sessionLock(it->second->mutex);
                    drop = !it->second->peer && (it->second->ended || now - it->second->detachedAt > std::chrono::milliseconds(limits().terminalKeepMs.value));
                }
                if (drop) {
                    done.push_back(it->second);
                    it = sessions_.erase(it);
                } else {
                    ++it;
                }
            }
            lock.unlock();
            for (auto& session : done) stop(session);
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
    std::map<std::string, std::shared_ptr<TerminalSession>> sessions_;
    std::thread reaper_;
};

Registry& registry() {
    static Registry kept;
    return kept;
}

}  // namespace

namespace terminals {

int heldSize(std::int64_t asked) {
    return static_cast<int>(std::clamp<std::int64_t>(asked, 2, static_cast<std::int64_t>(limits().terminalSizeMax.value)));
}

std::shared_ptr<TerminalSession> open(const std::string& folder, int columns, int rows,
                                      const std::shared_ptr<SocketPeer>& peer, std::string& failure) {
    return registry().open(folder, columns, rows, peer, failure);
}

std::shared_ptr<TerminalSession> attach(const std::string& id, const std::shared_ptr<SocketPeer>& peer) {
    return registry().attach(id, peer);
}

void detach(const std::shared_ptr<TerminalSession>& session, const std::shared_ptr<SocketPeer>& peer) {
    registry().detach(session, peer);
}

void write(const std::shared_ptr<TerminalSession>& session, std::string_view bytes) {
    std::lock_guard lock(session->mutex);
    if (!session->ended) session->terminal->write(bytes);
}

void resize(const std::shared_ptr<TerminalSession>& session, int columns, int rows) {
    std::lock_guard lock(session->mutex);
    if (!session->ended) session->terminal->resize(columns, rows);
}

const std::string& idOf(const std::shared_ptr<TerminalSession>& session) { return session->id; }

}  // namespace terminals
