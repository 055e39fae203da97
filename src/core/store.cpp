#include "core/store.hpp"

#include "core/store_file.hpp"

namespace brenlo::store {

namespace {

// The context's store brought up to date, or nothing when there is none.
StoreFile* current(const AppContext& app) {
    if (app.store) app.store->refresh();
    return app.store.get();
}

constexpr const char* no_place_text =
    "Brenlo cannot tell where to keep its data: neither XDG_DATA_HOME nor HOME is set.";

// A failed save goes no further than the sink: memory holds the value for the
// next save, which writes everything.
void save_file(const AppContext& app, StoreFile& file) {
    const Status saved = file.save();
    app.saved(saved ? std::nullopt : std::optional<std::string>(saved.error()));
    if (auto notice = file.take_notice()) {
        app.post_main([notify = app.notify, text = std::move(*notice)] {
            if (notify) notify(store_notice_title, text);
        });
    }
}

void set_and_save(const AppContext& app, const char* key, Json value) {
    StoreFile* file = current(app);
    if (!file) return app.saved(no_place_text);
    file->set(key, std::move(value));
    save_file(app, *file);
}

// Reads `key` with `reader`; an unreadable value is kept aside before it is
// ever written over.
template <class Record, class Reader>
std::optional<Record> load_record(const AppContext& app, const char* key, Reader reader) {
    StoreFile* file = current(app);
    if (!file) return std::nullopt;
    bool unreadable = false;
    auto record = file->read_record<Record>(key, [&](const Json* value) -> std::optional<Record> {
        if (!value) return std::nullopt;
        auto read = reader(*value);
        unreadable = !read;
        return read;
    });
    if (unreadable) file->preserve_before_next_save();
    return record;
}

// Records are written into the file's text directly, and kept as they are
// for the next load. A record is saved after it was loaded and changed, so the
// store is not brought up to date in between: a version another program wrote
// since the load is kept aside by the save rather than taken in under a
// change made to the one before it.
template <class Record>
void save_record(const AppContext& app, const char* key, const Record& record) {
    StoreFile* file = app.store.get();
    if (!file) return app.saved(no_place_text);
    file->set_record(key, record, [&](std::string& text) { append_store_text(record, text, 2); });
    save_file(app, *file);
}

} // namespace

AppState load(const AppContext& app) {
    return load_record<AppState>(app, "state", app_state_from_json).value_or(AppState{});
}

void save(const AppContext& app, const AppState& state) { save_record(app, "state", state); }

ReminderConfig load_reminder(const AppContext& app) {
    return load_record<ReminderConfig>(app, "reminder", reminder_from_json).value_or(ReminderConfig{});
}

void save_reminder(const AppContext& app, const ReminderConfig& config) { save_record(app, "reminder", config); }

std::string load_theme(const AppContext& app) {
    StoreFile* file = current(app);
    if (!file) return "system";
    const auto value = file->get("theme");
    if (!value || !value->is_string()) return "system";
    return value->get<std::string>();
}

void save_theme(const AppContext& app, const std::string& theme) { set_and_save(app, "theme", Json(theme)); }

std::string install_id(const AppContext& app) {
    StoreFile* file = current(app);
    if (!file) return app.new_id();
    if (const auto value = file->get("installId"); value && value->is_string()) return value->get<std::string>();
    auto id = app.new_id();
    file->set("installId", id);
    save_file(app, *file);
    return id;
}

bool told_keeps_running(const AppContext& app) {
    StoreFile* file = current(app);
    if (!file) return false;
    const auto value = file->get("toldKeepsRunning");
    return value && value->is_boolean() && value->get<bool>();
}

void save_told_keeps_running(const AppContext& app) { set_and_save(app, "toldKeepsRunning", Json(true)); }

std::optional<std::string> save_problem(const AppContext& app) {
    StoreFile* file = current(app);
    if (!file) return no_place_text;
    return file->problem();
}

OrderedJson save_status_json(const std::optional<std::string>& problem) {
    if (!problem) return {{"saved", true}};
    return {{"saved", false}, {"reason", *problem}};
}

} // namespace brenlo::store

namespace brenlo {

CommandTable store_commands() {
    return {bind_command("get_save_status", [](const AppContext& app) {
        return JsonText(store::save_status_json(store::save_problem(app)));
    })};
}

} // namespace brenlo
