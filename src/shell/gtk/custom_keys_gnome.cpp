// GNOME's custom keyboard shortcuts, read and written through GSettings as
// GNOME Settings does: a list of paths in the media-keys plugin's
// `custom-keybindings`, and at each path an entry of the relocatable
// custom-keybinding schema (name, command, binding). gnome-settings-daemon
// follows both and runs an entry's command on its keys.
#include <gtk/gtk.h>

#include <string_view>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/key_settings_linux.hpp"
#include "shell/gtk/shortcut_linux.hpp"

namespace brenlo {

namespace {

constexpr const char* media_keys_schema = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* custom_schema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr const char* custom_list_key = "custom-keybindings";
// The trailing slash matters: a GSettings path must begin and end with one, and bind appends
// "customN/" to this.
constexpr std::string_view custom_folder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";

// Where GNOME keeps the key bindings of its own: the window manager's, the
// shell's, mutter's and the media keys. Keys one of them holds never reach a
// custom shortcut.
constexpr const char* binding_schemas[] = {
    "org.gnome.desktop.wm.keybindings",
    "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",
    "org.gnome.mutter.wayland.keybindings",
    media_keys_schema,
};

using SchemaPtr = std::unique_ptr<GSettingsSchema, FreeWith<g_settings_schema_unref>>;
using SchemaKeyPtr = std::unique_ptr<GSettingsSchemaKey, FreeWith<g_settings_schema_key_unref>>;

// Looking a schema up first keeps g_settings_new from aborting the program
// on a machine without it.
SchemaPtr find_schema(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // TRUE searches the parent sources too, so a schema installed in another data directory is
    // found. The result is empty when the schema is absent, which callers must check.
    return SchemaPtr(source != nullptr ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

std::string string_of(GSettings* settings, const char* key) {
    GCharPtr value(g_settings_get_string(settings, key));
    return value ? value.get() : "";
}

std::vector<std::string> strings_of(GSettings* settings, const char* key) {
    GStrvPtr values(g_settings_get_strv(settings, key));
    std::vector<std::string> list;
    for (char** value = values.get(); value != nullptr && *value != nullptr; ++value) list.emplace_back(*value);
    return list;
}

GRegex* primary_pattern() {
    static GRegex* pattern = g_regex_new("<primary>", G_REGEX_CASELESS, GRegexMatchFlags(0), nullptr);
    return pattern;
}

// Keys in a form that can be compared with ==, as parse_keys leaves them. A keyval of 0 means that
// there are no keys or that they could not be parsed.
struct Keys {
    guint keyval = 0;
    GdkModifierType modifiers = GdkModifierType(0);
    bool operator==(const Keys&) const = default;
};

Keys parse_keys(const std::string& accelerator) {
    // GTK maps <Primary> and takes its modifier mask from the display; GNOME's
    // settings mean the same keys whether a display is open or not.
    GCharPtr spelled(g_regex_replace_literal(primary_pattern(), accelerator.c_str(), -1, 0, "<Control>",
                                             GRegexMatchFlags(0), nullptr));
    // Different spellings of the same keys end up equal. "<Primary><Mod4>N" becomes
    // "<Control><Mod4>N", then keyval n with Control and Mod4; Mod4 adds Super and the final mask
    // drops Mod4 itself, which leaves what "<Control><Super>n" gives. A failed parse sets keyval
    // and modifiers to 0.
    Keys keys;
    gtk_accelerator_parse(spelled ? spelled.get() : accelerator.c_str(), &keys.keyval, &keys.modifiers);
    keys.keyval = gdk_keyval_to_lower(keys.keyval);
    unsigned modifiers = keys.modifiers;
    if (modifiers & GDK_MOD4_MASK) modifiers |= GDK_SUPER_MASK;
    keys.modifiers = GdkModifierType(modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK |
                                                  GDK_HYPER_MASK | GDK_META_MASK));
    return keys;
}

bool same_keys(const std::string& accelerator, const Keys& wanted) {
    const Keys keys = parse_keys(accelerator);
    // Without the test for 0, an empty binding would equal a wanted accelerator that failed to
    // parse.
    return keys.keyval != 0 && keys == wanted;
}

// The name GNOME Settings shows for one of its own bindings.
std::string binding_name(GSettingsSchema* schema, const char* key_name) {
    SchemaKeyPtr key(g_settings_schema_get_key(schema, key_name));
    // The summary belongs to the schema key and may be missing. It is copied into the returned
    // string while key is still held.
    const char* summary = key ? g_settings_schema_key_get_summary(key.get()) : nullptr;
    return summary != nullptr && *summary != '\0' ? summary : key_name;
}

// The name of a binding among GNOME's own that holds these keys, if any.
std::string own_binding_holding(const Keys& wanted) {
    // Schemas that are not installed are skipped, as are keys that hold neither a string nor a
    // list of strings. String keys that are not accelerators, such as the list of custom paths in
    // the media-keys schema, do no harm: they parse to keyval 0 and match nothing.
    for (const char* id : binding_schemas) {
        SchemaPtr schema = find_schema(id);
        if (!schema) continue;
        auto settings = adopt(g_settings_new_full(schema.get(), nullptr, nullptr));
        GStrvPtr names(g_settings_schema_list_keys(schema.get()));
        for (char** name = names.get(); name != nullptr && *name != nullptr; ++name) {
            SchemaKeyPtr key(g_settings_schema_get_key(schema.get(), *name));
            const GVariantType* type = g_settings_schema_key_get_value_type(key.get());
            std::vector<std::string> accelerators;
            if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING_ARRAY)) {
                accelerators = strings_of(settings.get(), *name);
            } else if (g_variant_type_equal(type, G_VARIANT_TYPE_STRING)) {
                accelerators.push_back(string_of(settings.get(), *name));
            }
            for (const std::string& accelerator : accelerators) {
                if (same_keys(accelerator, wanted)) return binding_name(schema.get(), *name);
            }
        }
    }
    return {};
}

} // namespace

