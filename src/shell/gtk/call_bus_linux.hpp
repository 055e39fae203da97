#pragma once
// `brenlo call` handed to the running app together with the caller's standard
// output and error. The answer, a whole state of thousands of thoughts, is
// written to them by the app instead of travelling through the bus daemon
// twice and being printed again by the caller. GIO alone: the launcher
// shares it.
#include <gio/gio.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/shell.hpp"

namespace brenlo {

using CallHandler = std::function<void(const std::vector<std::string>& args, const CommandLineDone& done)>;

// Offers calls on the connection: the handler gets the caller's command line
// and answers once (at once or later, on the thread it was called on); the
// caller's exit status goes back once its output is written. The
// registration's id, or 0 when the object could not be exported.
guint export_call_service(GDBusConnection* bus, CallHandler handler);

// The command line run by the application that owns `name`, its answer
// written to `out` and `err`; its exit status. Nothing when it was not run
// there: no one owns the name, it quit meanwhile, or it offers no such call
// (a Brenlo from before it did), so the caller may try another way.
std::optional<int> call_running(GDBusConnection* bus, const std::string& name, const std::vector<std::string>& args,
                                int out = STDOUT_FILENO, int err = STDERR_FILENO);

// All of `text` to `fd`, waiting while a pipe is full. A reader gone is an
// error, not a signal that ends this process.
Status write_all(int fd, std::string_view text);

} // namespace brenlo
