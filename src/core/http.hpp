#pragma once
// A small blocking HTTPS client. Every failure to get an answer (name,
// connection, secure channel, time-out, broken transfer) is an error value;
// an answer with any status is a response.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace brenlo {

enum class HttpMethod { get, post };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers; // name, value
    std::string body;                                         // sent with POST

    // Opening the connection, the secure channel included.
    std::chrono::seconds connect_timeout{10};
    // The longest wait without a single byte coming or going.
    std::chrono::seconds read_timeout{30};
    // The exchange as a whole; zero is no limit.
    std::chrono::seconds total_timeout{0};

    // A PEM file of the certificates to trust instead of the system's.
    std::string ca_file;
    std::string user_agent = "brenlo";
    // Plain http is refused unless asked for, redirects included.
    bool allow_plain_http = false;
    // Answers longer than this fail; zero is no limit.
    std::size_t max_body_bytes = 0;
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

// Follows redirects (at most 10), as browsers do, except that a POST
// answered with 301, 302 or 303 fails rather than turn into a GET without
// its body; 307 and 308 keep the method and the body. A request whose
// address or headers hold a control character is not sent. Error texts
// never show the user and password an address may carry.
Result<HttpResponse> http_send(const HttpRequest& request);

// Writes the body to `file` (created or truncated) instead of keeping it; the
// response's body stays empty. The file is left as far as it was written.
Result<HttpResponse> http_download(const HttpRequest& request, const std::filesystem::path& file);

// The address without the user and password it may carry.
std::string url_for_display(std::string_view url);
// `text` with the address's user and password (and the whole address) taken
// out, for texts that came from elsewhere and may quote them.
std::string without_credentials(std::string text, std::string_view url);

// A POST of a JSON text with the caller's headers; Content-Type is set.
inline HttpRequest json_post(std::string url, std::string json_body,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest request;
    request.method = HttpMethod::post;
    request.url = std::move(url);
    request.body = std::move(json_body);
    request.headers = std::move(headers);
    request.headers.emplace_back("Content-Type", "application/json");
    return request;
}

} // namespace brenlo