std::string gtk_accelerator(const Shortcut& shortcut) { return spell_shortcut(shortcut, KeySpelling::accelerator); }

std::string accelerator_label(const std::string& accelerator) {
    // An empty label stands for keys that are missing or do not parse. keys_of_match and bind rely
    // on this to tell an entry with usable keys from one without.
    const Keys keys = parse_keys(accelerator);
    const char* name = keys.keyval != 0 ? gdk_keyval_name(keys.keyval) : nullptr;
    if (name == nullptr) return {};
    return linux_shortcut_label(Shortcut{shortcut_modifiers(keys.modifiers), name});
}

// The settings objects and callbacks behind GnomeCustomKeys. Its address is the data of the
// connected signals, so it stays on the heap at one place and the handlers are disconnected before
// it goes.
struct GnomeCustomKeys::State {
    SchemaPtr entry_schema;
    GObjectPtr<GSettings> media_keys;
    // While following: every listed entry, each watched for changes.
    std::vector<GObjectPtr<GSettings>> followed;
    Matches matches;
    KeysChanged changed;

    ~State() { forget_entries(); }

    // The schema is relocatable and has no path of its own, so the entry's path must be given.
    // Each call makes a new settings object over the same stored values.
    GObjectPtr<GSettings> entry(const std::string& path) const {
        return adopt(g_settings_new_full(entry_schema.get(), nullptr, path.c_str()));
    }

    void forget_entries() {
        for (const auto& settings : followed) g_signal_handlers_disconnect_by_data(settings.get(), this);
        followed.clear();
    }

    // The list itself changed: watch the entries it holds now.
    void watch_entries() {
        // Forgetting first keeps an entry that is still listed from being watched twice, and ends
        // the watch on those that were removed.
        forget_entries();
        for (const std::string& path : strings_of(media_keys.get(), custom_list_key)) {
            GObjectPtr<GSettings> settings = entry(path);
            g_signal_connect(settings.get(), "changed", G_CALLBACK(on_entry_changed), this);
            followed.push_back(std::move(settings));
        }
    }

    static void on_list_changed(GSettings*, const char*, gpointer data) {
        auto* state = static_cast<State*>(data);
        // The watch is renewed before the report, so the callback runs with the new entries
        // already followed.
        state->watch_entries();
        state->report();
    }

    static void on_entry_changed(GSettings*, const char*, gpointer data) { static_cast<State*>(data)->report(); }

    void report() {
        // Nothing is compared with the previous report, so the callback may get the same label
        // twice in a row. An empty label means that no matching entry has keys.
        if (changed) changed(keys_of_match());
    }

    std::string keys_of_match() const {
        // The first match in list order with usable keys wins. A matching entry whose binding is
        // empty is passed over, so a later one can still supply the label.
        for (const std::string& path : strings_of(media_keys.get(), custom_list_key)) {
            GObjectPtr<GSettings> settings = entry(path);
            if (!matches(string_of(settings.get(), "command"))) continue;
            std::string label = accelerator_label(string_of(settings.get(), "binding"));
            if (!label.empty()) return label;
        }
        return {};
    }
};

std::unique_ptr<GnomeCustomKeys> GnomeCustomKeys::open() {
    SchemaPtr list_schema = find_schema(media_keys_schema);
    SchemaPtr entry_schema = find_schema(custom_schema);
    // The key is checked as well as the schemas, because reading a key its schema lacks aborts the
    // program. A null result tells the caller that these shortcuts are not available here.
    if (!list_schema || !entry_schema || !g_settings_schema_has_key(list_schema.get(), custom_list_key)) return nullptr;
    auto state = std::make_unique<State>();
    state->entry_schema = std::move(entry_schema);
    state->media_keys = adopt(g_settings_new_full(list_schema.get(), nullptr, nullptr));
    return std::unique_ptr<GnomeCustomKeys>(new GnomeCustomKeys(std::move(state)));
}

