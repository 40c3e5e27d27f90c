// The one-session rule of the system browser, its outcome channel and how a platform completion
// reads, with sessions the test plays and a manual executor for the UI thread.

#include <gtest/gtest.h>

#include <thread>

#include "app/system_browser/system_browser.hpp"
#include "ui/executor.hpp"

namespace {

using system_browser::BrowserOutcome;
using Kind = BrowserOutcome::Kind;
using system_browser::imp::outcome_of;
using system_browser::imp::SessionError;

// Drives the system browser with sessions that the test plays itself. The fixture installs a
// manual executor and a session factory; a start makes a PlayedSession, which leaves its
// completion callback in a Played record shared with the test. Calling that callback stands for
// the platform finishing, and the outcome reaches its receiver once the executor runs. Both
// installs reach beyond the fixture, so it takes them back after each test.
struct Played {
    sso::WebAuthSession::Done done;
    int cancels = 0;
};

class PlayedSession final : public sso::WebAuthSession {
public:
    explicit PlayedSession(std::shared_ptr<Played> played) : played_(std::move(played)) {}
    // The platform releases its completion handler with the session.
    ~PlayedSession() override { played_->done = nullptr; }
    // Nothing completes by itself: the session stays open until the test calls the stored callback
    // or the session is dropped.
    void start(const std::string&, std::string_view, Done done) override {
        played_->done = std::move(done);
    }
    // Counts without completing, so a cancelled session's waiter hears nothing from here.
    void cancel() override { ++played_->cancels; }

private:
    std::shared_ptr<Played> played_;
};

class SystemBrowser : public ::testing::Test {
protected:
    ui::ManualExecutor executor;
    std::vector<std::shared_ptr<Played>> played;

    void SetUp() override {
        ui::Executor::install(&executor);
        // The factory captures the fixture, which is why TearDown replaces it before the fixture
        // is gone.
        system_browser::install_session_factory([this] {
            played.push_back(std::make_shared<Played>());
            return std::make_unique<PlayedSession>(played.back());
        });
    }
    void TearDown() override {
        // The active session is released while the executor is still installed, so what its end
        // posts can be run below.
        if (auto id = system_browser::active_session()) system_browser::release(*id);
        system_browser::install_session_factory(nullptr);
        executor.run_pending();
        ui::Executor::install(nullptr);
    }
    // What the receiver of a started session got, once the UI thread ran.
    std::optional<BrowserOutcome> received(system_browser::Started& started) {
        // Shared with the callback, so an outcome that arrives after this function has returned
        // still has somewhere to go. The result is empty when none arrived.
        auto got = std::make_shared<std::optional<BrowserOutcome>>();
        started.outcome->receive([got](BrowserOutcome outcome) { *got = std::move(outcome); });
        executor.run_pending();
        return *got;
    }
};

TEST(OutcomeOf, ReadsThePlatformsCompletion) {
    const std::string domain(system_browser::imp::kErrorDomain);
    struct Row {
        std::optional<std::string> url;
        std::optional<SessionError> error;
        Kind kind;
        std::string text;
    };
    // Code 1 counts as a cancellation in the platform's own domain alone; from another domain it
    // is an error whose text gets the code appended, "Load failed (1)". A URL must have a scheme
    // to be a callback.
    const std::vector<Row> rows{
        {"app.kel.desktop:/auth-callback?code=1",
         {},
         Kind::Callback,
         "app.kel.desktop:/auth-callback?code=1"},
        {"/auth-callback?code=1", {}, Kind::Error, "callback URL without a string form"},
        {"", {}, Kind::Error, "callback URL without a string form"},
        {{}, SessionError{domain, 1, "cancelled"}, Kind::Cancelled, ""},
        {{}, SessionError{"other.domain", 1, "Load failed"}, Kind::Error, "Load failed (1)"},
        {{}, SessionError{domain, 3, "No window"}, Kind::Error, "No window (3)"},
        {{}, {}, Kind::Error, "no callback and no error"},
    };
    for (const Row& row : rows) {
        const BrowserOutcome outcome = outcome_of(row.url, row.error);
        EXPECT_EQ(outcome.kind, row.kind) << row.text;
        EXPECT_EQ(outcome.text, row.text);
    }
}

TEST_F(SystemBrowser, SessionsCountFromOneAndANewStartCancelsTheActiveOne) {
    auto first = system_browser::start("http://127.0.0.1:4999/authorize?x=1", "app.kel.desktop");
    ASSERT_TRUE(first);
    auto second = system_browser::start("http://127.0.0.1:4999/authorize?x=2", "app.kel.desktop");
    ASSERT_TRUE(second);
    // Compared with the first id and not with a fixed number, so sessions started earlier in the
    // process do not matter.
    EXPECT_EQ(second->id, first->id + 1);
    EXPECT_EQ(system_browser::active_session(), second->id);
    EXPECT_EQ(played[0]->cancels, 1);
    // The first session's handler is gone with its session: its waiter hears why.
    const auto outcome = received(*first);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::Error);
    EXPECT_EQ(outcome->text, "session dropped");

