#include "shell/gtk/bridge_gtk.hpp"

#include <jsc/jsc.h>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/gtk/page_scheme_gtk.hpp"

namespace brenlo {

namespace {

// The page posts to window.webkit.messageHandlers.brenlo.
constexpr const char* handler_name = "brenlo";

using ScriptReplyPtr = std::unique_ptr<WebKitScriptMessageReply, FreeWith<webkit_script_message_reply_unref>>;

// A page's call waiting for its answer, which may come later from another
// thread's work.
struct PendingReply {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;
};

Reply reply_to(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(
        PendingReply{ScriptReplyPtr(webkit_script_message_reply_ref(reply)), share(context)});
    return [pending](Answer answer) {
        run_on_main([pending, answer = std::move(answer)] {
            if (answer.ok) {
                // The answer goes as its JSON text, which the page parses: made
                // into script values here, a large state would be built once in
                // this process and copied value by value into the page's.
                auto value = adopt(jsc_value_new_string(pending->context.get(), answer.value.text.c_str()));
                webkit_script_message_reply_return_value(pending->reply.get(), value.get());
            } else {
                webkit_script_message_reply_return_error_message(pending->reply.get(), answer.error.c_str());
            }
        });
    };
}

// Whether the message nests deeper than the limit, walking by hand and
// stopping at the first value past it: turning a deep value into JSON text
// first takes time that grows with the square of its depth, on the main
// thread. Walked through the value's own accessors rather than a script, so
// this process never parses or runs one.
bool too_deep(JSCValue* message) {
    std::vector<std::pair<GObjectPtr<JSCValue>, std::size_t>> pending;
    pending.emplace_back(share(message), 1);
    while (!pending.empty()) {
        auto [value, depth] = std::move(pending.back());
        pending.pop_back();
        if (!jsc_value_is_object(value.get())) continue;
        if (depth > page_message_depth_limit) return true;
        GStrvPtr keys(jsc_value_object_enumerate_properties(value.get()));
        if (!keys) continue;
        for (char** key = keys.get(); *key != nullptr; ++key) {
            pending.emplace_back(adopt(jsc_value_object_get_property(value.get(), *key)), depth + 1);
        }
    }
    return false;
}

struct BridgeEnd {
    WindowRecord* record;
    std::string page_origin;
    const PageCall* handler;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* script_reply,
                    gpointer data) {
    const auto& end = *static_cast<BridgeEnd*>(data);
    if (end.record->window == nullptr) return FALSE;
    Reply reply = reply_to(script_reply, jsc_value_get_context(message));
    if (!is_page_uri(end.page_origin, webkit_web_view_get_uri(end.record->view))) {
        reply({false, nullptr, "The bridge serves only the application's own pages."});
        return TRUE;
    }
    if (too_deep(message)) {
        reply({false, nullptr, page_message_too_deep_text()});
        return TRUE;
    }
    GCharPtr text(jsc_value_to_json(message, 0));
    Result<PageMessage> decoded = decode_page_message(text ? text.get() : "");
    if (!decoded) {
        reply({false, nullptr, decoded.error()});
        return TRUE;
    }
    (*end.handler)(*end.record, *decoded, std::move(reply));
    return TRUE;
}

} // namespace

void connect_bridge(WebKitUserContentManager* content, WindowRecord& record, const std::string& page_origin,
                    const PageCall& handler) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, handler_name, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    g_signal_connect_data(
        content, signal.c_str(), G_CALLBACK(on_message), new BridgeEnd{&record, page_origin, &handler},
        +[](gpointer data, GClosure*) { delete static_cast<BridgeEnd*>(data); }, GConnectFlags{});
}

} // namespace brenlo
