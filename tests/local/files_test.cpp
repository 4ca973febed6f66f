// Files on this machine: asset reads (local and over HTTP), atomic writes,
// the private data folder.
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "hosts/local/local_files.hpp"
#include "hosts/local/local_log.hpp"
#include "http_server.hpp"
#include "support.hpp"

namespace {

using hosts::local::FileOps;
using hosts::local::FilesSettings;
using hosts::local::LocalFiles;
using local_test::HttpServer;
using local_test::ScratchDir;
using platform::ReadOutcome;
using testing::HasSubstr;

// Stands in for the runtime: resumes a sequence when its read completes and
// notes on which thread that happened.
struct Driver final : platform::SequenceDriver {
    // Does nothing, so a sequence that waited for time would stay suspended. The sequences in
    // these tests wait for a read and for nothing else.
    void resume_after(std::coroutine_handle<>, double) override {}
    void resume_now(std::coroutine_handle<> h) override {
        // Noted before the resume, because h.resume() runs the sequence on at once, possibly to
        // its end.
        resumed_on = std::this_thread::get_id();
        ++resumes;
        h.resume();
    }
    // A default id belongs to no thread, so it cannot equal the test's own id unless resume_now
    // has run.
    std::thread::id resumed_on;
    int resumes = 0;
};

// How long a worker or the test server may take. Generous: the machine may
// be busy; every wait ends as soon as what it waits for has happened.
constexpr std::chrono::seconds kPatience{30};

// Both parameters are references kept in the coroutine's frame, so the read and the flag must
// outlive the sequence. The flag is set after the co_await, which makes it stay false when a read
// is released before it completes.
platform::TimedSequence await_read(platform::AssetRead& read, bool& finished) {
    co_await read;
    finished = true;
}

// Sets up a LocalFiles over a scratch folder, with the test's own thread in the part of the UI
// thread: workers post completions to queue_, and nothing runs until the test drains it. Tests
// alter system calls through files().ops(), or replace files_ with a new make() when they need
// other settings.
class FilesTest : public testing::Test {
protected:
    // Done in the body and not in an initialiser, at a point where the folder, queue and log that
    // make() uses have been constructed.
    FilesTest() { files_ = make(); }

    std::unique_ptr<LocalFiles> make(FilesSettings settings = {}) {
        // Fills in just the folders left empty, so a test can set a timeout or a size limit and
        // still stay inside the scratch folder.
        if (settings.assets_dir.empty()) settings.assets_dir = dir_ / "assets";
        if (settings.data_dir.empty()) settings.data_dir = dir_ / "home" / ".local" / "share" / "app";
        // The assets folder is made here but the data folder is not: the test of the private data
        // folder counts on its absence.
        std::filesystem::create_directories(settings.assets_dir);
        return std::make_unique<LocalFiles>(std::move(settings), queue_, log_);
    }
    LocalFiles& files() { return *files_; }

    // Waits for the read's worker, then runs the UI frame that its
    // completion was posted to.
    void complete(platform::AssetRead& read) {
        // The order matters: the completion is posted by the worker, so draining before the worker
        // is done could find an empty queue. An ASSERT that fails here leaves this helper alone,
        // and the calling test goes on.
        ASSERT_TRUE(files_->wait_idle(kPatience)) << "the read's worker never finished";
        queue_.drain();
        ASSERT_TRUE(read.done()) << "the worker finished, but its completion never reached the UI thread";
    }

    // data/1Pack.mcpack, as an earlier install left it: what a failed write
    // over it must leave alone.
    std::filesystem::path previous_copy() {
        // A folder of its own, holding nothing but this file, so that the check below can compare
        // the whole listing.
        const auto path = dir_ / "data" / "1Pack.mcpack";
        local_test::put_file(path, "the previous copy");
        return path;
    }
    void previous_copy_is_all_there_is(const std::filesystem::path& path) {
        EXPECT_EQ(local_test::file_text(path), "the previous copy");
        EXPECT_EQ(local_test::tree(path.parent_path()), std::vector<std::string>{"1Pack.mcpack"})
            << "a temporary file was left beside it";
    }

    // Starts a sequence that waits for `read`.
    platform::TimedSequence waiting_on(platform::AssetRead& read, bool& finished) {
        // The sequence is created suspended. Its driver has to be set before the first resume,
        // since that resume runs it up to the co_await, from where the driver is what continues
        // it.
        auto sequence = await_read(read, finished);
        sequence.handle().promise().driver = &driver_;
        sequence.handle().resume();
        return sequence;
    }

