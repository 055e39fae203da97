#include "core/http.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace brenlo {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

class HttpTest : public ::testing::Test {
protected:
    HttpsTestServer server;
    std::mutex mutex;
    std::vector<httplib::Request> received;
    // Lets a held answer go once the test is over, so the server stops at once.
    std::condition_variable slow_released;
    bool tearing_down = false;

    void SetUp() override {
        auto record = [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(mutex);
                received.push_back(request);
            }
            response.status =
                std::stoi(request.get_param_value("status").empty() ? "200" : request.get_param_value("status"));
            response.set_content("answer to " + request.method, "text/plain");
        };
        server.server().Get("/echo", record);
        server.server().Post("/echo", record);
        auto slow = [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex);
            slow_released.wait_for(lock, 3s, [this] { return tearing_down; });
            response.set_content("late", "text/plain");
        };
        server.server().Get("/slow", slow);
        server.server().Post("/slow", slow);
        server.server().Get("/big", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(300000, 'b'), "application/octet-stream");
        });
        server.server().Get("/moved", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(server.url("/echo"));
        });
        auto redirect = [this](const httplib::Request& request, httplib::Response& response) {
            response.set_redirect(server.url("/echo"), std::stoi(request.get_param_value("status")));
        };
        server.server().Get("/redirect", redirect);
        server.server().Post("/redirect", redirect);
        server.start();
    }

    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            tearing_down = true;
        }
        slow_released.notify_all();
    }

    HttpRequest request_to(const std::string& path) {
        HttpRequest request;
        request.url = server.url(path);
        request.ca_file = HttpsTestServer::ca_file();
        return request;
    }
};

TEST_F(HttpTest, PostsAJsonBodyWithTheCallersHeadersAsItIs) {
    const std::string body = R"({"message":"Café ☕\nnext line","type":"idea"})";
    HttpRequest request = json_post(server.url("/echo"), body, {{"Authorization", "Bearer 0123abcd"}});
    request.ca_file = HttpsTestServer::ca_file();
    const auto response = http_send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "answer to POST");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[0].get_header_value("Authorization"), "Bearer 0123abcd");
    EXPECT_EQ(received[0].get_header_value("Content-Type"), "application/json");
    EXPECT_FALSE(received[0].has_header("Expect"));
}

TEST_F(HttpTest, GivesEveryStatusBackAsAnAnswer) {
    for (const int status : {201, 204, 400, 401, 404, 500}) {
        HttpRequest request = request_to("/echo?status=" + std::to_string(status));
        request.headers = {{"Accept", "application/json"}};
        request.user_agent = "brenlo-test/1";
        const auto response = http_send(request);
        ASSERT_TRUE(response) << status << ": " << response.error();
        EXPECT_EQ(response->status, status);
    }
    EXPECT_EQ(received.back().get_header_value("Accept"), "application/json");
    EXPECT_EQ(received.back().get_header_value("User-Agent"), "brenlo-test/1");
}

TEST_F(HttpTest, FollowsRedirects) {
    const auto response = http_send(request_to("/moved"));
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "answer to GET");
}

TEST_F(HttpTest, APostIsNeverTurnedIntoAGet) {
    for (const int status : {301, 302, 303, 307, 308}) {
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        HttpRequest request = json_post(server.url("/redirect?status=" + std::to_string(status)), R"({"n":1})");
        request.ca_file = HttpsTestServer::ca_file();
        const auto response = http_send(request);
        {
            std::lock_guard lock(mutex);
            if (status >= 307) {
                ASSERT_TRUE(response) << status << ": " << response.error();
                EXPECT_EQ(response->body, "answer to POST") << status;
                ASSERT_EQ(received.size(), 1u) << status;
                EXPECT_EQ(received[0].body, R"({"n":1})") << status;
            } else {
                ASSERT_FALSE(response) << status;
                EXPECT_NE(response.error().find("redirect (" + std::to_string(status) + ")"), std::string::npos)
                    << response.error();
                EXPECT_TRUE(received.empty()) << status;
            }
        }
        // A GET follows every kind.
        EXPECT_TRUE(http_send(request_to("/redirect?status=" + std::to_string(status)))) << status;
    }
}

