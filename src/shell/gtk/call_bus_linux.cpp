/*
 * Carries a command line over D-Bus to another process, together with the two descriptors its
 * answer is to be written to. call_running packs both into a Run call and blocks for the exit
 * status. On the serving side on_method_call unpacks them and gives the arguments to the
 * registered handler, and answer writes the handler's text with write_all before it replies, so a
 * status also tells the caller that its output is complete. Both sides use the path, interface and
 * error name below.
 */
#include "shell/gtk/call_bus_linux.hpp"

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <thread>
#include <utility>

#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

constexpr const char* call_path = "/app/brenlo/Call";
constexpr const char* call_interface = "app.brenlo.Call";
constexpr const char* output_failed = "app.brenlo.Call.Error.Output";

// Arguments travel as byte strings (aay), so they need not be UTF-8 as a D-Bus string must be.
// Each h is an index into the descriptor list sent with the message, not a descriptor number.
constexpr const char* introspection = R"(<node>
  <interface name="app.brenlo.Call">
    <method name="Run">
      <arg type="aay" name="arguments" direction="in"/>
      <arg type="h" name="out" direction="in"/>
      <arg type="h" name="err" direction="in"/>
      <arg type="i" name="status" direction="out"/>
    </method>
  </interface>
</node>)";

struct Service {
    CallHandler handler;
};

// The caller's output, held open by this process until it is written.
struct Output {
    // Minus one means not taken, so a call refused with only one of the two descriptors still
    // closes that one.
    int out = -1;
    int err = -1;
    ~Output() {
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
};

// The list hands out a duplicate, which the caller of take_fd must close. The index comes from the
// sender, so its range is checked first; a failed duplication gives -1 too.
int take_fd(GUnixFDList* fds, gint32 handle) {
    if (fds == nullptr || handle < 0 || handle >= g_unix_fd_list_get_length(fds)) return -1;
    return g_unix_fd_list_get(fds, handle, nullptr);
}

void answer(GDBusMethodInvocation* invocation, std::shared_ptr<Output> output, int status, std::string out,
            std::string err) {
    if (out.empty() && err.empty()) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", status));
        return;
    }
    // A slow reader (a pager, a full pipe) holds up only this thread, never
    // the windows. GDBus replies from any thread.
    std::thread([invocation, output = std::move(output), status, out = std::move(out), err = std::move(err)] {
        // Both texts are tried even when the first fails, and the first failure is the one
        // reported.
        Status written = write_all(output->out, out);
        const Status written_err = write_all(output->err, err);
        if (written && !written_err) written = written_err;
        if (written) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(i)", status));
        } else {
            g_dbus_method_invocation_return_dbus_error(invocation, output_failed, written.error().c_str());
        }
    }).detach();
}

void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                    GDBusMethodInvocation* invocation, gpointer data) {
    auto* service = static_cast<Service*>(data);
    GVariantPtr arguments;
    gint32 out_handle = -1;
    gint32 err_handle = -1;
    {
        GVariant* given = nullptr;
        // GDBus has already checked the parameters against the introspection's signature. The @
        // yields a new reference to the array, which arguments releases.
        g_variant_get(parameters, "(@aayhh)", &given, &out_handle, &err_handle);
        arguments.reset(given);
    }
    GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(invocation));
    auto output = std::make_shared<Output>();
    output->out = take_fd(fds, out_handle);
    output->err = take_fd(fds, err_handle);
    if (output->out < 0 || output->err < 0) {
        g_dbus_method_invocation_return_error_literal(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "the caller's output and error must come with the call");
        return;
    }
    std::vector<std::string> args;
    GVariantIter iter;
    g_variant_iter_init(&iter, arguments.get());
    while (GVariant* item = g_variant_iter_next_value(&iter)) {
        args.emplace_back(g_variant_get_bytestring(item));
        g_variant_unref(item);
    }
    // The callback shares ownership of the descriptors, so they stay open until the handler has
    // answered and the writing is done. Replying consumes the invocation, hence the single answer.
    service->handler(args, [invocation, output](int status, const std::string& out, const std::string& err) {
        answer(invocation, output, status, out, err);
    });
}

