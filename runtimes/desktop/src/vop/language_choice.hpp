#pragma once

// Which language a page window starts in: the one the person last chose (kept in the settings
// folder, for every app that offers it), else the desktop's (the locale variables), else the app's
// first.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vop {

inline constexpr std::string_view kLanguageChoiceFileName = "language.json";

// A locale code worth keeping: 1..35 ASCII letters, digits, "-" and "_", starting with a letter.
bool is_locale_code(std::string_view locale);

// The desktop's language from LC_ALL, else LC_MESSAGES, else LANG (the first one set and not
// empty): "zh_CN.UTF-8" is "zh-CN"; none for "C", "POSIX" or text that is no locale.
std::optional<std::string> desktop_locale(const std::function<const char*(const char*)>& getenv);

// Of the app's locales, the one that serves `wanted`: the same tag (case and "_" for "-" aside),
// else the first of the same language.
std::optional<std::string> offered_locale(std::string_view wanted, const std::vector<std::string>& offered);

// The file's locale; none when it is missing or does not hold one.
std::optional<std::string> load_language_choice(const std::filesystem::path& settings_dir);
// Replaces the file privately and atomically with {"locale": …}.
std::expected<void, std::string> save_language_choice(const std::filesystem::path& settings_dir,
                                                      std::string_view locale);

// The process's choice: set once at start-up (the settings folder and the desktop's language);
// without it (tests, tools) windows start in their app's first locale and nothing is kept.
struct LanguageChoice {
    std::filesystem::path settings_dir;
    std::optional<std::string> desktop;
};
void set_language_choice(std::optional<LanguageChoice> choice);

// The locale a window of an app offering `offered` starts in; none for the app's first.
std::optional<std::string> start_locale(const std::vector<std::string>& offered);
// Keeps a locale the person chose; a failure is one standard-error line.
void keep_chosen_locale(std::string_view locale);

}  // namespace vop