// A control character would end a header line early and start another.
TEST_F(HttpTest, SendsNothingWithAControlCharacterInTheAddressOrAHeader) {
    const struct {
        const char* why;
        std::string url_suffix;
        std::pair<std::string, std::string> header;
        std::string user_agent;
    } cases[] = {
        {"CR LF in a header value", "", {"Authorization", "Bearer x\r\nX-Injected: 1"}, "brenlo"},
        {"LF in a header value", "", {"Authorization", "Bearer x\nX-Injected: 1"}, "brenlo"},
        {"NUL in a header value", "", {"Authorization", std::string("Bearer x\0y", 10)}, "brenlo"},
        {"a colon in a header name", "", {"X-A: b\r\nX-Injected", "1"}, "brenlo"},
        {"CR LF in the user agent", "", {"Accept", "*/*"}, "brenlo\r\nX-Injected: 1"},
        {"CR LF in the address", "\r\nX-Injected: 1", {"Accept", "*/*"}, "brenlo"},
        {"a space in the address", " HTTP/1.1", {"Accept", "*/*"}, "brenlo"},
    };
    for (const auto& c : cases) {
        HttpRequest request = request_to("/echo" + c.url_suffix);
        request.headers = {c.header};
        request.user_agent = c.user_agent;
        const auto response = http_send(request);
        ASSERT_FALSE(response) << c.why;
        EXPECT_NE(response.error().find("not sent"), std::string::npos) << c.why << ": " << response.error();
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(received.empty());
}

TEST(HttpTextTest, AddressesAreShownWithoutTheirCredentials) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://user:pw@example.org/path?q=1", "https://example.org/path?q=1"},
        {"https://user@example.org", "https://example.org"},
        {"https://user:p@ss@example.org:8443/", "https://example.org:8443/"},
        {"https://example.org/a@b", "https://example.org/a@b"},
        {"https://example.org?mail=a@b", "https://example.org?mail=a@b"},
        {"not a url @ all", "not a url @ all"},
    };
    for (const auto& [url, shown] : cases) {
        EXPECT_EQ(url_for_display(url), shown) << url;
    }
    EXPECT_EQ(without_credentials("could not reach https://user:pw@example.org/ as user (pw)",
                                  "https://user:pw@example.org/"),
              "could not reach https://example.org/ as … (…)");
}

TEST_F(HttpTest, FailsWithoutAnAnswer) {
    const auto changed = [&](const std::string& path, const std::function<void(HttpRequest&)>& change) {
        HttpRequest request = request_to(path);
        change(request);
        return request;
    };
    const struct {
        const char* why;
        HttpRequest request;
    } cases[] = {
        // The system's roots do not know the test certificate.
        {"untrusted certificate", changed("/echo", [](HttpRequest& r) { r.ca_file.clear(); })},
        {"plain http refused", changed("/echo", [](HttpRequest& r) { r.url = "http://127.0.0.1:9/echo"; })},
        {"nobody listening", changed("/echo", [](HttpRequest& r) { r.url = "https://127.0.0.1:9/echo"; })},
        {"no answer within the read time-out", changed("/slow", [](HttpRequest& r) { r.read_timeout = 1s; })},
        {"answer too large", changed("/big", [](HttpRequest& r) { r.max_body_bytes = 100000; })},
        {"not a URL", changed("/echo", [](HttpRequest& r) { r.url = "::"; })},
    };
    for (const auto& c : cases) {
        const auto response = http_send(c.request);
        ASSERT_FALSE(response) << c.why;
        EXPECT_FALSE(response.error().empty()) << c.why;
    }
    std::lock_guard lock(mutex);
    EXPECT_TRUE(received.empty());
}

TEST_F(HttpTest, TheReadTimeOutCountsFromTheLastByteNotAnAverage) {
    // The service takes a note and answers after 3 s; a 1 s read time-out
    // must end the wait near 1 s, well before that answer would come.
    HttpRequest request = json_post(server.url("/slow"), R"({"message":"note"})");
    request.ca_file = HttpsTestServer::ca_file();
    request.read_timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    const auto response = http_send(request);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response);
    EXPECT_NE(response.error().find("timed out"), std::string::npos) << response.error();
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 2500ms);
}

TEST_F(HttpTest, DownloadsIntoAFile) {
    testing::TempFolder folder;
    const auto file = folder.path() / "big.bin";
    const auto response = http_download(request_to("/big"), file);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    EXPECT_TRUE(response->body.empty());
    EXPECT_EQ(testing::read_file(file), std::string(300000, 'b'));
    EXPECT_FALSE(http_download(request_to("/big"), folder.path() / "missing" / "big.bin"));
}

} // namespace
} // namespace brenlo