    // Releasing an id that is no longer active changes nothing.
    system_browser::release(first->id);
    EXPECT_EQ(system_browser::active_session(), second->id);
    EXPECT_EQ(played[1]->cancels, 0);
    system_browser::release(second->id);
    EXPECT_EQ(system_browser::active_session(), std::nullopt);
    EXPECT_EQ(played[1]->cancels, 1);
}

TEST_F(SystemBrowser, TheFirstCompletionWins) {
    auto started = system_browser::start("https://example.org/authorize", "app.kel.desktop");
    ASSERT_TRUE(started);
    // Copied out of the record because the session's destructor clears the stored callback; the
    // second call needs one that is still there.
    auto done = played[0]->done;
    done({Kind::Callback, "app.kel.desktop:/auth-callback?code=a"});
    done({Kind::Cancelled, {}});
    const auto outcome = received(*started);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->kind, Kind::Callback);
    EXPECT_EQ(outcome->text, "app.kel.desktop:/auth-callback?code=a");
}

TEST_F(SystemBrowser, ACompletionFromAnotherThreadReachesTheUiThread) {
    auto started = system_browser::start("https://example.org/authorize", "app.kel.desktop");
    ASSERT_TRUE(started);
    auto got = std::make_shared<std::optional<BrowserOutcome>>();
    started->outcome->receive([got](BrowserOutcome outcome) { *got = std::move(outcome); });
    // The join means the completion has been delivered in full, so the empty result below comes
    // from the executor not having run.
    std::thread([done = played[0]->done] { done({Kind::Cancelled, {}}); }).join();
    EXPECT_FALSE(*got);  // not before the UI thread runs
    executor.run_pending();
    ASSERT_TRUE(*got);
    EXPECT_EQ((*got)->kind, Kind::Cancelled);
}

TEST_F(SystemBrowser, RefusesOffTheUiThreadAndForABadUrl) {
    // Stays empty if the start succeeds, which would fail the comparison after the join.
    std::optional<std::string> off_thread;
    std::thread([&] {
        auto started = system_browser::start("https://example.org/a", "app.kel.desktop");
        if (!started) off_thread = started.error();
    }).join();
    EXPECT_EQ(off_thread, "the system browser must start on the main thread");
    // Empty text, no scheme, a bare path, a scheme that is not for the web, and a web scheme
    // without a host.
    for (const char* url : {"", "not a url", "/authorize", "file:///etc/passwd", "https://"}) {
        auto started = system_browser::start(url, "app.kel.desktop");
        ASSERT_FALSE(started) << url;
        EXPECT_EQ(started.error(), "invalid sign-in URL") << url;
    }
    // The factory records each session it makes, so an empty list shows that the refusals came
    // before any session was made.
    EXPECT_TRUE(played.empty());
}

}  // namespace
