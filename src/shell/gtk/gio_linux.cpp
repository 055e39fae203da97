/*
 * Asks a message bus whether a name is owned, and fills an application's platform data, the parent
 * class's entries first and then the tokens found in the environment.
 */
#include "shell/gtk/gio_linux.hpp"

#include <cstdlib>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

void add_from_environment(GVariantBuilder* builder, const char* variable, const char* key) {
    const char* value = std::getenv(variable);
    // g_variant_new_string requires valid UTF-8, which the environment does not guarantee, so an
    // unset, empty or invalid value adds no entry.
    if (value != nullptr && *value != '\0' && g_utf8_validate(value, -1, nullptr)) {
        g_variant_builder_add(builder, "{sv}", key, g_variant_new_string(value));
    }
}

} // namespace

bool name_has_owner(GDBusConnection* bus, const std::string& name) {
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    // A failed call counts as no owner, and its error is dropped.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned != FALSE;
}

void add_activation_tokens(GApplication* application, GVariantBuilder* builder, StartupId startup_id) {
    // Starts from the instance's run-time class, so the overriding class must be the instance's
    // own and not a base of it; otherwise the parent found would be the overriding class again.
    auto* parent = G_APPLICATION_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(application)));
    if (parent->add_platform_data != nullptr) parent->add_platform_data(application, builder);
    add_from_environment(builder, "XDG_ACTIVATION_TOKEN", "activation-token");
    if (startup_id == StartupId::added_here) add_from_environment(builder, "DESKTOP_STARTUP_ID", "desktop-startup-id");
}

} // namespace brenlo
