#include "shell/gtk/bridge_gtk.hpp"

#include <jsc/jsc.h>

#include <memory>

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_thread_gtk.hpp"
#include "shell/gtk/page_scheme_gtk.hpp"

namespace brenlo {

namespace {

// The page posts to window.webkit.messageHandlers.brenlo.
constexpr const char* handler_name = "brenlo";

struct ScriptReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
};

// A page's call waiting for its answer, which may come later from another
// thread's work.
struct PendingReply {
    std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref> reply;
    GObjectPtr<JSCContext> context;
};

PageReply reply_to(WebKitScriptMessageReply* reply, JSCContext* context) {
    auto pending = std::make_shared<PendingReply>(PendingReply{
        std::unique_ptr<WebKitScriptMessageReply, ScriptReplyUnref>(webkit_script_message_reply_ref(reply)),
        share(context)});
    return [pending](PageAnswer answer) {
        run_on_main([pending, answer = std::move(answer)] {
            if (answer.ok) {
                auto value = adopt(jsc_value_new_from_json(pending->context.get(), answer.value.text.c_str()));
                webkit_script_message_reply_return_value(pending->reply.get(), value.get());
            } else {
                webkit_script_message_reply_return_error_message(pending->reply.get(), answer.error.c_str());
            }
        });
    };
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
    PageReply reply = reply_to(script_reply, jsc_value_get_context(message));
    if (!is_page_uri(end.page_origin, webkit_web_view_get_uri(end.record->view))) {
        reply({false, nullptr, "The bridge serves only the application's own pages."});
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