    // Members are destroyed in reverse order, so files_ goes first and joins its workers while the
    // queue, the log and the folder they use still exist. Keep it last.
    ScratchDir dir_;
    runtime::UiQueue queue_;
    hosts::local::LocalLog log_{nullptr};
    Driver driver_;
    std::unique_ptr<LocalFiles> files_;
};

TEST_F(FilesTest, ReadsAPackedAssetOnAWorkerAndCompletesOnTheUiThread) {
    // 3 MiB in a pattern that differs from one 4096-byte block to the next: byte 0 is 0, and byte
    // 4096 is 4096 * 7 + 1, which is 1 modulo 256. A block that is repeated or swapped with its
    // neighbour therefore shows.
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    local_test::put_file(dir_ / "assets" / "pack.mcpack", content);

    auto read = files().read(files().join(files().packed_assets_path(), "pack.mcpack"));
    bool finished = false;
    auto sequence = waiting_on(read, finished);
    ASSERT_TRUE(files().wait_idle(kPatience));
    // The worker is done, but nothing is seen before the UI thread's queue runs.
    EXPECT_FALSE(read.done());
    EXPECT_FALSE(finished);

    queue_.drain();
    ASSERT_TRUE(finished);
    // The queue was drained on this thread, so the sequence must have been resumed here and not on
    // the worker.
    EXPECT_EQ(driver_.resumed_on, std::this_thread::get_id());
    EXPECT_EQ(read.outcome(), ReadOutcome::Success);
    EXPECT_EQ(read.error(), "");
    EXPECT_EQ(std::string(read.bytes().begin(), read.bytes().end()), content);
}

TEST_F(FilesTest, ARelativePathIsReadBelowThePackedAssets) {
    local_test::put_file(dir_ / "assets" / "ads" / "x.json", "{}");
    auto read = files().read("ads/x.json");
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::Success);
    EXPECT_EQ(read.bytes().size(), 2U);
}

TEST_F(FilesTest, AnEmptyFileReadsAsNoBytes) {
    local_test::put_file(dir_ / "assets" / "empty.bin", "");
    auto read = files().read((dir_ / "assets" / "empty.bin").string());
    complete(read);
    // Emptiness alone says nothing, as a failed read has no bytes either. The outcome is what
    // tells the two apart.
    EXPECT_EQ(read.outcome(), ReadOutcome::Success);
    EXPECT_TRUE(read.bytes().empty());
}

// One way for a read to go wrong: arrange() changes either the file on disk or a system call, and
// reason is the system's error text that the message must contain.
struct ReadFailure {
    const char* name;
    std::function<void(const std::filesystem::path& path, FileOps& ops)> arrange;
    const char* reason;
};

class FilesReadFailureTest : public FilesTest, public testing::WithParamInterface<ReadFailure> {};

TEST_P(FilesReadFailureTest, IsAConnectionErrorNamingThePathAndTheReason) {
    // Small enough to be read whole on the worker; larger files are checked
    // there and read as they are copied (see the copies below).
    const auto path = dir_ / "assets" / "3Pack.mcpack";
    local_test::put_file(path, std::string(768 << 10, 'x'));
    // Runs after the file is written and before the read is made, because a read keeps the ops it
    // was made with.
    GetParam().arrange(path, files().ops());
    auto read = files().read(path.string());
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::ConnectionError);
    EXPECT_TRUE(read.failed());
    EXPECT_THAT(read.error(), HasSubstr(path.string()));
    EXPECT_THAT(read.error(), HasSubstr(GetParam().reason));
    EXPECT_TRUE(read.bytes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesReadFailureTest,
    testing::Values(
        ReadFailure{"Missing", [](const auto& path, FileOps&) { std::filesystem::remove(path); },
                    "No such file or directory"},
        ReadFailure{"Folder",
                    [](const auto& path, FileOps&) {
                        // Puts a folder under the same name, so the path exists and the failure
                        // must come from what it is, with a different reason than for a missing
                        // file.
                        std::filesystem::remove(path);
                        std::filesystem::create_directory(path);
                    },
                    "Is a directory"},
        // Running as root, a chmod would not stop the read: the system call is made to refuse.
        ReadFailure{"PermissionDenied",
                    [](const auto&, FileOps& ops) {
                        // Behaves as the system call does on failure: errno is set and -1
                        // returned. The reason in the message is built from errno, so leaving it
                        // unset would yield some other text.
                        ops.open = [](const char*, int, mode_t) {
                            errno = EACCES;
                            return -1;
                        };
                    },
                    "Permission denied"},
        ReadFailure{"FailsHalfWay",
                    [](const auto&, FileOps& ops) {
                        // Held by a shared_ptr because a std::function can be copied: all copies
                        // then count together, and "the second call" means the same for each of
                        // them.
                        auto calls = std::make_shared<int>(0);
                        ops.read = [calls](int fd, void* data, std::size_t size) -> ssize_t {
                            // The first call delivers real bytes before the second fails. What had
                            // arrived by then must be dropped, as the test expects bytes() to be
                            // empty.
                            if (++*calls > 1) {
                                errno = EIO;
                                return -1;
                            }
                            return ::read(fd, data, size);
                        };
                    },
                    "Input/output error"}),
    local_test::CaseName{});

