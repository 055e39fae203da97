#include "core/feedback.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/fixture.hpp"
#include "support/https_server.hpp"

namespace brenlo {
namespace {

using namespace std::chrono_literals;

struct Received {
    std::string method;
    std::string path;
    std::string body;
    std::string authorization;
    std::string content_type;
};

// A feedback service on 127.0.0.1 that records every note and answers with a
// status the test chooses, or holds the answer back until released.
class FakeService {
public:
    FakeService() {
        https_.server().Post("/", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            received_.push_back({request.method, request.path, request.body, request.get_header_value("Authorization"),
                                 request.get_header_value("Content-Type")});
            changed_.wait(lock, [this] { return !hold_answers_; });
            response.status = status_;
        });
        https_.start();
    }

    ~FakeService() { release(); }

    std::string url() const { return https_.url(""); }
    void answer_with(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    void hold_answers() {
        std::lock_guard lock(mutex_);
        hold_answers_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_answers_ = false;
        changed_.notify_all();
    }
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Received> received_;
    int status_ = 204;
    bool hold_answers_ = false;
    // Last, so the server stops before the state its handler uses goes.
    testing::HttpsTestServer https_;
};

class FeedbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.now = [] { return testing::at("2026-03-05T09:07:00.250+00:00"); };
        settings.endpoint = service_->url();
        settings.token = std::string(48, 'a');
        settings.ca_file = testing::HttpsTestServer::ca_file();
    }

    std::optional<std::string> send(const std::string& message, const std::string& kind = "general",
                                    const std::string& locale = "en-GB") {
        return send_feedback(app, settings, message, kind, locale);
    }

    bool store_has_install_id() const {
        return std::filesystem::exists(fixture.file) && fixture.reread().contains("installId");
    }

    testing::Fixture fixture;
    AppContext& app = fixture.app;
    std::unique_ptr<FakeService> service_ = std::make_unique<FakeService>();
    FeedbackSettings settings;
};

TEST_F(FeedbackTest, PostsTheTrimmedNoteAsCompactUtf8WithTheBearerToken) {
    ASSERT_EQ(send(" \n\t Café — ☕ 😀 \"q\" \\ line one\nline two \u3000\n", " idea ", ""), std::nullopt);

    const auto received = service_->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].path, "/");
    EXPECT_EQ(received[0].authorization, "Bearer " + std::string(48, 'a'));
    EXPECT_EQ(received[0].content_type, "application/json");
    EXPECT_EQ(received[0].body, "{\"message\":\"Café — ☕ 😀 \\\"q\\\" \\\\ line one\\nline two\","
                                "\"type\":\" idea \",\"appVersion\":\"0.1.0\",\"os\":\"" +
                                    build_os_text() +
                                    "\",\"locale\":\"\","
                                    "\"installId\":\"00000000-0000-4000-8000-000000000001\","
                                    "\"ts\":\"2026-03-05T09:07:00.250+00:00\"}");
#if defined(__linux__) && defined(__x86_64__)
    EXPECT_EQ(build_os_text(), "linux x86_64");
#endif
}

TEST_F(FeedbackTest, KindFallsBackToGeneralOnlyWhenBlank) {
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"", "general"}, {" \t ", "general"}, {"feature", "feature"}, {"bug", "bug"}, {" idea ", " idea "}};
    for (const auto& [kind, type] : kinds) {
        ASSERT_EQ(send("note", kind), std::nullopt);
        EXPECT_EQ(Json::parse(service_->received().back().body)["type"], type) << '"' << kind << '"';
    }
}

TEST_F(FeedbackTest, TheInstallationIdIsMadeByTheFirstNoteAndKept) {
    ASSERT_EQ(send("first"), std::nullopt);
    EXPECT_TRUE(store_has_install_id());
    ASSERT_EQ(send("second"), std::nullopt);
    const auto received = service_->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(Json::parse(received[0].body)["installId"], "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(Json::parse(received[1].body)["installId"], "00000000-0000-4000-8000-000000000001");
    EXPECT_EQ(fixture.next_id, 1);
}

TEST_F(FeedbackTest, ABlankNoteSendsNothingAndMakesNoInstallationId) {
    for (const char* blank : {"", "   ", " \n\t\r\n ", "\u00a0\u2028\u3000"}) {
        EXPECT_EQ(send(blank), std::optional<std::string>("Feedback was empty.")) << '"' << blank << '"';
    }
    settings.endpoint.clear();
    EXPECT_EQ(send("  "), std::optional<std::string>("Feedback was empty."));
    EXPECT_TRUE(service_->received().empty());
    EXPECT_FALSE(store_has_install_id());
    EXPECT_EQ(fixture.next_id, 0);
}

TEST_F(FeedbackTest, WithoutAConfiguredServiceNothingIsSent) {
    for (auto* unset : {&settings.endpoint, &settings.token}) {
        FeedbackSettings full = settings;
        unset->clear();
        auto failure = send("a note");
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("configured"), std::string::npos) << *failure;
        settings = full;
    }
    EXPECT_TRUE(service_->received().empty());
    EXPECT_FALSE(store_has_install_id());
}

