#include "app/main/page_window/drafts.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <unistd.h>

#include "ui/executor.hpp"
#include "voice/private_write.hpp"
#include "core/fnv.hpp"
#include "core/json.hpp"

namespace page_window {

namespace {

// The newest write asked for each file: a write that finds a newer one asked after it does
// nothing, so the background writes land in the order they were made.
struct FileWrites {
    std::mutex mutex;
    std::map<std::filesystem::path, std::uint64_t> newest;
};
FileWrites& file_writes() {
    static FileWrites writes;
    return writes;
}

std::string draft_text(const DraftPage& page, const PageDraft& draft) {
    core::JsonObject fields;
    for (const auto& [field, text] : draft.fields) fields.insert_or_assign(field, text);
    core::JsonObject record{{"app", core::JsonValue(page.app)},
                            {"page", core::JsonValue(page.page)},
                            {"fields", core::JsonValue(std::move(fields))}};
    if (!draft.unfinished_save.empty())
        record.insert_or_assign("unfinishedSave", draft.unfinished_save);
    if (!draft.unfinished_path.empty()) {
        record.insert_or_assign("unfinishedPath", draft.unfinished_path);
        record.insert_or_assign("unfinishedVersion", draft.unfinished_version);
    }
    return core::JsonValue(std::move(record)).to_string();
}

// A file that is not a draft of this page (unreadable, cut short, another page's) is no draft.
PageDraft read_draft(const std::filesystem::path& file, const DraftPage& page) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    auto value = core::JsonValue::parse(text);
    const core::JsonObject* record = value ? value->if_object() : nullptr;
    if (!record) return {};
    auto text_of = [&](std::string_view key) -> const std::string* {
        const core::JsonValue* v = record->find(key);
        return v ? v->if_string() : nullptr;
    };
    const std::string* app = text_of("app");
    const std::string* name = text_of("page");
    if (!app || !name || *app != page.app || *name != page.page) return {};
    PageDraft draft;
    if (const core::JsonValue* fields = record->find("fields"); fields && fields->if_object())
        for (const auto& [field, text_value] : *fields->if_object())
            if (const std::string* typed = text_value.if_string()) draft.fields[field] = *typed;
    if (const std::string* file_name = text_of("unfinishedSave")) draft.unfinished_save = *file_name;
    if (const std::string* path = text_of("unfinishedPath")) draft.unfinished_path = *path;
    if (const std::string* version = text_of("unfinishedVersion")) draft.unfinished_version = *version;
    return draft;
}

// Replaces (or, for an empty draft, removes) the file unless a newer write was asked for.
void store_draft(const std::filesystem::path& file, std::uint64_t generation,
                 const std::optional<std::string>& bytes) {
    FileWrites& writes = file_writes();
    std::lock_guard lock(writes.mutex);
    if (writes.newest[file] != generation) return;
    if (!bytes) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    if (auto written = voice::write_private_atomic(file.parent_path(), file.filename().string(), *bytes);
        !written)
        std::fprintf(stderr, "kel-desktop: could not keep the typed text: %s\n",
                     written.error().c_str());
}

int IN_FLIGHT = 0;
bool QUITTING_WITH_WRITES = false;

bool is_zh(const std::string& locale) { return locale.starts_with("zh"); }

}  // namespace

DraftBook& drafts() {
    static DraftBook book;
    return book;
}

void DraftBook::set_dir(std::optional<std::filesystem::path> dir) {
    dir_ = std::move(dir);
    pages_.clear();
    dirty_.clear();
}

void DraftBook::forget_loaded() {
    pages_.clear();
    dirty_.clear();
}

std::filesystem::path DraftBook::file_of(const DraftPage& page) const {
    const std::uint64_t key = core::Fnv1a64().add(page.app).mix(0).add(page.page).value();
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.json", static_cast<unsigned long long>(key));
    return *dir_ / name;
}

const PageDraft& DraftBook::page(const DraftPage& page) {
    auto it = pages_.find(page);
    if (it != pages_.end()) return it->second;
    PageDraft draft = dir_ ? read_draft(file_of(page), page) : PageDraft{};
    return pages_.emplace(page, std::move(draft)).first->second;
}

void DraftBook::typed(const DraftPage& page, const std::string& field, std::string text) {
    if (!dir_) return;
    this->page(page);
    PageDraft& draft = pages_[page];
    auto it = draft.fields.find(field);
    if (it != draft.fields.end() && it->second == text) return;
    draft.fields[field] = std::move(text);
    changed(page);
}

void DraftBook::page_wrote(const DraftPage& page, const std::string& field,
                           const std::string& value) {
    if (!dir_) return;
    PageDraft& draft = pages_[page];
    auto it = draft.fields.find(field);
    if (it == draft.fields.end() || it->second == value) return;
    draft.fields.erase(it);
    changed(page);
}

