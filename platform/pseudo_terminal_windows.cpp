// The pseudo-console (Windows 10 1809 and later) needs the newer declarations.
#undef NTDDI_VERSION
#define NTDDI_VERSION 0x0A000006
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/pseudo_terminal.hpp"
#include "platform/spawn_windows.hpp"
#include "platform/wide_text_windows.hpp"

namespace platform {
namespace {

class WindowsTerminal : public PseudoTerminal {
public:
    WindowsTerminal(HPCON console, HANDLE input, HANDLE output, HANDLE process, HANDLE job)
        : console_(console), input_(input), output_(output), process_(process), job_(job) {}
    ~WindowsTerminal() override { end(); }

    long read(char* into, std::size_t size, int timeoutMs) override {
        if (!output_.valid()) return -1;
        // Anonymous pipes have no waiting read with a time limit: look, then nap.
        for (int waited = 0;; waited += 10) {
            DWORD ready = 0;
            if (!PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &ready, nullptr)) return -1;
            if (ready > 0) {
                DWORD got = 0;
                if (!ReadFile(output_.get(), into, static_cast<DWORD>(std::min<std::size_t>(size, ready)), &got, nullptr))
                    return -1;
                return static_cast<long>(got);
            }
            // The shell ended and the console has nothing more to say.
            if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0 && waited >= 100) return -1;
            if (waited >= timeoutMs) return 0;
            Sleep(10);
        }
    }

    bool write(std::string_view bytes) override {
        while (!bytes.empty()) {
            DWORD put = 0;
            if (!WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20)),
                           &put, nullptr))
                return false;
            bytes.remove_prefix(put);
        }
        return true;
    }

    void resize(int columns, int rows) override {
        if (console_) ResizePseudoConsole(console_, COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)});
    }

    std::string end() override {
        if (console_) {
            ClosePseudoConsole(console_);
            console_ = nullptr;
        }
        if (process_.valid()) {
            if (WaitForSingleObject(process_.get(), 200) != WAIT_OBJECT_0) {
                if (!job_.valid() || !TerminateJobObject(job_.get(), 1)) TerminateProcess(process_.get(), 1);
                WaitForSingleObject(process_.get(), 2000);
            }
            DWORD code = 0;
            GetExitCodeProcess(process_.get(), &code);
            exit_ = "exit status " + std::to_string(code);
            process_.reset();
        }
        input_.reset();
        output_.reset();
        job_.reset();
        return exit_;
    }

private:
    HPCON console_;
    OwnedHandle input_;
    OwnedHandle output_;
    OwnedHandle process_;
    OwnedHandle job_;
    std::string exit_;
};

}  // namespace

std::unique_ptr<PseudoTerminal> startPseudoTerminal(const std::string& folder, int columns, int rows,
                                                    std::string& failure) {
    auto shell = findOnSearchPath(L"cmd");
    if (!shell) {
        failure = "cmd was not found on PATH";
        return nullptr;
    }
    HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr;
    if (!CreatePipe(&inRead, &inWrite, nullptr, 0) || !CreatePipe(&outRead, &outWrite, nullptr, 0)) {
        failure = failureText("pipe", "", GetLastError());
        return nullptr;
    }
    OwnedHandle consoleIn(inRead), agentIn(inWrite), agentOut(outRead), consoleOut(outWrite);
    HPCON console = nullptr;
    HRESULT made = CreatePseudoConsole(COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, consoleIn.get(),
                                       consoleOut.get(), 0, &console);
    if (FAILED(made)) {
        failure = "the pseudo-console could not be made (" + std::to_string(static_cast<long>(made)) + ")";
        return nullptr;
    }
    // The console holds its own ends now.
    consoleIn.reset();
    consoleOut.reset();
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<unsigned char> storage(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize) ||
        !UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr,
                                   nullptr)) {
        failure = failureText("fork/exec", "cmd", GetLastError());
        ClosePseudoConsole(console);
        return nullptr;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = list;
    std::wstring commandLine = commandLineArgument(*shell);
    std::wstring environment = environmentForChildren();
    const std::wstring wideFolder = toWide(folder);
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(shell->c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                  EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                  environment.data(), wideFolder.c_str(), &startup.StartupInfo, &process);
    DeleteProcThreadAttributeList(list);
    if (!started) {
        failure = failureText("fork/exec", "cmd", GetLastError());
        ClosePseudoConsole(console);
        return nullptr;
    }
    OwnedHandle thread(process.hThread);
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        // The job's last handle is the agent's: a killed agent's shells end with it.
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        if (!AssignProcessToJobObject(job, process.hProcess)) {
            CloseHandle(job);
            job = nullptr;
        }
    }
    ResumeThread(thread.get());
    return std::make_unique<WindowsTerminal>(console, agentIn.release(), agentOut.release(), process.hProcess, job);
}

}  // namespace platform
