#pragma once

// Page windows under test: a small JSON app written to a temporary directory and loaded through
// the packaged-app form, a manual executor whose background work can be held back, and the
// development daemon's request log.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main/page_window/app_load.hpp"
#include "app/main/page_window/native_vop_ir_window.hpp"
#include "support/test_paths.hpp"
#include "ui/executor.hpp"
#include "core/json.hpp"
#include "runtime/store.hpp"

namespace page_window_tests {

namespace fs = std::filesystem;

// A manual executor whose background tasks can be held back and released later, so a test can
// act between the start of a fetch and its result.
class HeldExecutor final : public ui::Executor {
public:
    ui::ManualExecutor inner;
    bool hold = false;

    void background(std::function<void()> task) override {
        if (hold) {
            held_.push_back(std::move(task));
        } else {
            inner.background(std::move(task));
        }
    }
    void on_ui(QObject* context, std::function<void()> fn) override {
        inner.on_ui(context, std::move(fn));
    }
    void after(QObject* context, std::chrono::milliseconds delay,
               std::function<void()> fn) override {
        inner.after(context, delay, std::move(fn));
    }
    Clock::time_point now() const override { return inner.now(); }

    std::size_t held() const { return held_.size(); }
    void release() {
        hold = false;
        for (auto& task : held_) inner.background(std::move(task));
        held_.clear();
    }
    int run_pending() { return inner.run_pending(); }
    // Moves the clock, firing due timers, then runs what they queued.
    void advance(std::chrono::milliseconds by) {
        inner.advance(by);
        inner.run_pending();
    }

private:
    std::vector<std::function<void()>> held_;
};

inline void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Installs the executor and points the packaged apps at one app directory for the test's life.
class PageWindowFixture : public ::testing::Test {
protected:
    HeldExecutor executor;
    test_support::TempDir apps;

    void SetUp() override {
        saved_env_ = page_window::app_load_env();
        ui::Executor::install(&executor);
        page_window::AppLoadEnv env = saved_env_;
        env.bundled_tinket_dir = [dir = app_dir()](std::string_view) { return dir; };
        env.vaultrin_dir = [dir = app_dir()] { return dir; };
        page_window::app_load_env() = env;
    }
    void TearDown() override {
        windows_.clear();
        executor.run_pending();
        ui::Executor::install(nullptr);
        page_window::app_load_env() = saved_env_;
    }

    fs::path app_dir() const { return apps.path() / "app" / ".vop"; }

    // Writes an app whose pages are JSON trees (page id to tree), the first page the default,
    // drawn inside the wrapper tree when one is given.
    void write_app(const std::vector<std::pair<std::string, std::string>>& pages,
                   const std::string& wrapper = {}) {
        std::string manifest = R"({"defaultPage":")" + pages.front().first +
                               R"(","title":"Test","locales":["en"],)";
        if (!wrapper.empty()) {
            write_file(app_dir() / "wrapper.json", wrapper);
            manifest += R"("wrapper":"wrapper.json",)";
        }
        manifest += R"("pages":{)";
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (i) manifest += ',';
            manifest +=
                '"' + pages[i].first + R"(":{"tree":"pages/)" + pages[i].first + R"(.json"})";
            write_file(app_dir() / "pages" / (pages[i].first + ".json"), pages[i].second);
        }
        write_file(app_dir() / "app.json", manifest + "}}");
    }

    // A window on the written app, compiled and loaded (and its first fetches run).
    NativeVopIrWindow& open(std::uint16_t port, std::string app_id = "my-kel-computer",
                            std::string window_key = "vop-ir:test") {
        windows_.push_back(std::make_unique<NativeVopIrWindow>(std::move(window_key), port,
                                                               std::move(app_id), "notes"));
        executor.run_pending();
        return *windows_.back();
    }
    // The same, with the window's first fetches held back after the load applies.
    NativeVopIrWindow& open_holding_fetches(std::uint16_t port) {
        windows_.push_back(
            std::make_unique<NativeVopIrWindow>("vop-ir:test", port, "my-kel-computer", "notes"));
        executor.hold = true;
        executor.run_pending();
        return *windows_.back();
    }
    void close(NativeVopIrWindow& window) {
        std::erase_if(windows_, [&](const auto& w) { return w.get() == &window; });
    }

private:
    page_window::AppLoadEnv saved_env_;
    std::vector<std::unique_ptr<NativeVopIrWindow>> windows_;
};

inline core::JsonValue json(std::string_view text) {
    auto value = core::JsonValue::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : core::JsonValue();
}

inline std::vector<VopEventStep> steps(std::string_view text) {
    auto read = VopEventStep::deserialize_list(json(text));
    EXPECT_TRUE(read) << text;
    return read ? *read : std::vector<VopEventStep>{};
}

}  // namespace page_window_tests
