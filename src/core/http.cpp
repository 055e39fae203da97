#include "core/http.hpp"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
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
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using File = std::unique_ptr<std::FILE, FileDeleter>;

// curl_global_init is not safe to race with other threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
    curl_off_t received = -1;
    bool expired = false;
};

int watch_reading(void* user, curl_off_t, curl_off_t received, curl_off_t to_send, curl_off_t sent) {
    auto* watch = static_cast<ReadWatch*>(user);
    const auto now = std::chrono::steady_clock::now();
    curl_off_t ready = 0;
    curl_easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &ready);
    const bool awaiting_answer = ready > 0 && sent >= to_send;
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

Result<HttpResponse> perform(const HttpRequest& request, Sink& sink) {
    init_curl_once();
    Easy easy(curl_easy_init());
    if (!easy) {
        return Error{"the HTTP client could not be set up"};
    }
    CURL* handle = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};

    std::vector<std::string> lines;
    for (const auto& [name, value] : request.headers) {
        lines.push_back(name + ": " + value);
    }
    if (request.method == HttpMethod::post) {
        // Without this, curl asks for "100 Continue" before larger bodies and
        // waits a second for servers that never send it.
        lines.emplace_back("Expect:");
    }
    HeaderList headers;
    for (const std::string& line : lines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) {
            return Error{"the HTTP client ran out of memory"};
        }
        static_cast<void>(headers.release());
        headers.reset(grown);
    }

    const char* protocols = request.allow_plain_http ? "http,https" : "https";
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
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
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, watch_reading);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count() * 1000));
    curl_easy_setopt(handle, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (!request.ca_file.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
    }
    if (request.method == HttpMethod::post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    }
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(handle);
    if (sink.over_limit) {
        return Error{"the answer from " + request.url + " was larger than " + std::to_string(sink.limit) + " bytes"};
    }
    if (sink.write_failed) {
        return Error{"the answer from " + request.url + " could not be written to disk"};
    }
    if (watch.expired) {
        return Error{"request to " + request.url + " failed: timed out (no answer for " +
                     std::to_string(request.read_timeout.count()) + " s)"};
    }
    if (code != CURLE_OK) {
        std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        if (code == CURLE_OPERATION_TIMEDOUT) {
            detail = "timed out (" + detail + ")";
        }
        return Error{"request to " + request.url + " failed: " + detail};
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, {}};
}

} // namespace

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
    File out(std::fopen(file.c_str(), "wb"));
    if (!out) {
        return Error{"the file " + file.string() + " could not be opened for writing"};
    }
    Sink sink;
    sink.file = out.get();
    sink.limit = request.max_body_bytes;
    auto response = perform(request, sink);
    if (std::fclose(out.release()) != 0 && response) {
        return Error{"the answer from " + request.url + " could not be written to disk"};
    }
    return response;
}

} // namespace brenlo
