// A global shortcut through the desktop portal (org.freedesktop.portal.
// GlobalShortcuts), the way Wayland desktops offer them. Every call is
// asynchronous: with no portal running, a blocking call would hold start-up
// for D-Bus's 25-second reply time-out.
//
// The steps: register the application id with the portal's host registry (a
// portal that lacks it answers with an error, which is fine), create a
// session, bind the shortcut with its description and preferred trigger (on
// every start; the desktop keeps the person's own choice of keys), then follow
// Activated, Deactivated and ShortcutsChanged.
//
// The shortcut goes both into CreateSession's options and into BindShortcuts:
// KDE Plasma 5.27's portal registers only the shortcuts a session is created
// with, and newer portals bind only what BindShortcuts asks for.
#include <gio/gio.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/gio_linux.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/shortcut_linux.hpp"

namespace brenlo {

namespace {

constexpr const char* shortcuts_interface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* request_interface = "org.freedesktop.portal.Request";
constexpr const char* registry_interface = "org.freedesktop.host.portal.Registry";

// A fixed session token: KDE names its shortcut group after it, and keeps the
// person's own keys under that name from one start to the next.
constexpr const char* session_token = "brenlo";

std::string new_token() {
    static std::atomic<unsigned> counter{0};
    return "brenlo" + std::to_string(++counter);
}

// What a portal's list of shortcuts (a(sa{sv})) says of one of them.
struct Listed {
    bool found = false;
    // The keys as the desktop shows them; absent when the portal does not say.
    std::optional<std::string> trigger;
};

Listed find_listed(GVariant* shortcuts, const std::string& wanted) {
    Listed listed;
    if (shortcuts == nullptr || !g_variant_is_of_type(shortcuts, G_VARIANT_TYPE("a(sa{sv})"))) return listed;
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const char* id = nullptr;
    GVariant* raw = nullptr;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &raw)) {
        GVariantPtr properties(raw);
        if (wanted != id) continue;
        listed.found = true;
        const char* trigger = nullptr;
        if (g_variant_lookup(properties.get(), "trigger_description", "&s", &trigger)) listed.trigger = trigger;
    }
    return listed;
}

} // namespace

struct PortalShortcuts::State {
    std::string app_id;
    ShortcutFired fired;
    ShortcutKeys keys_changed;
    GObjectPtr<GCancellable> cancel = adopt(g_cancellable_new());
    GObjectPtr<GDBusConnection> bus;
    std::string session;
    guint activated_subscription = 0;
    guint deactivated_subscription = 0;
    guint changed_subscription = 0;

    // One shortcut bound per start.
    Shortcut shortcut;
    std::string id = "capture";
    std::string description;
    ShortcutRegistered done;
    // What CreateSession's answer said of the shortcut: KDE 5.27 binds it there.
    Listed at_creation;
    std::string keys; // as last told

    // The portal answers a request with a Response signal on an object whose
    // path follows from our bus name and a token we choose; we listen before
    // asking, so the answer cannot be missed.
    struct Request {
        State* state = nullptr;
        guint subscription = 0;
        void (*answered)(State*, guint32 response, GVariant* results) = nullptr;
    };

    std::vector<Request*> pending;

