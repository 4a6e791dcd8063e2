#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/program.hpp"
#include "platform/spawn_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

constexpr std::size_t mostErrors = 64u << 10;

// An inheritable pipe: the child's end is `childEnd`, the agent's the other.
bool makePipe(OwnedHandle& agentEnd, OwnedHandle& childEnd, bool childReads) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 65536)) return false;
    agentEnd.reset(childReads ? writeEnd : readEnd);
    childEnd.reset(childReads ? readEnd : writeEnd);
    SetHandleInformation(agentEnd.get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Reads a pipe to its end, keeping up to `most` bytes; past them, `over` is set.
void readAll(HANDLE pipe, std::string& to, std::size_t most, std::atomic<bool>* over) {
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) || got == 0) return;
        if (to.size() + got > most) {
            to.append(buffer, most - std::min(most, to.size()));
            if (over) {
                *over = true;
                return;
            }
            continue;
        }
        to.append(buffer, got);
    }
}

}  // namespace

bool onSearchPath(const std::string& program) { return findOnSearchPath(toWide(program)).has_value(); }

ProgramRun runProgram(const ProgramRequest& request) {
    ProgramRun run;
    auto found = findOnSearchPath(toWide(request.program));
    if (!found) {
        run.notFound = true;
        return run;
    }
    OwnedHandle outRead, outWrite, errRead, errWrite, inWrite, inRead;
    if (!makePipe(outRead, outWrite, false) || !makePipe(errRead, errWrite, false) ||
        !makePipe(inWrite, inRead, true)) {
        run.failure = failureText("pipe", "", GetLastError());
        return run;
    }
    HANDLE inherited[3] = {inRead.get(), outWrite.get(), errWrite.get()};
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> listStorage(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listStorage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) {
        run.failure = failureText("fork/exec", request.program, GetLastError());
        return run;
    }
    struct ListCleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListCleanup() { DeleteProcThreadAttributeList(list); }
    } listCleanup{list};
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                              nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inRead.get();
    startup.StartupInfo.hStdOutput = outWrite.get();
    startup.StartupInfo.hStdError = errWrite.get();
    startup.lpAttributeList = list;
    std::wstring commandLine = commandLineArgument(*found);
    for (const std::string& arg : request.args) commandLine += L" " + commandLineArgument(toWide(arg));
    std::wstring environment = environmentForChildren();
    const std::wstring folder = toWide(request.folder);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(found->c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), folder.c_str(), &startup.StartupInfo, &process)) {
        run.failure = failureText("fork/exec", request.program, GetLastError());
        return run;
    }
    OwnedHandle child(process.hProcess);
    OwnedHandle thread(process.hThread);
    // Whatever it starts is in the job, so a run past its limit ends whole.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    if (job.valid() && !AssignProcessToJobObject(job.get(), child.get())) job.reset();
    ResumeThread(thread.get());
    inRead.reset();
    outWrite.reset();
    errWrite.reset();

    std::atomic<bool> over{false};
    std::thread errors([&] { readAll(errRead.get(), run.errors, mostErrors, nullptr); });
    std::thread input([&] {
        DWORD put = 0;
        for (std::size_t at = 0; at < request.input.size(); at += put)
            if (!WriteFile(inWrite.get(), request.input.data() + at,
                           static_cast<DWORD>(std::min<std::size_t>(request.input.size() - at, 1u << 20)), &put,
                           nullptr))
                break;
        inWrite.reset();
    });
    std::thread output([&] {
        readAll(outRead.get(), run.output, request.mostOutput, &over);
        if (over) {
            if (!job.valid() || !TerminateJobObject(job.get(), 1)) TerminateProcess(child.get(), 1);
        }
    });
    const DWORD waited = WaitForSingleObject(child.get(), static_cast<DWORD>(request.limit.count()));
    if (waited != WAIT_OBJECT_0) {
        if (!job.valid() || !TerminateJobObject(job.get(), 1)) TerminateProcess(child.get(), 1);
        WaitForSingleObject(child.get(), INFINITE);
        run.failure = "ended after " + std::to_string(request.limit.count() / 1000) + " s";
    }
    // A program it left running would hold the pipes open: the job ends it too.
    if (job.valid()) TerminateJobObject(job.get(), 1);
    output.join();
    errors.join();
    input.join();
    if (over) run.failure = "output larger than " + std::to_string(request.mostOutput) + " bytes";
    DWORD code = 0;
    if (!run.failure && GetExitCodeProcess(child.get(), &code)) run.exitCode = static_cast<int>(code);
    return run;
}

}  // namespace platform
