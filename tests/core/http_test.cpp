#include "core/http.hpp"

#include <chrono>
#include <condition_variable>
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
            response.status = std::stoi(request.get_param_value("status").empty() ? "200"
                                                                                    : request.get_param_value("status"));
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

TEST_F(HttpTest, FailsWithoutAnAnswer) {
    const struct {
        const char* why;
        HttpRequest request;
    } cases[] = {
        {"untrusted certificate", [&] {
             HttpRequest request = request_to("/echo");
             request.ca_file.clear(); // the system's roots do not know the test certificate
             return request;
         }()},
        {"plain http refused", [&] {
             HttpRequest request = request_to("/echo");
             request.url = "http://127.0.0.1:9/echo";
             return request;
         }()},
        {"nobody listening", [&] {
             HttpRequest request = request_to("/echo");
             request.url = "https://127.0.0.1:9/echo";
             return request;
         }()},
        {"no answer within the read time-out", [&] {
             HttpRequest request = request_to("/slow");
             request.read_timeout = 1s;
             return request;
         }()},
        {"answer too large", [&] {
             HttpRequest request = request_to("/big");
             request.max_body_bytes = 100000;
             return request;
         }()},
        {"not a URL", [&] {
             HttpRequest request = request_to("/echo");
             request.url = "::";
             return request;
         }()},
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
