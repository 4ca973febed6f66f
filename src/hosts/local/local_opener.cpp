#include "hosts/local/local_opener.hpp"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "hosts/local/atomic_file.hpp"
#include "hosts/local/paths.hpp"
#include "platform/errors.hpp"

namespace hosts::local {
namespace {

// Program output usually ends in a newline, and "application/zip\n" would match none of the exact
// names in generic_type.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Types that say nothing about the file being a pack: the application
// registered for them (an archive manager, an editor) is not Minecraft.
bool generic_type(const std::string& type) {
    return type.empty() || type == "application/zip" || type == "application/x-zip" ||
           type == "application/x-zip-compressed" || type == "application/octet-stream" || type == "text/plain" ||
           type.starts_with("inode/");
}

// Applies to each query separately. One file makes at most three: its type, then the default
// application for that type and for the one derived from its extension.
constexpr std::chrono::milliseconds kQueryTimeout{5000};

}  // namespace

LocalContentOpener::LocalContentOpener(std::optional<PackImporter> importer, Programs& programs,
                                       runtime::UiQueue& queue, HostUi& ui, platform::Log& log, LocalSystem& system)
    : programs_(programs), queue_(queue), ui_(ui), log_(log), system_(system), importer_(std::move(importer)) {
    // An import that a crash or a kill cut short leaves hidden folders, and
    // maybe an older pack moved aside: tidied before anything else runs.
    if (importer_) {
        for (const auto& line : importer_->sweep()) log_.info(line);
    }
}

std::optional<std::filesystem::path> LocalContentOpener::minecraft_folder() const {
    std::lock_guard lock(mutex_);
    if (!importer_) return std::nullopt;
    return importer_->minecraft_root();
}

std::vector<std::string> LocalContentOpener::waiting() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> paths;
    for (const auto& job : waiting_) paths.push_back(job.path);
    return paths;
}

void LocalContentOpener::use_minecraft_folder(const std::filesystem::path& folder) {
    PackImporter importer(folder);
    for (const auto& line : importer.sweep()) log_.info(line);
    std::vector<Job> again;
    {
        std::lock_guard lock(mutex_);
        importer_ = std::move(importer);
        again = std::exchange(waiting_, {});
    }
    log_.info("Minecraft's folder is now " + folder.string());
    for (auto& job : again) queue_job(std::move(job));
}

LocalContentOpener::~LocalContentOpener() {
    {
        // The flag is set under the mutex although it is atomic: otherwise the worker could test
        // it, find it false, and go to sleep just after the notification, leaving join() waiting
        // forever. It is atomic because the importer gets a pointer to it and holds no lock. Jobs
        // still queued are dropped without a report.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<std::string> LocalContentOpener::registered_handler(const std::string& path) {
    std::vector<std::string> types;
    if (auto type = programs_.output_of({"xdg-mime", "query", "filetype", path}, kQueryTimeout)) {
        const std::string t = trimmed(*type);
        if (!generic_type(t)) types.push_back(t);
    }
    // "pack.mcaddon" gives ".mcaddon" and so the type "application/x-mcaddon", tried after the
    // detected type. The size test leaves out a name that ends in a bare dot.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension.size() > 1) types.push_back("application/x-" + extension.substr(1));
    for (const auto& type : types) {
        if (auto app = programs_.output_of({"xdg-mime", "query", "default", type}, kQueryTimeout)) {
            std::string name = trimmed(*app);
            if (!name.empty()) return name;
        }
    }
    return std::nullopt;
}

void LocalContentOpener::open(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) {
        throw platform::Error(describe_errno("Cannot open", path, path.empty() ? ENOENT : errno));
    }
    if (!S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) {
        throw platform::Error("Cannot open " + path + ": not a readable file");
    }
    // Absolute, so that no path can pass for an option of xdg-open.
    queue_job(Job{path, std::filesystem::absolute(path).lexically_normal(), system_.language().code});
}

void LocalContentOpener::queue_job(Job job) {
    std::lock_guard lock(mutex_);
    queued_.push_back(std::move(job));
    ++pending_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run_jobs(); });
    changed_.notify_all();
}

void LocalContentOpener::on_ui_thread(std::function<void()> work) {
    // The queued step holds only a weak reference, which expires when the opener's members are
    // destroyed. This relies on the opener being destroyed on the thread that runs the queue;
    // elsewhere it could vanish between the test and the work.
    std::weak_ptr<int> alive = alive_;
    queue_.post([alive, work = std::move(work)] {
        if (!alive.expired()) work();
    });
}

