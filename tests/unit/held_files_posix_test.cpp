// A small file read for a reply stays open for a moment: whatever happens to it
// after that read, the next read must answer exactly as a fresh open would.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/fsuid.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.hpp"
#include "platform/held_files_posix.hpp"
#include "platform/streamed_file.hpp"

namespace {

using namespace std::chrono_literals;

struct ScratchFolder {
    ScratchFolder() {
        char pattern[] = "/tmp/vantrel-held-XXXXXX";
        if (!mkdtemp(pattern)) ADD_FAILURE() << "mkdtemp";
        path = pattern;
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file is held only once the clock that stamps changes has moved past its last
// change: wait for that (a tick, a few milliseconds), so that the first read holds it.
void waitUntilHoldable(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    const auto limit = std::chrono::steady_clock::now() + 2s;
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        if (now.tv_sec > info.st_ctim.tv_sec || (now.tv_sec == info.st_ctim.tv_sec && now.tv_nsec > info.st_ctim.tv_nsec))
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the change clock never passed " << path << "'s stamp";
        std::this_thread::sleep_for(1ms);
    }
}

struct Answer {
    platform::Failure failure;
    std::string bytes;
    std::int64_t streamedSize = -1;
};

Answer readForReply(const std::string& path) {
    Answer answer;
    std::unique_ptr<platform::StreamedFile> streamed;
    answer.failure = platform::readForReply(path, 512, answer.bytes, streamed);
    if (streamed) answer.streamedSize = streamed->size();
    return answer;
}

// Whether this process still has `path`'s file open (its name then shows as deleted).
bool openHere(const std::string& path) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(entry.path(), error);
        if (!error && target.string().starts_with(path)) return true;
    }
    return false;
}

}  // namespace

TEST(HeldFiles, AfterAnyChangeTheNextReadAnswersAsAFreshOpen) {
    struct Case {
        const char* change;
        std::function<void(const std::string& folder, const std::string& file)> make;
        std::string bytes;          // expected, when it is read
        bool fails = false;         // expected to fail as a plain read of it fails
        std::int64_t streamed = -1;  // expected to be streamed, of this size
    };
    const Case cases[] = {
        {"rewritten in place, same size", [](auto&, auto& file) { writeFile(file, "after!"); }, "after!"},
        {"grown in place",
         [](auto&, auto& file) { std::ofstream(file, std::ios::app) << " and more"; },
         "before and more"},
        {"emptied", [](auto&, auto& file) { truncate(file.c_str(), 0); }, ""},
        {"replaced by a rename",
         [](auto& folder, auto& file) {
             writeFile(folder + "/other", "another file");
             rename((folder + "/other").c_str(), file.c_str());
         },
         "another file"},
        {"removed", [](auto&, auto& file) { unlink(file.c_str()); }, "", true},
        {"now a link to another file",
         [](auto& folder, auto& file) {
             writeFile(folder + "/target", "linked");
             unlink(file.c_str());
             symlink((folder + "/target").c_str(), file.c_str());
         },
         "linked"},
        {"now a folder",
         [](auto&, auto& file) {
             unlink(file.c_str());
             mkdir(file.c_str(), 0755);
         },
         "", true},
        {"grown past what is read whole",
         [](auto&, auto& file) { writeFile(file, std::string(300 * 1024, 'x')); },
         std::string(512, 'x'), false, 300 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        ScratchFolder scratch;
        const std::string file = scratch.path + "/held.txt";
        writeFile(file, "before");
        waitUntilHoldable(file);
        ASSERT_EQ(readForReply(file).bytes, "before");
        c.make(scratch.path, file);
        const Answer answer = readForReply(file);
        if (c.fails) {
            std::string plain;
            const auto plainFailure = platform::readWholeFile(file, plain);
            ASSERT_TRUE(plainFailure);
            EXPECT_EQ(answer.failure, plainFailure);
            continue;
        }
        EXPECT_FALSE(answer.failure) << *answer.failure;
        EXPECT_EQ(answer.bytes, c.bytes);
        EXPECT_EQ(answer.streamedSize, c.streamed);
    }
}

// Root reads anything, so the rights are tried as another account: on a thread of
// its own whose file rights are that account's (setfsuid changes only the caller's).
TEST(HeldFiles, RightsTakenAwayAfterAReadRefuseTheNext) {
    ScratchFolder scratch;
    chmod(scratch.path.c_str(), 0755);
    const std::string file = scratch.path + "/mine.txt";
    writeFile(file, "private soon");
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    waitUntilHoldable(file);
    Answer first, afterChmod;
    int chmodResult = -1;
    std::thread([&] {
        setfsgid(65534);
        setfsuid(65534);
        first = readForReply(file);
        chmodResult = chmod(file.c_str(), 0);
        afterChmod = readForReply(file);
    }).join();
    ASSERT_EQ(first.bytes, "private soon");
    ASSERT_EQ(chmodResult, 0);
    ASSERT_TRUE(afterChmod.failure) << "read after its rights were taken away: " << afterChmod.bytes;
    EXPECT_NE(afterChmod.failure->find("Permission denied"), std::string::npos) << *afterChmod.failure;
}

TEST(HeldFiles, ARemovedFileIsLetGoSoonEvenIfNeverReadAgain) {
    ScratchFolder scratch;
    const std::string file = scratch.path + "/gone.txt";
    writeFile(file, "soon removed");
    waitUntilHoldable(file);
    ASSERT_EQ(readForReply(file).bytes, "soon removed");
    ASSERT_TRUE(openHere(file)) << "the file was not held after its read";
    unlink(file.c_str());
    const auto limit = std::chrono::steady_clock::now() + platform::fileHoldTime + 2s;
    while (openHere(file)) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "still open well after its hold time";
        std::this_thread::sleep_for(20ms);
    }
}