TEST_F(FilesTest, AReleasedReadNeverCompletesAndItsWorkerStops) {
    const auto path = dir_ / "assets" / "big.bin";
    local_test::put_file(path, std::string(768 << 10, 'b'));
    // The first chunk waits until the read has been released.
    struct Gate {
        // Guards both fields below. The one condition variable serves both directions: the worker
        // announces a chunk, the test announces the release.
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int chunks = 0;
    };
    // Shared between the test and the function put into the ops, so the gate lives as long as a
    // copy of that function does.
    auto gate = std::make_shared<Gate>();
    files().ops().read = [gate](int fd, void* data, std::size_t size) -> ssize_t {
        std::unique_lock lock(gate->mutex);
        // Counted and announced before waiting, so the test learns that the worker is inside a
        // read while that read is still held up.
        ++gate->chunks;
        gate->changed.notify_all();
        gate->changed.wait(lock, [&] { return gate->released; });
        return ::read(fd, data, size);
    };

    auto read = files().read(path.string());
    bool finished = false;
    auto sequence = waiting_on(read, finished);
    {
        std::unique_lock lock(gate->mutex);
        // Without this wait the release could come before the worker had begun, and the test would
        // not show that a read already under way stops.
        gate->changed.wait(lock, [&] { return gate->chunks > 0; });
    }
    read.release();
    {
        std::lock_guard lock(gate->mutex);
        gate->released = true;
    }
    // The flag was changed under the mutex and the worker checks it under the same mutex, so the
    // wake-up cannot be missed even though it is sent after unlocking.
    gate->changed.notify_all();
    ASSERT_TRUE(files().wait_idle(kPatience));
    queue_.drain();
    EXPECT_FALSE(finished);
    EXPECT_EQ(driver_.resumes, 0);
    // Read without the lock, which is fine once wait_idle has reported that the worker is done.
    // One chunk means that the worker noticed the release before asking for the next.
    EXPECT_EQ(gate->chunks, 1) << "the worker went on reading after the release";
    EXPECT_EQ(files().running_reads(), 0);
}

TEST_F(FilesTest, DestroyingTheFilesCancelsRunningReads) {
    // The handler refers to the server inside its own initialiser. That works because it runs on a
    // connection, and none is made until the read further down.
    HttpServer server([&](int fd, const std::string&) {
        // Announces 1,000,000 bytes but sends the 7 of "partial", so the transfer stays open until
        // the client gives up.
        HttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial");
        server.wait_for_hangup(fd);
    });
    auto read = files().read(server.url("/slow.bin"));
    bool finished = false;
    auto sequence = waiting_on(read, finished);
    files_.reset();  // joins the worker: returns only because the transfer was cancelled
    // Runs whatever the worker may have posted before it was joined. Even then the sequence must
    // not be resumed.
    queue_.drain();
    EXPECT_FALSE(finished);
}

TEST_F(FilesTest, AReleasedDownloadIsCancelled) {
    // Carries the handler's result from the server's thread to the test. It is declared before the
    // server, so it outlives the handler, and it can be set once only, so the download may connect
    // just once.
    std::promise<bool> hung_up;
    HttpServer server([&](int fd, const std::string&) {
        HttpServer::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\npartial");
        hung_up.set_value(server.wait_for_hangup(fd));
    });
    auto hangup = hung_up.get_future();
    auto read = files().read(server.url("/slow.bin"));
    bool finished = false;
    auto sequence = waiting_on(read, finished);
    // The release has to hit a transfer in progress. Released earlier, the download might not
    // connect at all, and the promise would stay unset.
    ASSERT_TRUE(server.wait_for_connections(1, kPatience)) << "the download never reached the server";
    read.release();
    ASSERT_TRUE(files().wait_idle(kPatience)) << "the released download's worker never finished";
    queue_.drain();
    EXPECT_FALSE(finished);
    // Waits with a limit before get(), which would otherwise block for good if the connection were
    // left open.
    ASSERT_EQ(hangup.wait_for(kPatience), std::future_status::ready) << "the released transfer was never closed";
    EXPECT_TRUE(hangup.get()) << "the server stopped before the client hung up";
}