    ~State() {
        g_cancellable_cancel(cancel.get());
        while (!pending.empty()) forget(pending.back());
        if (bus) {
            if (activated_subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), activated_subscription);
            if (deactivated_subscription != 0)
                g_dbus_connection_signal_unsubscribe(bus.get(), deactivated_subscription);
            if (changed_subscription != 0) g_dbus_connection_signal_unsubscribe(bus.get(), changed_subscription);
        }
    }

    void fail(const std::string& why) {
        if (done) {
            auto report = std::move(done);
            done = nullptr;
            report(Error{why});
        }
    }

    void succeed() {
        if (done) {
            auto report = std::move(done);
            done = nullptr;
            report({});
        }
    }

    std::string request_path(const std::string& token) const {
        std::string sender = g_dbus_connection_get_unique_name(bus.get()) + 1; // without ':'
        for (char& c : sender) {
            if (c == '.') c = '_';
        }
        return std::string(portal_path) + "/request/" + sender + "/" + token;
    }

    // A new request: listens for its Response and starts its options with
    // the token that names it. The Request lives until its answer comes.
    Request* new_request(GVariantBuilder& options, void (*answered)(State*, guint32, GVariant*)) {
        const std::string token = new_token();
        auto* request = new Request{this, 0, answered};
        request->subscription = g_dbus_connection_signal_subscribe(
            bus.get(), portal_name, request_interface, "Response", request_path(token).c_str(), nullptr,
            G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, on_response, request, nullptr);
        pending.push_back(request);
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        return request;
    }

    // Sends a request's method call; its reply only names the request.
    void send_request(const char* method, GVariant* parameters, Request* request) {
        g_dbus_connection_call(bus.get(), portal_name, portal_path, shortcuts_interface, method, parameters,
                               G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, cancel.get(), on_call_sent, request);
    }

    static void forget(Request* request) {
        State* state = request->state;
        g_dbus_connection_signal_unsubscribe(state->bus.get(), request->subscription);
        std::erase(state->pending, request);
        delete request;
    }

    static void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                            gpointer data) {
        auto* request = static_cast<Request*>(data);
        guint32 response = 2;
        GVariant* results = nullptr;
        g_variant_get(parameters, "(u@a{sv})", &response, &results);
        GVariantPtr owned(results);
        State* state = request->state;
        auto answered = request->answered;
        forget(request);
        answered(state, response, results);
    }

    // A method call whose reply only says the request was taken; a failure
    // of the call itself ends the binding.
    static void on_call_sent(GObject* source, GAsyncResult* result, gpointer data) {
        auto* request = static_cast<Request*>(data);
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (!error) return;
        // Cancelled: the state and its requests are already gone.
        if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        State* state = request->state;
        forget(request);
        state->fail(std::string("the desktop portal did not answer (") + error->message + ")");
    }

    // The desktop says which keys fire the shortcut: when binding, and again
    // whenever the person changes them in its settings.
    void tell_keys(const std::optional<std::string>& trigger) {
        if (!trigger || trigger->empty() || *trigger == keys) return;
        keys = *trigger;
        if (keys_changed) keys_changed(shortcut, keys);
    }

    // The shortcut as both CreateSession and BindShortcuts take it.
    GVariant* shortcuts_variant() const {
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
        g_variant_builder_add(&properties, "{sv}", "preferred_trigger",
                              g_variant_new_string(spell_shortcut(shortcut, KeySpelling::trigger).c_str()));
        GVariantBuilder shortcuts;
        g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
        g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
        return g_variant_builder_end(&shortcuts);
    }

    static std::string refusal(guint32 response) {
        return response == 1 ? "the shortcut was declined" : "the desktop portal refused it";
    }

    // --- the steps ---

    void start() { g_bus_get(G_BUS_TYPE_SESSION, cancel.get(), on_bus, this); }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GDBusConnection* connection = g_bus_get_finish(result, &raw);
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        auto* state = static_cast<State*>(data);
        if (connection == nullptr) {
            state->fail(std::string("no session bus (") + (error ? error->message : "unknown") + ")");
            return;
        }
        state->bus = adopt(connection);
        g_dbus_connection_call(connection, portal_name, portal_path, registry_interface, "Register",
                               g_variant_new("(sa{sv})", state->app_id.c_str(), nullptr), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, -1, state->cancel.get(), on_registered, state);
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        GErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
        // Older portals have no registry and take the id from elsewhere.
        static_cast<State*>(data)->create_session();
    }

    void create_session() {
        GVariantBuilder options;
        Request* request = new_request(options, on_session_created);
        g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token));
        g_variant_builder_add(&options, "{sv}", "shortcuts", shortcuts_variant());
        send_request("CreateSession", g_variant_new("(a{sv})", &options), request);
    }

    static void on_session_created(State* state, guint32 response, GVariant* results) {
        const char* handle = nullptr;
        if (response != 0 || !g_variant_lookup(results, "session_handle", "&s", &handle)) {
            state->fail(refusal(response));
            return;
        }
        state->session = handle;
        GVariantPtr listed(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        state->at_creation = find_listed(listed.get(), state->id);
        state->follow_activations();
        state->bind_shortcut();
    }

    // The session is the signals' first argument, an object path, which a
    // match rule's arg0 cannot filter on: the handler checks it.
    void follow_activations() {
        activated_subscription =
            g_dbus_connection_signal_subscribe(bus.get(), portal_name, shortcuts_interface, "Activated", portal_path,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activation, this, nullptr);
        deactivated_subscription =
            g_dbus_connection_signal_subscribe(bus.get(), portal_name, shortcuts_interface, "Deactivated", portal_path,
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_activation, this, nullptr);
        changed_subscription = g_dbus_connection_signal_subscribe(
            bus.get(), portal_name, shortcuts_interface, "ShortcutsChanged", portal_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, on_shortcuts_changed, this, nullptr);
    }

    void bind_shortcut() {
        GVariantBuilder options;
        Request* request = new_request(options, on_bound);
        send_request("BindShortcuts",
                     g_variant_new("(o@a(sa{sv})sa{sv})", session.c_str(), shortcuts_variant(), "", &options), request);
    }

    static void on_bound(State* state, guint32 response, GVariant* results) {
        if (response != 0) {
            state->fail(refusal(response));
            return;
        }
        // The answer lists the shortcuts the desktop bound; KDE 5.27 may list
        // none here, having bound ours when the session was made.
        GVariantPtr listed(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
        Listed bound = find_listed(listed.get(), state->id);
        if (!bound.found) bound = state->at_creation;
        if (!bound.found) {
            state->fail("the desktop did not bind it");
        } else if (bound.trigger && bound.trigger->empty()) {
            state->fail("the desktop gave it no keys (another program may have them)");
        } else {
            state->succeed();
            state->tell_keys(bound.trigger);
        }
    }

    static void on_shortcuts_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                                     GVariant* parameters, gpointer data) {
        auto* state = static_cast<State*>(data);
        const char* session = nullptr;
        GVariant* raw = nullptr;
        g_variant_get(parameters, "(&o@a(sa{sv}))", &session, &raw);
        GVariantPtr shortcuts(raw);
        if (state->session != session) return;
        state->tell_keys(find_listed(shortcuts.get(), state->id).trigger);
    }

    static void on_activation(GDBusConnection*, const char*, const char*, const char*, const char* signal,
                              GVariant* parameters, gpointer data) {
        auto* state = static_cast<State*>(data);
        const char* session = nullptr;
        const char* id = nullptr;
        guint64 timestamp = 0;
        GVariant* raw = nullptr;
        g_variant_get(parameters, "(&o&st@a{sv})", &session, &id, &timestamp, &raw);
        GVariantPtr options(raw);
        if (state->session != session || state->id != id) return;
        const bool pressed = g_strcmp0(signal, "Activated") == 0;
        // The portal's timestamp is not a window-system time; focus requests
        // on Wayland do without one, and take the activation token that newer
        // portals hand over with the press.
        (void)timestamp;
        const char* token = nullptr;
        if (!g_variant_lookup(options.get(), "activation_token", "&s", &token)) token = "";
        state->fired(state->shortcut, pressed ? ShortcutState::pressed : ShortcutState::released, 0, token);
    }
};

PortalShortcuts::PortalShortcuts(std::string app_id, ShortcutFired fired, ShortcutKeys keys_changed)
    : state_(std::make_unique<State>()) {
    state_->app_id = std::move(app_id);
    state_->fired = std::move(fired);
    state_->keys_changed = std::move(keys_changed);
}

PortalShortcuts::~PortalShortcuts() = default;

void PortalShortcuts::bind(const Shortcut& shortcut, const std::string& description, ShortcutRegistered done) {
    if (state_->done || state_->bus) {
        done(Error{"only one shortcut can be bound"});
        return;
    }
    state_->shortcut = shortcut;
    state_->description = description;
    state_->done = std::move(done);
    state_->start();
}

} // namespace brenlo
