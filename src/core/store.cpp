#include "core/store.hpp"

#include <optional>
#include <utility>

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

enum class Lend { copy, take };

// The state as kept, read from the value when it is not; an unreadable value
// is kept aside before it is ever written over.
AppState state_from(const AppContext& app, Lend lend) {
    StoreFile* file = current(app);
    if (!file) return {};
    bool unreadable = false;
    AppState state = file->use_held("state", [&](StoreFile::Held* held) -> AppState {
        if (!held) return {};
        std::optional<KeptState>& kept = held->kept().state;
        if (!kept || !kept->record) {
            auto read = app_state_from_json(held->tree());
            if (!read) {
                unreadable = true;
                return {};
            }
            if (!kept) kept.emplace();
            kept->record = std::move(read);
        }
        if (lend == Lend::copy) return *kept->record;
        return *std::exchange(kept->record, std::nullopt);
    });
    if (unreadable) file->preserve_before_next_save();
    return state;
}

} // namespace

AppState load(const AppContext& app) { return state_from(app, Lend::copy); }

AppState take(const AppContext& app) { return state_from(app, Lend::take); }

void keep(const AppContext& app, AppState&& state) {
    if (!app.store) return;
    app.store->use_held("state", [&](StoreFile::Held* held) {
        // Only the value's own record comes back: any other version read or
        // taken in meanwhile stays.
        if (!held) return;
        std::optional<KeptState>& kept = held->kept().state;
        if (kept && !kept->record) kept->record = std::move(state);
    });
}

// Written into the file's text directly. A state is saved after it was taken
// and changed, so the store is not brought up to date in between: a version
// another program wrote since is kept aside by the save rather than taken in
// under a change made to the one before it.
void save(const AppContext& app, const AppState& state) {
    StoreFile* file = app.store.get();
    if (!file) return app.saved(no_place_text);
    file->write_held("state", [&](std::string& text, KeptRecords& kept) {
        if (!kept.state) kept.state.emplace();
        kept.state->record.reset();
        kept.state->texts.append_store_text(state, text);
    });
    save_file(app, *file);
}

JsonText state_text(const AppContext& app, const AppState& state) {
    if (app.store) {
        auto text = app.store->use_held("state", [&](StoreFile::Held* held) -> std::optional<std::string> {
            if (!held || !held->kept().state) return std::nullopt;
            return held->kept().state->texts.json_text(state);
        });
        if (text) return JsonText::from_text(std::move(*text));
    }
    return JsonText::from_text(to_json_text(state));
}

ReminderConfig load_reminder(const AppContext& app) {
    StoreFile* file = current(app);
    if (!file) return {};
    bool unreadable = false;
    auto config = file->use_held("reminder", [&](StoreFile::Held* held) -> std::optional<ReminderConfig> {
        if (!held) return std::nullopt;
        std::optional<ReminderConfig>& kept = held->kept().reminder;
        if (kept) return kept;
        auto read = reminder_from_json(held->tree());
        unreadable = !read;
        if (read) kept = read;
        return read;
    });
    if (unreadable) file->preserve_before_next_save();
    return config.value_or(ReminderConfig{});
}

void save_reminder(const AppContext& app, const ReminderConfig& config) {
    StoreFile* file = app.store.get();
    if (!file) return app.saved(no_place_text);
    file->write_held("reminder", [&](std::string& text, KeptRecords& kept) {
        append_store_text(config, text, 2);
        kept.reminder = config;
    });
    save_file(app, *file);
}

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
    return {
        bind_command("get_save_status", [](const AppContext& app) { return SaveStatus{store::save_problem(app)}; })};
}

} // namespace brenlo