// --- HTTP ---------------------------------------------------------------

std::string response(const std::string& status, const std::string& body) {
    // The length is taken from the body, so "moved" is sent with Content-Length: 5 and the client
    // knows where the response ends.
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(FilesTest, ReadsAWebAddress) {
    // Declared before the server because the handler writes to it from the server's thread. It
    // does so before it sends the response, so the text is there once the read has completed.
    std::string requested;
    HttpServer server([&](int fd, const std::string& request) {
        requested = request;
        HttpServer::send_all(fd, response("200 OK", "GIF89a-bytes"));
    });
    auto read = files().read(server.url("/frog.gif"));
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::Success) << read.error();
    EXPECT_EQ(std::string(read.bytes().begin(), read.bytes().end()), "GIF89a-bytes");
    EXPECT_THAT(requested, testing::StartsWith("GET /frog.gif HTTP/1.1"));
}

TEST_F(FilesTest, FollowsARedirect) {
    HttpServer server([&](int fd, const std::string& request) {
        if (request.starts_with("GET /old")) {
            // The new location is a bare path, so the client has to resolve it against the address
            // it asked for. The empty body ends this response before the second request.
            HttpServer::send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n");
        } else {
            HttpServer::send_all(fd, response("200 OK", "moved"));
        }
    });
    auto read = files().read(server.url("/old"));
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::Success) << read.error();
    EXPECT_EQ(std::string(read.bytes().begin(), read.bytes().end()), "moved");
}

// One way for a download to go wrong, with the outcome and a piece of the message that are
// expected.
struct HttpFailure {
    const char* name;
    const char* status;  // nullptr: no server at all
    ReadOutcome outcome;
    const char* text;
};

class FilesHttpFailureTest : public FilesTest, public testing::WithParamInterface<HttpFailure> {};

TEST_P(FilesHttpFailureTest, NamesTheAddressAndTheReason) {
    const auto& c = GetParam();
    // Starts out empty so that the DeadServer case runs no server at all and keeps the dead
    // address set on the next line.
    std::unique_ptr<HttpServer> server;
    std::string url = HttpServer::dead_url();
    if (c.status != nullptr) {
        server = std::make_unique<HttpServer>(
            [&](int fd, const std::string&) { HttpServer::send_all(fd, response(c.status, "<html>error page</html>")); });
        url = server->url("/pack.mcpack");
    }
    auto read = files().read(url);
    complete(read);
    // A 404 or 500 is a complete exchange with a body, yet it must count as a ProtocolError.
    // ConnectionError is left for the case in which no answer came.
    EXPECT_EQ(read.outcome(), c.outcome);
    EXPECT_THAT(read.error(), HasSubstr(url));
    EXPECT_THAT(read.error(), HasSubstr(c.text));
}

INSTANTIATE_TEST_SUITE_P(Cases, FilesHttpFailureTest,
                         testing::Values(HttpFailure{"NotFound", "404 Not Found", ReadOutcome::ProtocolError,
                                                     "HTTP/1.1 404 Not Found"},
                                         HttpFailure{"ServerError", "500 Internal Server Error",
                                                     ReadOutcome::ProtocolError, "HTTP/1.1 500 Internal Server Error"},
                                         HttpFailure{"DeadServer", nullptr, ReadOutcome::ConnectionError,
                                                     "127.0.0.1"}),
                         local_test::CaseName{});

TEST_F(FilesTest, AServerThatNeverAnswersEndsAtTheTotalTimeout) {
    // The timeout is libcurl's own, on the real clock, so it is made short
    // here; the test waits for the read's outcome, not for a time.
    FilesSettings settings;
    settings.total_timeout = std::chrono::milliseconds(300);
    // The settings are handed over at construction, so the limit needs a new LocalFiles, and it
    // has to be in place before the read is made.
    files_ = make(settings);
    // Accepts the request but sends nothing, and holds the connection until the client hangs up,
    // which it does when its own timeout ends the transfer.
    HttpServer server([&](int fd, const std::string&) { server.wait_for_hangup(fd); });
    auto read = files().read(server.url("/never"));
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::ConnectionError);
    EXPECT_THAT(read.error(), HasSubstr("timed out"));
}

