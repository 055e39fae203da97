#pragma once
// The application handle as the core sees it: the store, where time and ids
// come from, and how events and work leave the core. The host fills in what
// the platform provides; tests fill in fakes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json_text.hpp"
#include "core/clock.hpp"
#include "core/ids.hpp"
#include "core/records.hpp"

namespace brenlo {

class StoreFile;

using EventSink = std::function<void(const std::string& event, const JsonText& payload)>;
using Task = std::function<void()>;
using NotifySink = std::function<void(const std::string& title, const std::string& body)>;
// Told after every attempt to write the store file: nothing when the file now
// holds everything, else why it does not. Called on the thread that saved.
using SaveSink = std::function<void(const std::optional<std::string>& problem)>;

// Local calendar date ("%Y-%m-%d") and minute of the day (0..1439) of a moment,
// in the system's time zone at that moment.
struct LocalMoment {
    std::string date;
    unsigned minute_of_day = 0;
};
using LocalTimeSource = std::function<LocalMoment(TimePoint)>;
LocalMoment system_local_moment(TimePoint moment);

struct AppContext {
    // The one store of whoever made the context: every copy of the context
    // (the reminder thread keeps one) shares it. Empty when there is no place
    // for it, as when the per-user data folder cannot be determined.
    std::shared_ptr<StoreFile> store;
    NowSource now = system_now;
    IdSource new_id = new_uuid_v4;
    LocalTimeSource local_time = system_local_moment;
    EventSink emit = [](const std::string&, const JsonText&) {};
    SaveSink saved = [](const std::optional<std::string>&) {};
    // Runs a task on the main thread, not waited for. Without a main loop the
    // task runs at once on the caller's thread.
    std::function<void(Task)> post_main = [](const Task& task) { task(); };
    // Runs blocking work off the main thread.
    std::function<void(Task)> run_async = [](const Task& task) { task(); };
    // Posts a system notification; called on the main thread only.
    NotifySink notify = [](const std::string&, const std::string&) {};
    // Readies the notification service (and may ask for permission to post);
    // called on the main thread when the daily reminder is switched on.
    Task prepare_notifier = [] {};
};

// Where a setting fixed when the program is built may come from: the build
// alone (a release), or the build with the environment variable of the same
// name overriding it, even with an empty value (a build made for tests).
enum class SettingsSource { build, build_or_environment };

// What this program was built with: the CMake option BRENLO_SETTINGS_FROM_ENV,
// which the test builds set and a release leaves off.
SettingsSource built_settings_source();

std::string build_setting(const char* environment_name, std::string built_in, SettingsSource source);

// $XDG_DATA_HOME/app.brenlo/tuvio.json, falling back to ~/.local/share.
std::optional<std::filesystem::path> default_store_file();
// A store for `file`, or nothing when there is no file.
std::shared_ptr<StoreFile> make_store(const std::optional<std::filesystem::path>& file);

} // namespace brenlo