void LocalContentOpener::run_jobs() {
    for (;;) {
        Job next;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !queued_.empty(); });
            if (stop_) return;
            next = std::move(queued_.front());
            queued_.pop_front();
        }
        // Runs without the lock, so open() and pending_imports() stay responsive during a long
        // import. The count drops only afterwards, which lets wait_idle() promise that the outcome
        // is already posted.
        hand_on(next);
        std::lock_guard lock(mutex_);
        --pending_;
        changed_.notify_all();
    }
}

void LocalContentOpener::hand_on(const Job& job) {
    const std::string file = job.file.string();
    if (auto handler = registered_handler(file)) {
        std::string failure;
        try {
            // A run that starts no programs never finds a handler: the
            // file's type is asked of a program too.
            if (!programs_.start({"xdg-open", file})) failure = "no program was started for " + file;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        // What the user knows it by: its menu entry's name, else its id.
        const std::string program = application_name(*handler).value_or(*handler);
        on_ui_thread([this, path = job.path, file, handler = *handler, program, failure] {
            if (failure.empty()) {
                // NOTE: that program has the file now, not necessarily
                // Minecraft: the report names it, and nothing claims more.
                log_.info("Handed " + file + " to " + program + " (" + handler + ")");
                ui_.show_notice(runtime::fill(system_.text("handed_to"), {{"program", program}}));
                reports_.finished.run(path, true, program, platform::FailureKind::Other);
            } else {
                log_.error(failure);
                reports_.finished.run(path, false, failure, platform::FailureKind::Other);
            }
        });
        return;
    }

    std::optional<PackImporter> importer;
    {
        std::lock_guard lock(mutex_);
        importer = importer_;
        if (!importer) waiting_.push_back(job);
    }
    if (importer) {
        import(job, *importer);
        return;
    }
    on_ui_thread([this, path = job.path, file] {
        const std::string reason = "Minecraft was not found on this computer; " + file + " waits there";
        log_.info("Not imported: " + reason +
                  " (install the Bedrock launcher, choose Minecraft's folder in the app, or start with "
                  "--minecraft DIR)");
        ui_.show_notice(runtime::fill(system_.text("import_not_found"), {{"file", file}}));
        reports_.finished.run(path, false, reason, platform::FailureKind::NotFound);
    });
}

void LocalContentOpener::import(const Job& job, const PackImporter& importer) {
    const std::string folder = importer.games_folder().string();
    on_ui_thread([this, folder] { log_.info("Import started, into " + folder); });
    // The user hears that it started only while it is still going half a
    // second later: a quick import tells its outcome alone, in one notice.
    std::mutex told_mutex;
    std::condition_variable told_changed;
    bool over = false;
    std::thread teller([&] {
        std::unique_lock lock(told_mutex);
        if (!told_changed.wait_for(lock, started_notice_after, [&] { return over; }))
            on_ui_thread([this] { ui_.show_notice(system_.text("import_started")); });
    });
    ImportResult result = importer.import(job.file, &stop_, [this] {
        on_ui_thread([this] {
            log_.info("Waiting for another install to finish");
            ui_.show_notice(system_.text("import_waiting"));
        });
    }, job.language);
    {
        std::lock_guard lock(told_mutex);
        over = true;
    }
    told_changed.notify_all();
    teller.join();
    on_ui_thread([this, path = job.path, folder, result = std::move(result)] {
        if (result.ok) {
            std::string names;
            for (const auto& name : result.pack_names) {
                log_.info("Successfully imported \xE2\x80\x9C" + name + "\xE2\x80\x9D into " + folder);
            }
            for (const auto& name : result.shown_names) names += (names.empty() ? "" : ", ") + name;
            ui_.show_notice(runtime::fill(system_.text("import_done"), {{"name", names}}));
        } else if (result.kind == platform::FailureKind::Duplicate) {
            // Nothing failed for the user: Minecraft has the add-on, and the
            // app's own page says so in the user's words.
            log_.info("Already imported: " + result.reason);
        } else {
            // NOTE: the reason names the file and the fault in the
            // importer's own words: it goes to the log; the app tells the
            // user what failed and what to do, in the user's language.
            log_.error("Import failed: " + result.reason);
        }
        reports_.finished.run(path, result.ok, result.ok ? std::string{} : result.reason, result.kind);
    });
}

bool LocalContentOpener::wait_idle(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pending_ == 0; });
}

}  // namespace hosts::local