TEST_F(FilesTest, ADownloadLargerThanTheLimitIsADataProcessingError) {
    FilesSettings settings;
    // The server sends 5000 bytes, five times this limit. The download must be given up as a
    // whole: the bytes below the limit are not kept either.
    settings.max_download_bytes = 1000;
    files_ = make(settings);
    HttpServer server([&](int fd, const std::string&) { HttpServer::send_all(fd, response("200 OK", std::string(5000, 'z'))); });
    auto read = files().read(server.url("/huge"));
    complete(read);
    EXPECT_EQ(read.outcome(), ReadOutcome::DataProcessingError);
    EXPECT_TRUE(read.bytes().empty());
}

TEST_F(FilesTest, OtherSchemesAreNotFetched) {
    auto read = files().read("ftp://127.0.0.1/x");
    complete(read);
    // Not a web address: taken as a (missing) path below the assets.
    EXPECT_EQ(read.outcome(), ReadOutcome::ConnectionError);
}

// --- writing ------------------------------------------------------------

TEST_F(FilesTest, WriteAllBytesCreatesAndReplacesTheFile) {
    const auto path = (dir_ / "out.mcpack").string();
    files().write_all_bytes(path, local_test::bytes_of("first version"));
    EXPECT_EQ(local_test::file_text(path), "first version");
    // Shorter than what it replaces, on purpose: writing over the old file without cutting it
    // would leave "v2rst version".
    files().write_all_bytes(path, local_test::bytes_of("v2"));
    EXPECT_EQ(local_test::file_text(path), "v2");
    files().write_all_bytes(path, {});
    EXPECT_EQ(local_test::file_text(path), "");
    // The whole scratch folder is listed, so a temporary file left by one of the three writes
    // would show up. The assets folder comes from make().
    EXPECT_EQ(local_test::tree(dir_.path()), (std::vector<std::string>{"assets", "out.mcpack"}));
}

// One system call made to fail: inject() replaces it, and reason is the error text that the
// message must contain.
struct WriteFailure {
    const char* name;
    std::function<void(FileOps&)> inject;
    const char* reason;
};

class FilesWriteFailureTest : public FilesTest, public testing::WithParamInterface<WriteFailure> {};

TEST_P(FilesWriteFailureTest, LeavesThePreviousFileAndNoTemporaryFile) {
    // Written before the fault is injected, so the old copy is sound and the write under test is
    // the one that meets the fault.
    const auto path = previous_copy();
    GetParam().inject(files().ops());
    try {
        files().write_all_bytes(path.string(), std::vector<std::uint8_t>(1 << 20, 7));
        // FAIL records the failure and returns from the test, so the catch below sees nothing but
        // what the write itself throws.
        FAIL() << "the write did not fail";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(path.string()));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
    }
    previous_copy_is_all_there_is(path);
}

// Writes half of what is asked, 524,288 bytes of a 1 MiB request, and reports a full disk from the
// second call on. A short write is no error in itself, so the caller has to go on with the rest
// and meet the error there.
ssize_t half_then_full_disk(int fd, const void* data, std::size_t size, int& calls) {
    if (calls++ == 0) return ::write(fd, data, size / 2);
    errno = ENOSPC;
    return -1;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesWriteFailureTest,
    testing::Values(
        WriteFailure{"FullDiskHalfWay",
                     [](FileOps& ops) {
                         auto calls = std::make_shared<int>(0);
                         ops.write = [calls](int fd, const void* d, std::size_t n) {
                             return half_then_full_disk(fd, d, n, *calls);
                         };
                     },
                     "No space left on device"},
        WriteFailure{"WriteReturnsNothing",
                     [](FileOps& ops) { ops.write = [](int, const void*, std::size_t) -> ssize_t { return 0; }; },
                     "No space left on device"},
        WriteFailure{"FlushFails",
                     [](FileOps& ops) {
                         // By now all bytes are written, but they do not count until they are
                         // flushed. As the previous copy must survive, this error has to be
                         // noticed before the new file is renamed over it.
                         ops.fsync = [](int) {
                             errno = EIO;
                             return -1;
                         };
                     },
                     "Input/output error"},
        WriteFailure{"ReadOnlyFolder",
                     [](FileOps& ops) {
                         // Fails at the first step, so there is no temporary file to remove in
                         // this case.
                         ops.open = [](const char*, int, mode_t) {
                             errno = EROFS;
                             return -1;
                         };
                     },
                     "Read-only file system"},
        WriteFailure{"RenameFails",
                     [](FileOps& ops) {
                         // Fails at the last step: the temporary file is complete and flushed by
                         // then, and must still be removed.
                         ops.rename = [](const char*, const char*, bool) {
                             errno = EACCES;
                             return -1;
                         };
                     },
                     "Permission denied"}),
    local_test::CaseName{});

