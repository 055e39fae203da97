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

#include "core/platform.hpp"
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
            if (status_ >= 300 && status_ < 400) response.set_header("Location", https_.url("/moved"));
            if (!answer_body_.empty()) response.set_content(answer_body_, "text/plain");
        });
        // Where a redirect leads: it takes the note whichever way it comes.
        auto moved = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            received_.push_back({request.method, request.path, request.body, request.get_header_value("Authorization"),
                                 request.get_header_value("Content-Type")});
            response.status = 200;
        };
        https_.server().Post("/moved", moved);
        https_.server().Get("/moved", moved);
        https_.start();
    }

    ~FakeService() { release(); }

    std::string url() const { return https_.url(""); }
    void answer_with(int status) {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    void answer_body(std::string body) {
        std::lock_guard lock(mutex_);
        answer_body_ = std::move(body);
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
    std::string answer_body_;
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

    // What went wrong, or nothing when the service took the note.
    std::optional<std::string> send(const std::string& message, const std::string& kind = "general",
                                    const std::string& locale = "en-GB") {
        const Status sent = send_feedback(app, settings, message, kind, locale);
        return sent ? std::nullopt : std::optional<std::string>(sent.error());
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

// A redirect that would drop the note's body (301, 302, 303 turn a POST into
// a GET) never counts as sent; 307 and 308 carry the note on.
TEST_F(FeedbackTest, ARedirectedNoteArrivesWholeOrFails) {
    for (int status : {301, 302, 303, 307, 308}) {
        service_ = std::make_unique<FakeService>();
        settings.endpoint = service_->url();
        service_->answer_with(status);
        auto failure = send("note");
        const auto received = service_->received();
        const bool keeps_the_body = status >= 307;
        if (keeps_the_body) {
            EXPECT_EQ(failure, std::nullopt) << status;
            ASSERT_EQ(received.size(), 2u) << status;
            EXPECT_EQ(received[1].method, "POST") << status;
            EXPECT_EQ(received[1].path, "/moved") << status;
            EXPECT_EQ(Json::parse(received[1].body)["message"], "note") << status;
        } else {
            ASSERT_TRUE(failure.has_value()) << status;
            EXPECT_NE(failure->find("redirect (" + std::to_string(status) + ")"), std::string::npos) << *failure;
            EXPECT_EQ(received.size(), 1u) << status << ": the redirect is not followed";
        }
    }
}

TEST_F(FeedbackTest, AFloodOfAnAnswerIsCutOffAndFails) {
    service_->answer_with(200);
    service_->answer_body(std::string(max_feedback_reply_bytes - 1, 'x'));
    EXPECT_EQ(send("note"), std::nullopt);
    service_->answer_body(std::string(4 << 20, 'x'));
    auto failure = send("note");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("larger than " + std::to_string(max_feedback_reply_bytes) + " bytes"), std::string::npos)
        << *failure;
}

// A line break in the token or the address would add a header of its own;
// a user and password in the address are never repeated in a failure text.
TEST_F(FeedbackTest, RefusesControlCharactersAndNeverShowsCredentials) {
    const std::string good_endpoint = settings.endpoint;
    const std::string good_token = settings.token;
    const struct {
        const char* why;
        std::string endpoint;
        std::string token;
    } refused[] = {
        {"CR LF in the token", good_endpoint, good_token + "\r\nX-Injected: yes"},
        {"LF in the token", good_endpoint, good_token + "\nX-Injected: yes"},
        {"a space in the token", good_endpoint, "Bearer " + good_token},
        {"NUL in the token", good_endpoint, good_token + std::string(1, '\0') + "x"},
        {"CR LF in the address", good_endpoint + "\r\nX-Injected: yes", good_token},
        {"a tab in the address", good_endpoint + "\t", good_token},
        {"DEL in the address", good_endpoint + "\x7f", good_token},
    };
    for (const auto& c : refused) {
        settings.endpoint = c.endpoint;
        settings.token = c.token;
        auto failure = send("note");
        ASSERT_TRUE(failure.has_value()) << c.why;
        EXPECT_EQ(failure->find("X-Injected"), std::string::npos) << c.why << ": " << *failure;
    }
    EXPECT_TRUE(service_->received().empty());

    settings.token = good_token;
    const std::string port = good_endpoint.substr(good_endpoint.rfind(':') + 1);
    const std::string with_credentials[] = {"https://brenlo-user:s3cr%40t-pw@127.0.0.1:" + port,
                                            "https://brenlo-user:s3cr%40t-pw@127.0.0.1:1/",
                                            "https://brenlo-user:s3cr%40t-pw@no-such-host.invalid/"};
    for (const std::string& endpoint : with_credentials) {
        settings.endpoint = endpoint;
        service_->answer_with(500);
        auto failure = send("note");
        ASSERT_TRUE(failure.has_value()) << endpoint;
        EXPECT_EQ(failure->find("s3cr"), std::string::npos) << *failure;
        EXPECT_EQ(failure->find("brenlo-user"), std::string::npos) << *failure;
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

TEST_F(FeedbackTest, ANoteLongerThanAThoughtIsRefusedBeforeAnythingIsSent) {
    const CommandTable table = feedback_commands(settings);
    const auto call = [&](const std::string& message) {
        std::optional<Answer> answer;
        route(table, app, "send_feedback", Json{{"message", message}, {"kind", "bug"}, {"locale", "en-GB"}},
              [&](Answer a) { answer = std::move(a); });
        return answer.value_or(Answer{false, nullptr, "no answer"});
    };
    std::string at_limit = "  ";
    for (std::size_t n = 0; n < feedback_limit; ++n) at_limit += "\u00e9"; // two bytes, one character

    const Answer over = call(at_limit + "x\n");
    EXPECT_FALSE(over.ok);
    EXPECT_EQ(over.error, "send_feedback: argument \"message\" is 10001 characters long; the limit is 10000");
    EXPECT_TRUE(service_->received().empty());
    EXPECT_FALSE(store_has_install_id()) << "not even an installation id is made";

    const Answer within = call(at_limit + "\n");
    EXPECT_TRUE(within.ok) << within.error;
    ASSERT_EQ(service_->received().size(), 1u);
}

TEST(FeedbackSettingsTest, TheEnvironmentOverridesTheBuildOnlyInABuildMadeForTests) {
    ::setenv("BRENLO_FEEDBACK_URL", "https://feedback.invalid", 1);
    ::setenv("BRENLO_FEEDBACK_TOKEN", "0123456789abcdef0123456789abcdef0123456789abcdef", 1);
    ::setenv("BRENLO_FEEDBACK_CA_FILE", "/tmp/ca.pem", 1);
    ::setenv("BRENLO_FEEDBACK_ELSEWHERE", "notes@example.org", 1);
    const FeedbackSettings for_tests = feedback_settings(SettingsSource::build_or_environment);
    const FeedbackSettings release = feedback_settings(SettingsSource::build);
    ::unsetenv("BRENLO_FEEDBACK_URL");
    ::unsetenv("BRENLO_FEEDBACK_TOKEN");
    ::unsetenv("BRENLO_FEEDBACK_CA_FILE");
    ::unsetenv("BRENLO_FEEDBACK_ELSEWHERE");
    EXPECT_EQ(for_tests.endpoint, "https://feedback.invalid");
    EXPECT_EQ(for_tests.token, "0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(for_tests.ca_file, "/tmp/ca.pem");
    EXPECT_EQ(for_tests.elsewhere, "notes@example.org");
    EXPECT_EQ(for_tests.connect_timeout, 10s);
    EXPECT_EQ(for_tests.read_timeout, 20s);
    // This build names no service: a release built so stays without one.
    EXPECT_EQ(release.endpoint, "");
    EXPECT_EQ(release.token, "");
    EXPECT_EQ(release.ca_file, "");
    EXPECT_EQ(release.elsewhere, "");
    EXPECT_EQ(feedback_settings(SettingsSource::build_or_environment).ca_file, "");
}

// The page asks before a note is written; a build that cannot send says so,
// with the place it names, and a note sent anyway fails with the same reason.
TEST(FeedbackServiceTest, TellsWhetherTheBuildCanSendAndWhereElse) {
    const auto answer_of = [](const FeedbackSettings& settings) {
        testing::Fixture fixture;
        const CommandTable table = feedback_commands(settings);
        std::optional<Answer> answer;
        route(table, fixture.app, "get_feedback_service", Json::object(), [&](Answer a) { answer = std::move(a); });
        EXPECT_TRUE(answer && answer->ok);
        return answer ? Json(answer->value.tree()) : Json();
    };
    FeedbackSettings settings;
    settings.elsewhere = "  Write to notes@example.org  ";
    EXPECT_EQ(answer_of(settings), (Json{{"available", false}, {"elsewhere", "Write to notes@example.org"}}));
    settings.elsewhere = " ";
    EXPECT_EQ(answer_of(settings), (Json{{"available", false}}));
    settings.endpoint = "https://feedback.example";
    settings.token = "bad token";
    EXPECT_EQ(answer_of(settings), (Json{{"available", false}})) << "a token that cannot be sent";
    settings.token = "0123456789abcdef0123456789abcdef0123456789abcdef";
    settings.elsewhere = "notes@example.org";
    EXPECT_EQ(answer_of(settings), (Json{{"available", true}})) << "the place is only for a build without a service";

    testing::Fixture fixture;
    EXPECT_EQ(send_feedback(fixture.app, FeedbackSettings{}, "A note", "bug", "en").error(),
              "No feedback service is configured.");
}

} // namespace
} // namespace brenlo
