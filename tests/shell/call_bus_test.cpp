// `brenlo call` handed to a running app with the caller's output, on a
// private bus: the app's side runs on a thread of its own, as the app's main
// loop would, while the caller waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/call_bus_linux.hpp"
#include "shell/gtk/gobject.hpp"

namespace brenlo {
namespace {

constexpr const char* app_name = "app.brenlo.CallTest";

// Returns only at end of file or on an error. End of file comes once no write end is open, so a
// test closes its own write end before it reads or waits for a reader.
std::string read_all(int fd) {
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Owns both ends. A closed end is set to -1, so closing early in a test and again in the
// destructor never closes a descriptor number that has since been reused.
struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        read = ends[0];
        write = ends[1];
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void close_write() {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// The running app: owns the name and, when asked to, offers the call.
class RunningApp {
public:
    // The thread borrows address and ready by reference, which holds because the constructor waits
    // for ready before it returns. The handler is moved into the thread's closure and lives as
    // long as the thread does.
    RunningApp(const std::string& address, bool offers_call, CallHandler handler) {
        std::promise<void> ready;
        thread_ = std::thread([&, offers_call, handler = std::move(handler)] {
            GMainContext* context = g_main_context_new();
            // GDBus delivers calls to the context that was the thread's default when the object
            // was exported, so this comes before the export. The handler then runs on this thread
            // while the test's thread waits in its call.
            g_main_context_push_thread_default(context);
            bus_ = adopt(g_dbus_connection_new_for_address_sync(
                address.c_str(),
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr));
            // Exported before the name is requested, so a caller that can see the name also finds
            // the call behind it.
            if (offers_call) export_call_service(bus_.get(), handler);
            GVariantPtr owned(g_dbus_connection_call_sync(
                bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", app_name, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
            loop_ = g_main_loop_new(context, FALSE);
            // By now the name has been requested and loop_ is set, so a test may call at once and
            // the destructor has a loop to quit.
            ready.set_value();
            g_main_loop_run(loop_);
            g_main_loop_unref(loop_);
            bus_.reset();
            g_main_context_pop_thread_default(context);
            g_main_context_unref(context);
        });
        ready.get_future().wait();
    }
    // Joining means the handler can't run after this. Tests declare whatever the handler captures
    // before the app, so those variables outlive the thread.
    ~RunningApp() {
        g_main_loop_quit(loop_);
        thread_.join();
    }

private:
    std::thread thread_;
    GObjectPtr<GDBusConnection> bus_;
    GMainLoop* loop_ = nullptr;
};

class CallBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_daemon_ = adopt(g_test_dbus_new(G_TEST_DBUS_NONE));
        g_test_dbus_up(bus_daemon_.get());
        address_ = g_test_dbus_get_bus_address(bus_daemon_.get());
        // A connection by address is a new one, not the process's shared session bus, so caller
        // and app are two separate peers on the bus although both live in this process.
        caller_ = adopt(g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr));
        ASSERT_NE(caller_, nullptr);
    }
    // Each test's app is a local and has already been joined here. The caller's connection is let
    // go while the daemon still runs.
    void TearDown() override {
        caller_.reset();
        g_test_dbus_down(bus_daemon_.get());
    }

    GObjectPtr<GTestDBus> bus_daemon_;
    std::string address_;
    GObjectPtr<GDBusConnection> caller_;
};

TEST_F(CallBus, TheAppWritesItsAnswerToTheCallersOutputAndErrorAndGivesItsStatus) {
    std::vector<std::string> seen;
    RunningApp app(address_, true, [&](const std::vector<std::string>& args, const CommandLineDone& done) {
        seen = args;
        done(4, "{\"answer\":1}\n", "brenlo: not saved: disk full\n");
    });
    Pipe out;
    Pipe err;
    // The last argument holds a lone 0xff byte, which is not valid UTF-8. A D-Bus string can't
    // carry it, so the comparison with seen shows that arguments arrive byte for byte.
    const std::vector<std::string> args = {"brenlo", "call", "add_later_item", "{\"text\":\"caf\xc3\xa9 \xff\"}"};
    // Both texts are far smaller than a pipe's buffer, so they can be written whole before anyone
    // reads them.
    EXPECT_EQ(call_running(caller_.get(), app_name, args, out.write, err.write), 4);
    out.close_write();
    err.close_write();
    EXPECT_EQ(seen, args);
    EXPECT_EQ(read_all(out.read), "{\"answer\":1}\n");
    EXPECT_EQ(read_all(err.read), "brenlo: not saved: disk full\n");
}

TEST_F(CallBus, AnAnswerLargerThanAPipeReachesANonBlockingReaderWhole) {
    // 3 << 20 is 3,145,728 bytes, 48 times Linux's usual 65,536-byte pipe buffer, so the writer
    // meets a full pipe and has to wait for room instead of taking EAGAIN as a failure.
    const std::string answer(3 << 20, 'x');
    RunningApp app(address_, true,
                   [&](const std::vector<std::string>&, const CommandLineDone& done) { done(0, answer, {}); });
    Pipe out;
    Pipe err;
    // Shared with the app through the handed-over descriptor, as a caller's
    // non-blocking output would be.
    ASSERT_EQ(::fcntl(out.write, F_SETFL, O_NONBLOCK), 0);
    // Started before the call: with nobody reading, the pipe would fill and the answer could never
    // be finished.
    auto reader = std::async(std::launch::async, [&] { return read_all(out.read); });
    EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, out.write, err.write), 0);
    out.close_write();
    EXPECT_EQ(reader.get().size(), answer.size());
}

TEST_F(CallBus, AReaderGoneFailsTheCallWithoutEndingEitherProcess) {
    const std::string answer(1 << 20, 'x');
    RunningApp app(address_, true,
                   [&](const std::vector<std::string>&, const CommandLineDone& done) { done(0, answer, {}); });
    Pipe out;
    Pipe err;
    // With the only read end closed, a write fails with EPIPE. It also raises SIGPIPE, whose
    // default action would end this whole test program.
    out.close_read();
    EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, out.write, err.write), 1);
    err.close_write();
    EXPECT_EQ(read_all(err.read), std::string("brenlo: the answer could not be written: ") + g_strerror(EPIPE) + "\n");
    // Both ends still answer: a second call goes through.
    Pipe again;
    Pipe again_err;
    auto reader = std::async(std::launch::async, [&] { return read_all(again.read); });
    EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, again.write, again_err.write), 0);
    again.close_write();
    EXPECT_EQ(reader.get().size(), answer.size());
}

// nullopt means that no app ran the call, which differs from a status the app gave. A caller may
// then do the work itself without it being done twice, which is why ran must stay false.
TEST_F(CallBus, ACallNoAppRanIsLeftToTheCaller) {
    bool ran = false;
    const auto handler = [&](const std::vector<std::string>&, const CommandLineDone& done) {
        ran = true;
        done(0, {}, {});
    };
    Pipe out;
    EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, out.write, out.write),
              std::nullopt)
        << "no one owns the name";
    {
        // Here the name has an owner but nothing was exported under it, so the bus delivers the
        // call and the reply is an error, unlike the unowned name above.
        RunningApp older(address_, false, handler);
        EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, out.write, out.write),
                  std::nullopt)
            << "an app that offers no such call";
    }
    EXPECT_FALSE(ran);
    EXPECT_EQ(call_running(caller_.get(), app_name, {"brenlo", "call", "get_state"}, 9999, out.write), std::nullopt)
        << "an output that is not open";
}

} // namespace
} // namespace brenlo
