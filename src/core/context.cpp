#include "core/context.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include <time.h>

#include "core/store_file.hpp"

// Set by the build for this file alone: whether the environment may replace
// the settings fixed at build time.
#ifndef BRENLO_SETTINGS_FROM_ENV
#define BRENLO_SETTINGS_FROM_ENV 0
#endif

namespace brenlo {

LocalMoment system_local_moment(TimePoint moment) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(moment));
    // The C library reads the zone once and keeps it: localtime_r never looks
    // again, while tzset does, under the library's own lock. With TZ unset
    // it reads /etc/localtime again when that file has changed (by inode or
    // time), which is how the system's zone is set; a zone that TZ names is
    // the environment's, fixed for the program's life.
    ::tzset();
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16] = {};
    // Cannot fail for a year of four digits; an empty date would match no day.
    if (std::strftime(date, sizeof date, "%Y-%m-%d", &local) == 0) date[0] = '\0';
    return {date, static_cast<unsigned>(local.tm_hour * 60 + local.tm_min)};
}

SettingsSource built_settings_source() {
    return BRENLO_SETTINGS_FROM_ENV ? SettingsSource::build_or_environment : SettingsSource::build;
}

std::string build_setting(const char* environment_name, std::string built_in, SettingsSource source) {
    if (source == SettingsSource::build) return built_in;
    const char* value = std::getenv(environment_name);
    return value != nullptr ? std::string(value) : std::move(built_in);
}

std::optional<std::filesystem::path> default_store_file() {
    std::filesystem::path base;
    // An XDG path that is not absolute is invalid and is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / "app.brenlo" / "tuvio.json";
}

std::shared_ptr<StoreFile> make_store(const std::optional<std::filesystem::path>& file) {
    return file ? std::make_shared<StoreFile>(*file) : nullptr;
}

} // namespace brenlo
