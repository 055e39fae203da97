/*
 * Sends HTTP requests with libcurl and collects the answer in memory or in a file. http_send and
 * http_download each prepare a Sink and leave the transfer to perform, which checks the request,
 * sets up the handle and runs it. During the transfer curl calls back into functions here that
 * watch for silence, refuse some redirects and store the body. Those callbacks stop a transfer by
 * their return value and leave a flag behind, from which perform builds the error text. Addresses
 * are stripped of user and password before they appear in messages.
 */
#include "core/http.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <curl/curl.h>

namespace brenlo {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct FileDeleter {
    // Only a failed download gets here; a finished one is closed, and checked, by hand.
    void operator()(std::FILE* file) const { (void)std::fclose(file); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using File = std::unique_ptr<std::FILE, FileDeleter>;

// curl_global_init is not safe to race with other threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where write_body puts the answer: `file` if it is set, otherwise `text`, which must then not be
// null. A limit of 0 means no limit. The two flags record why a transfer was stopped.
struct Sink {
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    std::size_t limit = 0;
    std::size_t received = 0;
    bool over_limit = false;
    bool write_failed = false;
};

// curl's own low-speed limit averages over several seconds and so fires well
// after the read time-out; this watch ends the transfer once the answer has
// been awaited for that long without a single byte arriving. Connecting has
// its own time-out, and sending the body has none.
struct ReadWatch {
    CURL* handle = nullptr;
    std::chrono::steady_clock::duration limit{};
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    // No real count is negative, so the first call always differs from this and starts the wait
    // afresh.
    curl_off_t received = -1;
    bool expired = false;
};

// curl also calls this while no data moves, which is what makes silence measurable. With a limit
// of 20 s and the last byte noticed at second 5, the first call at or after second 25 ends the
// transfer.
int watch_reading(void* user, curl_off_t, curl_off_t received, curl_off_t to_send, curl_off_t sent) {
    auto* watch = static_cast<ReadWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    curl_off_t ready = 0;
    curl_easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
    // The pre-transfer time stays 0 until the connection is ready. A GET has nothing to send, so 0
    // >= 0 holds and its wait begins as soon as it is connected.
    const bool awaiting_answer = ready > 0 && sent >= to_send;
    // Until the answer is due, every call restarts the wait, so slow connecting or uploading does
    // not use up the read time-out.
    if (!awaiting_answer || received != watch->received) {
        watch->received = received;
        watch->last_progress = now;
        return 0;
    }
    if (now - watch->last_progress >= watch->limit) {
        watch->expired = true;
        return 1; // anything but 0 aborts the transfer
    }
    return 0;
}

// Redirects are followed as browsers do, except that a POST is never turned
// into a GET: 301, 302 and 303 would drop its body, and the final answer
// would then say nothing about whether the body arrived.
struct Redirects {
    bool post = false;
    long refused_status = 0;
};

// curl passes one header line at a time, without a terminating zero, and does so for each answer
// in a chain of redirects. In "HTTP/1.1 302 Found" the first space is at index 8 and the next
// three characters are the code. 307 and 308 keep the method and body, so they are let through.
std::size_t read_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* redirects = static_cast<Redirects*>(user);
    const std::string_view line(data, size * count);
    if (redirects->post && line.starts_with("HTTP/")) {
        const std::size_t space = line.find(' ');
        const std::string_view code = space == std::string_view::npos ? "" : line.substr(space + 1, 3);
        if (code == "301" || code == "302" || code == "303") {
            redirects->refused_status = std::stol(std::string(code));
            return 0; // anything but the length aborts the transfer
        }
    }
    return size * count;
}

enum class Space { allowed, refused };

// The cast matters where char is signed: bytes of 0x80 and above would otherwise be negative and
// count as control characters.
bool has_control_character(std::string_view text, Space space) {
    return std::any_of(text.begin(), text.end(), [space](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || (space == Space::refused && byte == ' ');
    });
}

// What a request may not carry: a control character would end a header line
// early and start another.
Status well_formed(const HttpRequest& request) {
    if (has_control_character(request.url, Space::refused)) {
        return Error{"the address holds a space or a control character"};
    }
    for (const auto& [name, value] : request.headers) {
        // A colon ends the name in a header line, so one inside the name would move part of it
        // into the value.
        if (name.empty() || has_control_character(name, Space::refused) || name.find(':') != std::string::npos) {
            return Error{"a header name is not a valid name"};
        }
        if (has_control_character(value, Space::allowed)) {
            return Error{"the header " + name + " holds a control character"};
        }
    }
    if (has_control_character(request.user_agent, Space::allowed)) {
        return Error{"the user agent holds a control character"};
    }
    return {};
}

// The count grows before the test, so the piece that crosses the limit is dropped whole. With a
// limit of 65536 and 60000 bytes received, a piece of 8000 makes 68000 and stops the transfer;
// reaching 65536 exactly is allowed.
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t length = size * count;
    sink->received += length;
    if (sink->limit != 0 && sink->received > sink->limit) {
        sink->over_limit = true;
        return 0; // anything but `length` aborts the transfer
    }
    if (sink->file != nullptr) {
        if (std::fwrite(data, 1, length, sink->file) != length) {
            sink->write_failed = true;
            return 0;
        }
    } else {
        sink->text->append(data, length);
    }
    return length;
}

// Success means that an HTTP answer arrived, whatever its status; judging the status is left to
// the caller. The response returned has an empty body, since the bytes went to the sink.
Result<HttpResponse> perform(const HttpRequest& request, Sink& sink) {
    const std::string shown = url_for_display(request.url);
    if (const Status sendable = well_formed(request); !sendable) {
        return Error{"the request to " + shown + " was not sent: " + sendable.error()};
    }
    init_curl_once();
    Easy easy(curl_easy_init());
    if (!easy) {
        return Error{"the HTTP client could not be set up"};
    }
    CURL* handle = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};

    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) {
        std::string line = name;
        line += ": ";
        line += value;
        lines.push_back(std::move(line));
    }
    if (request.method == HttpMethod::post) {
        // Without this, curl asks for "100 Continue" before larger bodies and
        // waits a second for servers that never send it.
        lines.emplace_back("Expect:");
    }
    HeaderList headers;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        // A failed append leaves the old list untouched and still owned by `headers`, which frees
        // it on return.
        if (grown == nullptr) {
            return Error{"the HTTP client ran out of memory"};
        }
        // Ownership is given up first because appending to a non-empty list returns the same head;
        // resetting to that pointer while still holding it would free the list in use.
        static_cast<void>(headers.release());
        headers.reset(grown);
    }

    const char* protocols = request.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects obey the same restriction, so an https address cannot lead on to plain http unless
    // the request allows it.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    // Signals would reach other threads of the program; threads make them useless anyway.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count() * 1000));
    ReadWatch watch;
    watch.handle = handle;
    watch.limit = request.read_timeout;
    // curl leaves progress calls off by default; without this line watch_reading would not run and
    // the read time-out would have no effect.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_reading);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    // curl takes 0 here as no limit on the whole transfer.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count() * 1000));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (!request.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
    }
    if (request.method == HttpMethod::post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes. curl does not copy the data set
        // below, so the request's body must stay unchanged until the transfer ends.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    Redirects redirects;
    redirects.post = request.method == HttpMethod::post;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &redirects);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(handle);
    // The flags are examined before curl's code, because a stop by a callback reaches curl as a
    // general write or abort error that would hide the real reason.
    if (redirects.refused_status != 0) {
        return Error{shown + " answered with a redirect (" + std::to_string(redirects.refused_status) +
                     ") that would turn the POST into a GET without its body"};
    }
    if (sink.over_limit) {
        return Error{"the answer from " + shown + " was larger than " + std::to_string(sink.limit) +
                     " bytes; reading stopped there"};
    }
    if (sink.write_failed) {
        return Error{"the answer from " + shown + " could not be written to disk"};
    }
    if (watch.expired) {
        return Error{"request to " + shown + " failed: timed out (no answer for " +
                     std::to_string(request.read_timeout.count()) + " s)"};
    }
    if (code != CURLE_OK) {
        std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            detail = "timed out (" + detail + ")";
        }
        // curl's own text may quote parts of the address, so it is cleaned as well.
        return Error{"request to " + shown + " failed: " + without_credentials(detail, request.url)};
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, {}};
}

} // namespace