// --- copying what a read received ---------------------------------------

// More than is read up front, in a pattern that shows a slice out of place.
std::string large_content() {
    // 5,255,225 bytes, which is no multiple of 4096, so the last piece of a copy made in blocks is
    // a short one.
    std::string content((5 << 20) + 12345, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    return content;
}

// One route the bytes can take from source to target. These are not failures: whichever system
// call gives up, the copy must come out whole.
struct CopyPath {
    const char* name;
    std::function<void(FileOps&)> inject;
};

class FilesCopyTest : public FilesTest, public testing::WithParamInterface<CopyPath> {};

TEST_P(FilesCopyTest, WritesTheReceivedBytesExactlyAndAgainFromTheSameRead) {
    const std::string content = large_content();
    local_test::put_file(dir_ / "assets" / "1Pack.mcpack", content);
    GetParam().inject(files().ops());
    auto read = files().read("1Pack.mcpack");
    complete(read);
    ASSERT_EQ(read.outcome(), ReadOutcome::Success);

    const auto copy = dir_ / "data" / "1Pack.mcpack";
    std::filesystem::create_directories(copy.parent_path());
    // The first write has a file to replace. The second, after the remove below, finds none. Both
    // must give the same result from the same read.
    local_test::put_file(copy, "an older copy");
    files().write_received_bytes(copy.string(), read);
    EXPECT_EQ(local_test::file_text(copy), content);
    std::filesystem::remove(copy);
    files().write_received_bytes(copy.string(), read);
    EXPECT_EQ(local_test::file_text(copy), content);
    // Copying does not use the read up: after two copies its bytes can still be had, in full and
    // in order.
    EXPECT_EQ(std::string(read.bytes().begin(), read.bytes().end()), content);
    EXPECT_EQ(local_test::tree(copy.parent_path()), std::vector<std::string>{"1Pack.mcpack"});
}

INSTANTIATE_TEST_SUITE_P(
    Paths, FilesCopyTest,
    testing::Values(CopyPath{"KernelCopy", [](FileOps&) {}},
                    // Across file systems, or where the kernel has no copy of its own.
                    CopyPath{"KernelCopyRefused",
                             [](FileOps& ops) {
                                 // EXDEV is the system's answer to a copy across file systems. It
                                 // must lead to plain reads and writes and not to an error.
                                 ops.copy_file_range = [](int, off_t*, int, std::size_t) -> ssize_t {
                                     errno = EXDEV;
                                     return -1;
                                 };
                             }},
                    // Some file systems claim an empty file.
                    CopyPath{"KernelCopyFindsNothing",
                             [](FileOps& ops) {
                                 // Zero normally means the end of the source. Taken at its word
                                 // here, it would leave an empty copy of a file that has 5 MiB.
                                 ops.copy_file_range = [](int, off_t*, int, std::size_t) -> ssize_t { return 0; };
                             }},
                    CopyPath{"KernelCopyStopsHalfWay",
                             [](FileOps& ops) {
                                 // Lets the kernel copy a first part and refuse after that, so the
                                 // copy has to be finished by the other route from where the
                                 // kernel stopped. Starting over or skipping ahead would spoil the
                                 // pattern.
                                 auto calls = std::make_shared<int>(0);
                                 ops.copy_file_range = [calls](int in, off_t* offset, int out, std::size_t size) {
                                     if (++*calls > 1) {
                                         errno = EOPNOTSUPP;
                                         return ssize_t{-1};
                                     }
                                     // The call advances *offset for the source, and with a null
                                     // pointer for the target it moves that file's own position.
                                     // Both thus stand at the end of the slice when the next call
                                     // refuses.
                                     return ::copy_file_range(in, offset, out, nullptr, size / 3, 0);
                                 };
                             }}),
    local_test::CaseName{});

// A copy involves two files, so besides the reason each case says which of them the message must
// blame.
struct CopyFailure {
    const char* name;
    std::function<void(FileOps&)> inject;
    const char* names;  // "source" or "target"
    const char* reason;
};

class FilesCopyFailureTest : public FilesTest, public testing::WithParamInterface<CopyFailure> {};

TEST_P(FilesCopyFailureTest, LeavesThePreviousCopyAndNamesTheFileAtFault) {
    const auto source = dir_ / "assets" / "1Pack.mcpack";
    local_test::put_file(source, large_content());
    auto read = files().read(source.string());
    complete(read);
    ASSERT_EQ(read.outcome(), ReadOutcome::Success);

    const auto copy = previous_copy();
    // Injected after the read has completed, so the read itself succeeds. The copy runs on the
    // calls that the files object holds at this moment.
    GetParam().inject(files().ops());
    try {
        files().write_received_bytes(copy.string(), read);
        FAIL() << "the copy did not fail";
    } catch (const platform::Error& e) {
        const bool source_named = std::string_view(GetParam().names) == "source";
        // Wording and path go together: a fault of the source reads "Cannot read" with the asset's
        // path, a fault of the target "Cannot write" with the copy's path.
        EXPECT_THAT(e.what(), HasSubstr((source_named ? "Cannot read " + source.string() : "Cannot write " + copy.string())));
        EXPECT_THAT(e.what(), HasSubstr(GetParam().reason));
    }
    previous_copy_is_all_there_is(copy);
}

// The kernel copies a first slice, then reports `error`.
std::function<void(FileOps&)> kernel_copy_fails_after_a_slice(int error) {
    // The error is captured by value, here and in the inner function, because both run after this
    // function has returned.
    return [error](FileOps& ops) {
        auto calls = std::make_shared<int>(0);
        ops.copy_file_range = [calls, error](int in, off_t* offset, int out, std::size_t size) {
            if (++*calls > 1) {
                errno = error;
                return ssize_t{-1};
            }
            // A real slice, a quarter of what was asked, so the target already holds some bytes
            // when the error comes and there is something to clean up.
            return ::copy_file_range(in, offset, out, nullptr, size / 4, 0);
        };
    };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilesCopyFailureTest,
    testing::Values(
        CopyFailure{"FullDiskHalfWay", kernel_copy_fails_after_a_slice(ENOSPC), "target", "No space left on device"},
        CopyFailure{"SourceUnreadableHalfWay",
                    [](FileOps& ops) {
                        // Builds the injector and applies it at once, so that two faults combine.
                        // EIO from a kernel copy does not tell which of the two files is bad, so
                        // the failing pread is what points to the source.
                        kernel_copy_fails_after_a_slice(EIO)(ops);
                        ops.pread = [](int, void*, std::size_t, off_t) -> ssize_t {
                            errno = EIO;
                            return -1;
                        };
                    },
                    "source", "Input/output error"},
        CopyFailure{"FullDiskInPlainWrites",
                    [](FileOps& ops) {
                        // EXDEV is not final and sends the copy on to plain writes. The full disk
                        // is then met there, after a slice the kernel has already copied.
                        kernel_copy_fails_after_a_slice(EXDEV)(ops);
                        ops.write = [](int, const void*, std::size_t) -> ssize_t {
                            errno = ENOSPC;
                            return -1;
                        };
                    },
                    "target", "No space left on device"},
        CopyFailure{"FlushFails",
                    [](FileOps& ops) {
                        // Both files were read and written without error. A flush concerns the
                        // target alone, so that is the file to be named.
                        ops.fsync = [](int) {
                            errno = EIO;
                            return -1;
                        };
                    },
                    "target", "Input/output error"}),
    local_test::CaseName{});

TEST_F(FilesTest, AskingALargeReadForItsBytesWhenTheFileCannotBeReadNamesIt) {
    const auto source = dir_ / "assets" / "1Pack.mcpack";
    local_test::put_file(source, large_content());
    auto read = files().read(source.string());
    complete(read);
    // Set between the two reads: the first was made before the change and must go on working, the
    // second is made after it.
    files().ops().pread = [](int, void*, std::size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    // The read keeps the ops it was made with; a fresh read sees the failing one.
    auto failing = files().read(source.string());
    // Completes although pread fails, because a file of this size is not read up front. The
    // failure comes out when bytes() is called.
    complete(failing);
    EXPECT_EQ(read.bytes().size(), large_content().size());
    try {
        (void)failing.bytes();
        FAIL() << "the bytes were not read";
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr("Cannot read " + source.string()));
        EXPECT_THAT(e.what(), HasSubstr("Input/output error"));
    }
}

TEST_F(FilesTest, WritingIntoAMissingFolderNamesTheFile) {
    // Neither "no" nor "such" exists, and the write must not create them. The message has to hold
    // the path that was asked for, not the name of a temporary file.
    const auto path = (dir_ / "no" / "such" / "x.mcpack").string();
    try {
        files().write_all_bytes(path, local_test::bytes_of("x"));
        FAIL();
    } catch (const platform::Error& e) {
        EXPECT_THAT(e.what(), HasSubstr(path));
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
}

// --- folders and names --------------------------------------------------

TEST_F(FilesTest, ThePrivateDataFolderIsCreatedOnFirstUseForThisUserOnly) {
    // The folder that make() fills in when the settings name none. Several of its parents are
    // missing as well, so the first use has to create the whole chain.
    const auto folder = dir_ / "home" / ".local" / "share" / "app";
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(files().private_data_path(), folder.string());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // st_mode also holds the file type, so the mask keeps just the permission bits. 0700 lets the
    // owner in and shuts out group and others.
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    EXPECT_EQ(files().private_data_path(), folder.string());  // and found the second time
}

TEST_F(FilesTest, APrivateDataFolderThatCannotBeMadeNamesThePath) {
    // A regular file in the place of the topmost missing folder, so nothing can be created below
    // it.
    local_test::put_file(dir_ / "home", "a file where the folder should be");
    try {
        files().private_data_path();
        FAIL();
    } catch (const platform::Error& e) {
        const std::string folder = (dir_ / "home" / ".local" / "share" / "app").string();
        // Two paths are expected: the folder that was wanted and, after "at", the part of it that
        // stands in the way.
        EXPECT_EQ(e.what(), "Cannot create the private data folder " + folder + ": Not a directory (at " +
                                (dir_ / "home").string() + ")");
    }
}

TEST_F(FilesTest, JoinPutsOneSeparatorBetween) {
    // Slashes on both sides of the joint collapse into one, as in "/data//" with "/a.mcpack". The
    // root keeps its single slash, and an empty folder gives the name alone, since "/a" would turn
    // a relative name into an absolute one.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"/data", "a.mcpack", "/data/a.mcpack"},  {"/data/", "a.mcpack", "/data/a.mcpack"},
        {"/data//", "/a.mcpack", "/data/a.mcpack"}, {"/", "a", "/a"},
        {"", "a", "a"},                             {"rel", "sub/a", "rel/sub/a"}};
    for (const auto& [folder, name, joined] : cases) {
        EXPECT_EQ(files().join(folder, name), joined) << folder << " + " << name;
    }
}

TEST_F(FilesTest, FileExistsOnlyForReadableRegularFiles) {
    local_test::put_file(dir_ / "there.txt", "x");
    std::filesystem::create_directory(dir_ / "folder");
    EXPECT_TRUE(files().file_exists((dir_ / "there.txt").string()));
    EXPECT_FALSE(files().file_exists((dir_ / "folder").string()));
    EXPECT_FALSE(files().file_exists((dir_ / "missing.txt").string()));
    EXPECT_FALSE(files().file_exists(""));
}

TEST_F(FilesTest, TemporaryFilesOfDeadWritersAreSweptAndOthersKept) {
    // Gets the id of a process that is certain to have ended: the child exits at once, through
    // _exit so that it runs none of the test program's exit handlers. It has to be waited for, as
    // an ended child keeps its id until then and would still look present.
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    const auto folder = dir_ / "data";
    // Names of temporary files are made of a dot, the target's name, ".emberleaf-", the writer's
    // process id, a number and ".tmp". This one stands for a write cut short when its process
    // died.
    const std::string cut_short = ".1Tools.mcpack.emberleaf-" + std::to_string(dead) + "-3.tmp";
    // Carries this test's own process id. Its writer is alive, so the file may still be in use and
    // must be kept.
    const std::string running = ".1Tools.mcpack.emberleaf-" + std::to_string(::getpid()) + "-4.tmp";
    // Alike but not ours: the dead writer's id with something else after it.
    const std::string lookalike = ".photo.emberleaf-" + std::to_string(dead) + "-draft.tmp";
    for (const auto& name : {cut_short, running, lookalike, std::string("notes.tmp"), std::string(".other.emberleaf-x.tmp")})
        local_test::put_file(folder / name, "x");
    // Returns one line of text for each file removed, so a single line also shows that the other
    // four files were passed over.
    const auto done = hosts::local::sweep_temporaries(folder);
    EXPECT_THAT(done, testing::ElementsAre("Removed the unfinished write " + (folder / cut_short).string()));
    // Compared without regard to order, so the check does not depend on how a process id sorts
    // among the other names.
    EXPECT_THAT(local_test::tree(folder),
                testing::UnorderedElementsAre(".1Tools.mcpack.emberleaf-" + std::to_string(::getpid()) + "-4.tmp",
                                              lookalike, ".other.emberleaf-x.tmp", "notes.tmp"));
}

}  // namespace
