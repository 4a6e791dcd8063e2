#include "platform/process.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/spawn_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long output is still collected after the interpreter has ended: a program it
// left in the background may hold the pipe open for its whole life.
constexpr auto drainAfterExit = std::chrono::milliseconds(150);
constexpr DWORD longestIdleWaitMs = 20;

std::string describeExitCode(DWORD code) {
    if (code < 65536) return "exit status " + std::to_string(code);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(code));
    return std::string("exit status 0x") + hex;
}

void killWithJob(HANDLE job, bool on) {
    if (!job) return;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = on ? JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE : 0;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// The interpreter, its output pipe and its job, ready to run.
struct Started {
    OwnedHandle process;
    OwnedHandle job;  // every program the interpreter starts, so all can be ended together
    OwnedHandle output;
};

std::optional<std::string> startInterpreter(const std::string& folder, const std::string& scriptName,
                                            Started& started) {
    const std::wstring wideFolder = toWide(folder);
    // Checked first so a missing folder is reported as such, not as a failure of cmd.
    DWORD attributes = folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(wideFolder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return failureText("chdir", folder, folder.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failureText("chdir", folder, ERROR_DIRECTORY);

    auto interpreter = findOnSearchPath(L"cmd");
    if (!interpreter) return std::string("exec: \"cmd\": executable file not found in %PATH%");
    const std::string interpreterText = toUtf8(*interpreter);

    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 65536)) return failureText("pipe", "", GetLastError());
    started.output.reset(readEnd);
    OwnedHandle childOutput(writeEnd);
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle noInput(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                    OPEN_EXISTING, 0, nullptr));
    if (!noInput.valid()) return failureText("open", "NUL", GetLastError());
    SetHandleInformation(childOutput.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

    // The child inherits these two handles and nothing else of the agent: never the
    // listening socket, never another run's pipe.
    HANDLE inherited[2] = {noInput.get(), childOutput.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listStorage(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        return failureText("fork/exec", interpreterText, GetLastError());
    struct ListCleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListCleanup() { DeleteProcThreadAttributeList(list); }
    } listCleanup{list};
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                   nullptr))
        return failureText("fork/exec", interpreterText, GetLastError());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = noInput.get();
    startup.StartupInfo.hStdOutput = childOutput.get();
    startup.StartupInfo.hStdError = childOutput.get();
    startup.lpAttributeList = list;
    std::wstring commandLine = L"cmd /C " + commandLineArgument(toWide(scriptName));
    PROCESS_INFORMATION process{};
    std::wstring environment = environmentForChildren();
    // Suspended until it is in the job, so nothing it starts can slip out.
    if (!CreateProcessW(interpreter->c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        wideFolder.c_str(), &startup.StartupInfo, &process)) {
        DWORD error = GetLastError();
        if (error == ERROR_DIRECTORY) return failureText("chdir", folder, error);
        return failureText("fork/exec", interpreterText, error);
    }
    started.process.reset(process.hProcess);
    OwnedHandle thread(process.hThread);
    started.job.reset(CreateJobObjectW(nullptr, nullptr));
    // The job ends with its last handle, which only the agent holds: a killed agent's
    // commands end with it (a run that ends as it should lifts this first, see RunGuard).
    killWithJob(started.job.get(), true);
    // Without a job (not allowed where the agent itself runs) only cmd can be ended.
    if (started.job.valid() && !AssignProcessToJobObject(started.job.get(), process.hProcess)) started.job.reset();
    ResumeThread(thread.get());
    return std::nullopt;
}

// Ends every program of the run (the job's, or cmd alone without a job).
void endTree(const Started& started) {
    if (!started.job.valid() || !TerminateJobObject(started.job.get(), 1)) TerminateProcess(started.process.get(), 1);
}

// The run's time limit on a thread of its own, so it holds even while the caller is
// held up writing the output; and whatever ends the run (an exception from the
// output's taker too), its programs end and are waited for.
class RunGuard {
public:
    explicit RunGuard(const Started& started) : started_(started) {}
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    ~RunGuard() {
        if (timer_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            wake_.notify_all();
            timer_.join();
        }
        if (WaitForSingleObject(started_.process.get(), 0) != WAIT_OBJECT_0) {
            endTree(started_);
            WaitForSingleObject(started_.process.get(), INFINITE);
        }
        // cmd has ended: what it left running on purpose outlives the run, as on other systems.
        if (started_.job.valid()) killWithJob(started_.job.get(), false);
    }
    void limitTo(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        timer_ = std::thread([this, deadline] {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) return;
            if (WaitForSingleObject(started_.process.get(), 0) == WAIT_OBJECT_0) return;
            endTree(started_);
            timedOut_ = true;
        });
    }
    bool timedOut() {
        std::lock_guard lock(mutex_);
        return timedOut_;
    }

private:
    const Started& started_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread timer_;
    bool stopping_ = false;
    bool timedOut_ = false;
};

}  // namespace

std::string_view scriptExtension() { return ".bat"; }

std::string_view scriptPrologue() { return "@echo off\r\n"; }

ScriptRun runScript(const std::string& folder, const std::string& scriptName,
                    const std::function<bool()>& cancelled, const OutputSink& sink,
                    std::chrono::milliseconds limit) {
    ScriptRun run;
    Started started;
    if (auto failure = startInterpreter(folder, scriptName, started)) {
        run.failure = failure;
        return run;
    }
    RunGuard guard(started);
    if (limit.count() > 0) guard.limitTo(limit);
    const HANDLE process = started.process.get();
    const HANDLE output = started.output.get();

    bool pipeOpen = true;
    bool exited = false;
    Clock::time_point stopReading{};
    DWORD idleWaitMs = 1;
    std::vector<char> buffer(65536);
    for (;;) {
        bool gotData = false;
        if (pipeOpen) {
            // Anonymous pipes cannot be waited on; peeking tells what can be read without blocking.
            DWORD available = 0;
            if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr)) {
                pipeOpen = false;  // every writer has closed it and all is read
            } else if (available > 0) {
                DWORD got = 0;
                DWORD wanted = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
                if (!ReadFile(output, buffer.data(), wanted, &got, nullptr)) {
                    // The error is only the read's own when the read has failed.
                    if (GetLastError() == ERROR_BROKEN_PIPE) pipeOpen = false;
                } else if (got > 0) {
                    if (sink) sink(std::string_view(buffer.data(), got));
                    else run.output.append(buffer.data(), got);
                    gotData = true;
                }
            }
        }
        if (!exited && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
            exited = true;
            stopReading = Clock::now() + drainAfterExit;
        }
        if (exited && (!pipeOpen || Clock::now() >= stopReading)) break;
        if (cancelled && cancelled()) {
            endTree(started);
            WaitForSingleObject(process, INFINITE);
            run.cancelled = true;
            return run;
        }
        if (gotData) {
            idleWaitMs = 1;
            continue;
        }
        // Nothing to read: wait for the interpreter a little, a little longer each time.
        if (!exited) WaitForSingleObject(process, idleWaitMs);
        else Sleep(idleWaitMs);
        idleWaitMs = std::min(idleWaitMs * 2, longestIdleWaitMs);
    }
    run.timedOut = guard.timedOut();
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) run.failure = failureText("wait", "cmd", GetLastError());
    else if (code != 0) run.failure = describeExitCode(code);
    return run;
}

}  // namespace platform