// An error that says the call was never run there, so another way may run it.
bool not_run(const GError* error) {
    static constexpr GDBusError unreached[] = {G_DBUS_ERROR_SERVICE_UNKNOWN, G_DBUS_ERROR_NAME_HAS_NO_OWNER,
                                               G_DBUS_ERROR_UNKNOWN_METHOD, G_DBUS_ERROR_UNKNOWN_OBJECT,
                                               G_DBUS_ERROR_UNKNOWN_INTERFACE};
    for (const GDBusError code : unreached) {
        if (g_error_matches(error, G_DBUS_ERROR, code)) return true;
    }
    return false;
}

} // namespace

guint export_call_service(GDBusConnection* bus, CallHandler handler) {
    if (bus == nullptr) return 0;
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // The Service belongs to the registration and is deleted by the function passed with it once
    // the object is unregistered.
    return g_dbus_connection_register_object(
        bus, call_path, node->interfaces[0], &vtable, new Service{std::move(handler)},
        [](gpointer data) { delete static_cast<Service*>(data); }, nullptr);
}

std::optional<int> call_running(GDBusConnection* bus, const std::string& name, const std::vector<std::string>& args,
                                int out, int err) {
    if (bus == nullptr || out < 0 || err < 0) return std::nullopt;
    // The list duplicates what is appended, so the caller keeps its own descriptors. Append
    // returns the index: in a new list out becomes 0 and err 1, the two handles the message names
    // below.
    auto fds = adopt(g_unix_fd_list_new());
    // A closed standard output or error cannot be handed over.
    if (g_unix_fd_list_append(fds.get(), out, nullptr) != 0 || g_unix_fd_list_append(fds.get(), err, nullptr) != 1) {
        return std::nullopt;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("aay"));
    for (const std::string& arg : args) g_variant_builder_add_value(&builder, g_variant_new_bytestring(arg.c_str()));
    GError* raw_error = nullptr;
    // No time limit: a feedback request waits on the network before it answers.
    GVariantPtr reply(g_dbus_connection_call_with_unix_fd_list_sync(
        bus, name.c_str(), call_path, call_interface, "Run",
        g_variant_new("(@aayhh)", g_variant_builder_end(&builder), 0, 1), G_VARIANT_TYPE("(i)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, G_MAXINT, fds.get(), nullptr, nullptr, &raw_error));
    const GErrorPtr error(raw_error);
    if (reply) {
        gint32 status = 0;
        g_variant_get(reply.get(), "(i)", &status);
        return status;
    }
    if (not_run(error.get())) return std::nullopt;
    // Run there, or perhaps run: trying again could do it twice.
    const GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
    const bool unwritten = remote && std::string_view(remote.get()) == output_failed;
    // The remote name has to be read before this strips it from the message:
    // "GDBus.Error:app.brenlo.Call.Error.Output: Broken pipe" becomes "Broken pipe".
    g_dbus_error_strip_remote_error(error.get());
    const std::string message = unwritten ? "brenlo: the answer could not be written: " + std::string(error->message)
                                          : "brenlo: the running Brenlo did not answer: " + std::string(error->message);
    (void)write_all(err, message + "\n");
    return 1;
}

Status write_all(int fd, std::string_view text) {
    // Blocked here, a broken pipe's signal stays with this thread and the
    // write fails with EPIPE instead; the signal is then taken back.
    sigset_t pipe_signal;
    sigset_t before;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
    Status status;
    // A write may take only part of the text: of 100 bytes with 60 taken, the last 40 go round
    // again.
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n >= 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        // The descriptor may be non-blocking, so a full pipe is waited for with poll instead of
        // being retried in a busy loop.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{fd, POLLOUT, 0};
            (void)::poll(&ready, 1, -1);
            continue;
        }
        const int failure = errno;
        // If SIGPIPE was already blocked on entry, a pending one may be the caller's own and is
        // left alone. The zero timeout takes the signal without waiting should none be pending.
        if (failure == EPIPE && !sigismember(&before, SIGPIPE)) {
            const timespec now{0, 0};
            (void)sigtimedwait(&pipe_signal, nullptr, &now);
        }
        status = Error{g_strerror(failure)};
        break;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return status;
}

} // namespace brenlo
