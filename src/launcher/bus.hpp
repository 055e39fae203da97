#pragma once
// A running Brenlo reached over the session bus with GIO alone, so that a
// start that only hands something over never loads GTK or WebKit.
#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>

#include "shell/gtk/gio_linux.hpp"
#include "shell/gtk/gobject.hpp"

namespace brenlo {

// The session bus, or null where there is none.
GObjectPtr<GDBusConnection> session_bus();

// Waits until the name has an owner, for at most `limit`; whether it has one.
bool wait_for_owner(GDBusConnection* bus, const std::string& name, std::chrono::milliseconds limit);

// Hands the whole command line to the application that owns `id` and gives
// its exit status, or nothing when none runs (or it quit meanwhile). The
// start's activation token (XDG_ACTIVATION_TOKEN, DESKTOP_STARTUP_ID) goes
// with it, so the window it brings forward may take the focus.
std::optional<int> forward_to_running(GDBusConnection* bus, const std::string& id, int argc, char** argv);

} // namespace brenlo