std::string url_for_display(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return std::string(url);
    }
    const std::size_t authority = scheme_end + 3;
    const std::size_t authority_end = url.find_first_of("/?#", authority);
    const std::size_t at = url.rfind('@', authority_end == std::string_view::npos ? url.size() : authority_end);
    if (at == std::string_view::npos || at < authority) {
        return std::string(url);
    }
    return std::string(url.substr(0, authority)).append(url.substr(at + 1));
}

std::string without_credentials(std::string text, std::string_view url) {
    const std::string shown = url_for_display(url);
    // Equal lengths mean that nothing was removed, so there are no credentials to look for. Past
    // this point the address is known to contain "://".
    if (shown.size() == url.size()) {
        return text;
    }
    // The user and password as they stand in the address, and each alone.
    const std::size_t authority = url.find("://") + 3;
    const std::string_view userinfo = url.substr(authority, url.size() - shown.size() - 1);
    // Longer texts come first: replacing the user alone at the start would break up the full
    // address and the pair, which would then no longer be found.
    std::vector<std::string_view> secrets{url, userinfo};
    if (const std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
        secrets.push_back(userinfo.substr(colon + 1));
        secrets.push_back(userinfo.substr(0, colon));
    }
    for (const std::string_view secret : secrets) {
        if (secret.empty()) continue;
        const std::string replacement = secret == url ? shown : "…";
        for (std::size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + replacement.size())) {
            text.replace(at, secret.size(), replacement);
        }
    }
    return text;
}

// The body is attached on success only; whatever arrived before a failure is discarded.
Result<HttpResponse> http_send(const HttpRequest& request) {
    std::string body;
    Sink sink;
    sink.text = &body;
    sink.limit = request.max_body_bytes;
    auto response = perform(request, sink);
    if (response) {
        response->body = std::move(body);
    }
    return response;
}

Result<HttpResponse> http_download(const HttpRequest& request, const std::filesystem::path& file) {
    // Opening empties an existing file before the request is even checked, and a failed transfer
    // may leave part of an answer in it.
    File out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        return Error{"the file " + file.string() + " could not be opened for writing"};
    }
    Sink sink;
    sink.file = out.get();
    sink.limit = request.max_body_bytes;
    auto response = perform(request, sink);
    // Closing writes out what is still buffered, so a full disk may show only now. release() keeps
    // the deleter from closing the file again, and an earlier error from perform takes precedence
    // over this one.
    if (std::fclose(out.release()) != 0 && response) {
        return Error{"the answer from " + url_for_display(request.url) + " could not be written to disk"};
    }
    return response;
}

} // namespace brenlo