void DraftBook::saved(const DraftPage& page, const std::map<std::string, std::string>& sent) {
    if (!dir_) return;
    this->page(page);
    PageDraft& draft = pages_[page];
    // What was typed after the save began stays a draft.
    for (const auto& [field, text] : sent) {
        auto it = draft.fields.find(field);
        if (it != draft.fields.end() && it->second == text) draft.fields.erase(it);
    }
    draft.unfinished_save.clear();
    draft.unfinished_path.clear();
    draft.unfinished_version.clear();
    changed(page);
}

void DraftBook::set_unfinished_save(const DraftPage& page, std::string file, std::string path,
                                    std::string version) {
    if (!dir_) return;
    this->page(page);
    PageDraft& draft = pages_[page];
    if (draft.unfinished_save == file && draft.unfinished_path == path &&
        draft.unfinished_version == version)
        return;
    draft.unfinished_save = std::move(file);
    draft.unfinished_path = std::move(path);
    draft.unfinished_version = std::move(version);
    changed(page);
}

void DraftBook::changed(const DraftPage& page) {
    dirty_[page] = true;
    write_later();
}

void DraftBook::write_later() {
    // Typing goes on moving the moment of the last change; the writes happen once it has been
    // quiet for the delay.
    last_change_ = ui::Executor::current().now();
    if (write_armed_) return;
    write_armed_ = true;
    struct Tick {
        static void arm(std::chrono::milliseconds wait) {
            ui::Executor::current().after(nullptr, wait, [] {
                DraftBook& book = drafts();
                const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(
                    ui::Executor::current().now() - book.last_change_);
                if (quiet < kDraftWriteDelay) {
                    arm(kDraftWriteDelay - quiet);
                    return;
                }
                book.write_armed_ = false;
                for (auto& [page, dirty] : book.dirty_)
                    if (dirty) book.write_page(page, false);
                book.dirty_.clear();
            });
        }
    };
    Tick::arm(kDraftWriteDelay);
}

void DraftBook::write_page(const DraftPage& page, bool now) {
    if (!dir_) return;
    const std::filesystem::path file = file_of(page);
    const PageDraft& draft = pages_[page];
    std::optional<std::string> bytes;
    if (!draft.empty()) bytes = draft_text(page, draft);
    std::uint64_t generation = 0;
    {
        FileWrites& writes = file_writes();
        std::lock_guard lock(writes.mutex);
        generation = ++writes.newest[file];
    }
    if (now) {
        store_draft(file, generation, bytes);
        return;
    }
    ui::Executor::current().background(
        [file, generation, bytes = std::move(bytes)] { store_draft(file, generation, bytes); });
}

void DraftBook::flush() {
    for (auto& [page, dirty] : dirty_)
        if (dirty) write_page(page, true);
    dirty_.clear();
}

int writes_in_flight() { return IN_FLIGHT; }
void begin_write() { ++IN_FLIGHT; }
void end_write() {
    if (IN_FLIGHT > 0) --IN_FLIGHT;
}

ui::Executor::Clock::time_point write_wait_deadline() {
    // A wait that follows another closely (the program quitting after its window waited) shares
    // its end; one long after starts its own.
    static std::optional<ui::Executor::Clock::time_point> deadline;
    const auto now = ui::Executor::current().now();
    if (!deadline || now > *deadline + kCloseWriteWait) deadline = now + kCloseWriteWait;
    return *deadline;
}

bool wait_for_writes() {
    if (IN_FLIGHT == 0) return true;
    const auto until = write_wait_deadline();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop, until] {
        if (IN_FLIGHT == 0 || ui::Executor::current().now() >= until) loop.quit();
    });
    poll.start(20);
    loop.exec();
    return IN_FLIGHT == 0;
}

bool quitting_with_writes() { return QUITTING_WITH_WRITES; }
void set_quitting_with_writes(bool on) { QUITTING_WITH_WRITES = on; }

std::string draft_restored_text(const std::string& locale, const std::string& unfinished_save) {
    if (!unfinished_save.empty()) {
        return is_zh(locale) ? unfinished_save + " 在窗口关闭前未能保存完成；你输入的文字已放回。"
                             : "The save of " + unfinished_save +
                                   " did not finish before its window closed; the text you typed "
                                   "is back.";
    }
    return is_zh(locale) ? "上次未保存的文字已放回。" : "Text you had not saved is back.";
}

std::string saving_text(const std::string& locale) {
    return is_zh(locale) ? "正在保存…" : "Saving…";
}

}  // namespace page_window
