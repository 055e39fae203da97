/*
 * Answers requests for the page's scheme from the assets built into the program. Registration
 * gives the context its own copy of the page origin, which comes back as the data of each request.
 * The handler checks the address against that origin, looks up the path, and builds found and
 * missing answers along the same route, so a miss reaches the page as an ordinary 404 with a body.
 */
#include "shell/gtk/page_scheme_gtk.hpp"

#include <libsoup/soup.h>

#include <optional>
#include <string_view>

#include "shell/assets.hpp"
#include "shell/gtk/gobject.hpp"

namespace brenlo {

namespace {

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const std::string& page_origin = *static_cast<std::string*>(data);
    const Asset* asset = nullptr;
    // The origin is checked before the path, so an address under another host finds no file even
    // if its path names one.
    if (is_page_uri(page_origin, webkit_uri_scheme_request_get_uri(request))) {
        asset = find_asset(embedded_assets(), webkit_uri_scheme_request_get_path(request));
    }
    std::optional<std::string> bytes = asset != nullptr ? asset_bytes(*asset) : std::nullopt;
    // Bytes exist only if an asset was found, so status 200 also means the asset pointer can be
    // followed below. An asset whose bytes cannot be had becomes a 404 too.
    int status = bytes ? 200 : 404;
    std::string content_type = bytes ? std::string(asset->content_type) : "text/plain";
    if (!bytes) bytes = "Not found";
    std::size_t size = bytes->size();
    // Copies the data, since the local string is gone when this function returns; the stream and
    // the response hold references of their own.
    GBytesPtr body(g_bytes_new(bytes->data(), size));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(body.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The content type alone is not shown to the page's fetch(); the
    // header is, and the page is never cached.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    // WebKitGTK applies a policy given as a header to custom schemes too
    // (checked with 2.50): the page reaches nothing but its own scheme.
    const std::string policy =
        status == 200 ? std::string(asset->content_security_policy) : std::string("default-src 'none'");
    if (!policy.empty()) soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes them
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

bool is_page_uri(const std::string& page_origin, const char* uri) {
    if (uri == nullptr) return false;
    const std::string prefix = page_origin + "/";
    return std::string_view(uri).starts_with(prefix);
}

void serve_page_scheme(WebKitWebContext* context, const std::string& page_origin) {
    // The handler runs long after this call, so it gets a copy of the origin, which the context
    // deletes through the last argument.
    webkit_web_context_register_uri_scheme(
        context, page_scheme, serve_asset, new std::string(page_origin),
        +[](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

} // namespace brenlo