GnomeCustomKeys::GnomeCustomKeys(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Only the list's handler is disconnected here. The entries' handlers go right after, in State's
// own destructor, when state_ is destroyed.
GnomeCustomKeys::~GnomeCustomKeys() { g_signal_handlers_disconnect_by_data(state_->media_keys.get(), state_.get()); }

std::string GnomeCustomKeys::keys(const Matches& matches) {
    // This replaces the predicate that later change reports use as well, not just the one for this
    // lookup.
    state_->matches = matches;
    return state_->keys_of_match();
}

void GnomeCustomKeys::follow(Matches matches, KeysChanged changed) {
    state_->matches = std::move(matches);
    state_->changed = std::move(changed);
    // Connected before watch_entries reads the list, since GSettings promises the signal only for
    // a key read while a handler is connected. The report at the end gives the callback the
    // present keys at once.
    g_signal_connect(state_->media_keys.get(), "changed::custom-keybindings", G_CALLBACK(State::on_list_changed),
                     state_.get());
    state_->watch_entries();
    state_->report();
}

// Gives the command a shortcut unless it has one. The checks run from the least to the most
// intrusive: locked settings fail, a matching entry with keys is reported as present, and keys
// held by something else are reported as taken, all without writing. Only then is a matching entry
// without keys completed or a new one added.
CommandBound GnomeCustomKeys::bind(const std::string& name, const std::string& command, const Matches& matches,
                                   const std::string& accelerator) {
    GSettings* media_keys = state_->media_keys.get();
    if (!g_settings_is_writable(media_keys, custom_list_key)) {
        return {CommandBound::Outcome::failed, {}, {}, "GNOME's custom shortcuts are locked on this computer."};
    }
    std::vector<std::string> paths = strings_of(media_keys, custom_list_key);
    const Keys wanted = parse_keys(accelerator);
    GObjectPtr<GSettings> without_keys;
    std::string holder;
    for (const std::string& path : paths) {
        GObjectPtr<GSettings> settings = state_->entry(path);
        const std::string binding = string_of(settings.get(), "binding");
        // Any usable keys count as present, not just the wanted ones: asked for <Super>n, an entry
        // already on <Control>m is left as it is and its label returned. The loop goes on after a
        // holder is found, because a later entry may still be such a match, and present comes
        // before taken.
        if (matches(string_of(settings.get(), "command"))) {
            if (std::string keys = accelerator_label(binding); !keys.empty()) {
                return {CommandBound::Outcome::present, keys, {}, {}};
            }
            if (!without_keys) without_keys = std::move(settings);
        } else if (holder.empty() && same_keys(binding, wanted)) {
            holder = string_of(settings.get(), "name");
            if (holder.empty()) holder = string_of(settings.get(), "command");
        }
    }
    // GNOME's own bindings are searched only when no custom entry holds the keys, which saves
    // reading all those schemas.
    if (holder.empty()) holder = own_binding_holding(wanted);
    if (!holder.empty()) return {CommandBound::Outcome::taken, {}, holder, {}};

    const std::string keys = accelerator_label(accelerator);
    if (without_keys) {
        // Only the keys are filled in. The entry keeps its name and command and is already listed,
        // so the list is not touched.
        if (!g_settings_set_string(without_keys.get(), "binding", accelerator.c_str())) {
            return {CommandBound::Outcome::failed, {}, {}, "GNOME's settings refused the keys."};
        }
        // GSettings writes asynchronously; without this wait, a process that ends soon afterwards
        // could lose the change.
        g_settings_sync();
        return {CommandBound::Outcome::added, keys, {}, {}};
    }
    // A fresh path, as GNOME Settings picks one: the first customN not listed.
    std::string path;
    // Gaps are filled: with custom0 and custom2 listed, the new path ends in custom1/. The loop
    // ends because the list is finite.
    for (int n = 0; path.empty(); ++n) {
        std::string candidate = std::string(custom_folder) + "custom" + std::to_string(n) + "/";
        if (std::find(paths.begin(), paths.end(), candidate) == paths.end()) path = std::move(candidate);
    }
    // The entry first, then the list: gnome-settings-daemon reads an entry
    // once its path is listed.
    GObjectPtr<GSettings> settings = state_->entry(path);
    // The first refused write stops the rest, and the list is then left alone, so a partly written
    // entry is never listed.
    const bool written = g_settings_set_string(settings.get(), "name", name.c_str()) &&
                         g_settings_set_string(settings.get(), "command", command.c_str()) &&
                         g_settings_set_string(settings.get(), "binding", accelerator.c_str());
    // Added before the pointers are collected: they point into the strings of paths, which must
    // not change until the list is written. GSettings expects a null pointer at the end.
    paths.push_back(path);
    std::vector<const char*> list;
    list.reserve(paths.size() + 1);
    for (const std::string& listed : paths) list.push_back(listed.c_str());
    list.push_back(nullptr);
    if (!written || !g_settings_set_strv(media_keys, custom_list_key, list.data())) {
        return {CommandBound::Outcome::failed, {}, {}, "GNOME's settings refused the new shortcut."};
    }
    g_settings_sync();
    return {CommandBound::Outcome::added, keys, {}, {}};
}

} // namespace brenlo