TEST_F(FeedbackTest, StatusesBelow400AreSuccessAndTheRestNameTheirCode) {
    for (int status : {200, 201, 204}) {
        service_->answer_with(status);
        EXPECT_EQ(send("note"), std::nullopt) << status;
    }
    for (int status : {400, 401, 404, 500}) {
        service_->answer_with(status);
        auto failure = send("note");
        ASSERT_TRUE(failure.has_value()) << status;
        EXPECT_NE(failure->find(std::to_string(status)), std::string::npos) << *failure;
        EXPECT_EQ(failure->find(settings.token), std::string::npos);
    }
}

TEST_F(FeedbackTest, NoAnswerIsAFailureThatDescribesTheFault) {
    // The service takes the note but never answers: the read time-out ends the wait.
    service_->hold_answers();
    settings.read_timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    auto silent = send("note");
    const auto waited = std::chrono::steady_clock::now() - started;
    service_->release();
    ASSERT_TRUE(silent.has_value());
    EXPECT_NE(silent->find("timed out"), std::string::npos) << *silent;
    EXPECT_EQ(service_->received().size(), 1u);
    std::printf("no answer: failed after %.2f s with a 1 s read time-out\n",
                std::chrono::duration<double>(waited).count());

    // A certificate nobody vouches for: the secure channel is refused.
    settings.ca_file.clear();
    auto untrusted = send("note");
    ASSERT_TRUE(untrusted.has_value());
    EXPECT_EQ(service_->received().size(), 1u);

    // Nothing listens on the port any more.
    const std::string closed_url = service_->url();
    service_.reset();
    settings.endpoint = closed_url;
    auto refused = send("note");
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("could not be sent"), std::string::npos) << *refused;
}

TEST_F(FeedbackTest, TheCommandRunsOffTheMainThreadAndAnswersOnIt) {
    std::vector<Task> async_queue;
    std::vector<Task> main_queue;
    app.run_async = [&](Task task) { async_queue.push_back(std::move(task)); };
    app.post_main = [&](Task task) { main_queue.push_back(std::move(task)); };
    const CommandTable table = feedback_commands(settings);

    std::vector<Answer> answers;
    auto call = [&](const Json& args) {
        EXPECT_TRUE(route(table, app, "send_feedback", args, [&](Answer a) { answers.push_back(std::move(a)); }));
    };
    call(Json{{"message", "hello"}, {"kind", "bug"}, {"locale", "fr-FR"}, {"extra", true}});
    call(Json{{"message", "   "}, {"kind", "bug"}, {"locale", "fr-FR"}});
    call(Json{{"message", "hello"}, {"kind", nullptr}, {"locale", "fr-FR"}});
    call(Json{{"message", "hello"}, {"kind", "bug"}});
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(service_->received().empty()) << "arguments are read and the note sent on the worker";

    for (auto& task : async_queue) task();
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(service_->received().size(), 1u);
    for (auto& task : main_queue) task();

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_TRUE(answers[0].ok) << answers[0].error;
    EXPECT_TRUE(answers[0].value.tree().is_null());
    EXPECT_EQ(Json::parse(service_->received()[0].body)["locale"], "fr-FR");
    EXPECT_FALSE(answers[1].ok);
    EXPECT_EQ(answers[1].error, "Feedback was empty.");
    EXPECT_FALSE(answers[2].ok);
    EXPECT_FALSE(answers[3].ok);
    EXPECT_NE(answers[2].error.find("kind"), std::string::npos) << answers[2].error;
    EXPECT_NE(answers[3].error.find("locale"), std::string::npos) << answers[3].error;
}

TEST(FeedbackSettingsTest, EnvironmentOverridesTheBuild) {
    ::setenv("BRENLO_FEEDBACK_URL", "https://feedback.invalid", 1);
    ::setenv("BRENLO_FEEDBACK_TOKEN", "0123456789abcdef0123456789abcdef0123456789abcdef", 1);
    ::setenv("BRENLO_FEEDBACK_CA_FILE", "/tmp/ca.pem", 1);
    const FeedbackSettings from_environment = feedback_settings();
    ::unsetenv("BRENLO_FEEDBACK_URL");
    ::unsetenv("BRENLO_FEEDBACK_TOKEN");
    ::unsetenv("BRENLO_FEEDBACK_CA_FILE");
    EXPECT_EQ(from_environment.endpoint, "https://feedback.invalid");
    EXPECT_EQ(from_environment.token, "0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(from_environment.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(from_environment.connect_timeout, 10s);
    EXPECT_EQ(from_environment.read_timeout, 20s);
    EXPECT_EQ(feedback_settings().ca_file, "");
}

} // namespace
} // namespace brenlo
