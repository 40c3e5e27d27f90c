/*
 * Chooses a window's start locale by matching a wanted tag against the app's list, and keeps the
 * person's pick in a one-key JSON file. start_locale tries the saved choice, then the desktop's
 * language. keep_chosen_locale is the writing side. Both depend on the process-wide choice that
 * set_language_choice fills at start-up and do nothing before that. A mutex guards this choice,
 * and file work is done after the lock is released.
 */
#include "vop/language_choice.hpp"

#include "vop/private_file.hpp"
#include "vop/record_reader.hpp"
#include "core/json.hpp"
#include "runtime/state_file.hpp"
#include "runtime/text_case.hpp"

#include <cstdio>
#include <mutex>

namespace vop {

namespace {

// Plain ASCII arithmetic, unlike std::tolower, does not depend on the C locale and passes other
// bytes through unchanged.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Lower case with "_" read as "-", so "zh_CN" and "zh-cn" are one tag.
std::string folded(std::string_view tag) {
    std::string out;
    for (char c : tag) out.push_back(c == '_' ? '-' : lower(c));
    return out;
}

// "zh_Hant-TW" gives "zh". A tag without a separator, such as "en", is kept whole, because find
// then gives npos.
std::string language_of(std::string_view tag) {
    const std::string f = folded(tag);
    return f.substr(0, f.find('-'));
}

// A function-local static is built on first use, so callers do not depend on the initialisation
// order of other source files.
std::mutex& choice_mutex() {
    static std::mutex mutex;
    return mutex;
}

// Read or change this only with choice_mutex held; the reference itself carries no lock.
std::optional<LanguageChoice>& process_choice() {
    static std::optional<LanguageChoice> choice;
    return choice;
}

constexpr std::array<std::string_view, 1> kLanguageChoiceKeys = {"locale"};

}  // namespace

// Checks the shape only, not whether such a language exists: "zh_CN" and "xx" pass, while "",
// "-en" and "en.UTF-8" do not.
bool is_locale_code(std::string_view locale) {
    if (locale.empty() || locale.size() > 35) return false;
    if (!((locale[0] >= 'a' && locale[0] <= 'z') || (locale[0] >= 'A' && locale[0] <= 'Z'))) return false;
    for (char c : locale) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '_';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> desktop_locale(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        // An empty variable counts as unset, so an empty LC_ALL with LANG "de_DE.UTF-8" gives
        // "de-DE".
        if (value == nullptr || *value == '\0') continue;
        std::string_view text(value);
        // language[_territory][.codeset][@modifier]
        text = text.substr(0, text.find_first_of(".@"));
        // The first variable with text decides alone: LC_ALL "C" gives none even when LANG names a
        // language. The codeset is cut off before this test, so "C.UTF-8" is caught too.
        if (text == "C" || text == "POSIX" || !is_locale_code(text)) return std::nullopt;
        std::string tag(text);
        for (char& c : tag) c = c == '_' ? '-' : c;
        return tag;
    }
    return std::nullopt;
}

std::optional<std::string> offered_locale(std::string_view wanted, const std::vector<std::string>& offered) {
    if (wanted.empty()) return std::nullopt;
    const std::string tag = folded(wanted);
    // The whole list is searched for the same tag before the language alone is tried, so "pt-BR"
    // against {"pt-PT", "pt_BR"} gives "pt_BR". The result keeps the app's own spelling.
    for (const auto& locale : offered)
        if (folded(locale) == tag) return locale;
    // With no equal tag, "zh-TW" against {"en", "zh-CN"} gives "zh-CN".
    const std::string language = language_of(wanted);
    for (const auto& locale : offered)
        if (!locale.empty() && language_of(locale) == language) return locale;
    return std::nullopt;
}

std::optional<std::string> load_language_choice(const std::filesystem::path& settings_dir) {
    const std::filesystem::path file = settings_dir / kLanguageChoiceFileName;
    runtime::StateFileRead read = runtime::read_state_file(file);
    if (read.missing) return std::nullopt;
    std::optional<std::string> locale;
    if (read.text && runtime::is_utf8_text(*read.text)) {
        auto value = core::read_json_text<std::string>(*read.text, [](core::JsonReader& r) {
            std::string value;
            read_strict_record(r, "a language choice", kLanguageChoiceKeys, 0b1,
                               [&](int) { value = r.take_string("a text"); });
            return value;
        });
        if (value) locale = std::move(*value);
    }
    // A record that parses but holds no locale code, such as an empty text, goes on to the same
    // handling as a broken file.
    if (locale && is_locale_code(*locale)) return *locale;
    // A choice that cannot be read is no choice, said once: the file goes aside, so the next
    // read finds none and the next choice is kept afresh.
    if (read.text) {
        read.problem = "it holds no language";
        if (auto moved = runtime::set_state_file_aside(file)) read.set_aside = *moved;
    }
    runtime::report_state_file({"language", file, read.set_aside, read.problem});
    return std::nullopt;
}

std::expected<void, std::string> save_language_choice(const std::filesystem::path& settings_dir,
                                                      std::string_view locale) {
    // Refused before anything is written, since load_language_choice would set such a file aside.
    if (!is_locale_code(locale)) return std::unexpected("not a locale code");
    std::error_code ec;
    std::filesystem::create_directories(settings_dir, ec);
    if (ec) return std::unexpected(ec.message());
    std::string text = "{\n  \"locale\": ";
    core::write_json_string(text, locale);
    text += "\n}\n";
    return write_private_file_atomically(settings_dir / kLanguageChoiceFileName, text);
}

void set_language_choice(std::optional<LanguageChoice> choice) {
    std::lock_guard lock(choice_mutex());
    process_choice() = std::move(choice);
}

std::optional<std::string> start_locale(const std::vector<std::string>& offered) {
    // A copy is taken under the lock, so that another thread may replace the choice while the file
    // is being read here.
    std::optional<LanguageChoice> choice;
    {
        std::lock_guard lock(choice_mutex());
        choice = process_choice();
    }
    if (!choice) return std::nullopt;
    // A saved language that this app does not offer falls through to the desktop's. Saved "fr" and
    // desktop "de-AT" against {"en", "de"} give "de".
    if (auto chosen = load_language_choice(choice->settings_dir))
        if (auto locale = offered_locale(*chosen, offered)) return locale;
    if (choice->desktop) return offered_locale(*choice->desktop, offered);
    return std::nullopt;
}

void keep_chosen_locale(std::string_view locale) {
    if (!is_locale_code(locale)) return;
    std::filesystem::path dir;
    {
        std::lock_guard lock(choice_mutex());
        if (!process_choice()) return;
        dir = process_choice()->settings_dir;
    }
    // Saves a write when nothing changed. The comparison is exact, so "zh_CN" after "zh-CN" is
    // written again, and a missing choice never equals a locale. Loading first also moves an
    // invalid file aside before it would be overwritten.
    if (load_language_choice(dir) == locale) return;
    if (auto saved = save_language_choice(dir, locale); !saved)
        std::fprintf(stderr, "kel-desktop: the chosen language is not kept: %s\n", saved.error().c_str());
}

}  // namespace vop
