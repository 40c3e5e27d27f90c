#include "ui/text/font_matches.hpp"

#include <fontconfig/fontconfig.h>

#include <dlfcn.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <system_error>
#include <utility>

namespace ui {

namespace {

int application_fonts(FcConfig* config) {
    FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
    return set != nullptr ? set->nfont : 0;
}

using MatchFn = FcPattern* (*)(FcConfig*, FcPattern*, FcResult*);
using SortFn = FcFontSet* (*)(FcConfig*, FcPattern*, FcBool, FcCharSet**, FcResult*);

// Fontconfig's own functions, behind the program's stand-ins below.
MatchFn fontconfig_match() {
    static const auto fn = reinterpret_cast<MatchFn>(::dlsym(RTLD_NEXT, "FcFontMatch"));
    return fn;
}
SortFn fontconfig_sort() {
    static const auto fn = reinterpret_cast<SortFn>(::dlsym(RTLD_NEXT, "FcFontSort"));
    return fn;
}

std::atomic<std::uint64_t> g_asked_fontconfig{0}, g_answered_ahead{0};

using SubstituteFn = FcBool (*)(FcConfig*, FcPattern*, FcMatchKind);
SubstituteFn fontconfig_substitute() {
    static const auto fn = reinterpret_cast<SubstituteFn>(::dlsym(RTLD_NEXT, "FcConfigSubstitute"));
    return fn;
}

using ListFn = FcFontSet* (*)(FcConfig*, FcPattern*, FcObjectSet*);
ListFn fontconfig_list() {
    static const auto fn = reinterpret_cast<ListFn>(::dlsym(RTLD_NEXT, "FcFontList"));
    return fn;
}

// What Qt 6's fontconfig database reads of every font as it fills the font database.
constexpr const char* kFontListObjects[] = {
    FC_FAMILY, FC_STYLE,    FC_WEIGHT,       FC_SLANT, FC_SPACING, FC_FILE,
    FC_INDEX,  FC_LANG,     FC_CHARSET,      FC_FOUNDRY, FC_SCALABLE, FC_PIXEL_SIZE,
    FC_WIDTH,  FC_FAMILYLANG, FC_CAPABILITY,
};

bool is_font_list_question(FcPattern* p, const FcObjectSet* os) {
    if (p == nullptr || os == nullptr || FcPatternObjectCount(p) != 0) return false;
    if (os->nobject != int(std::size(kFontListObjects))) return false;
    for (const char* wanted : kFontListObjects) {
        bool found = false;
        for (int i = 0; i < os->nobject && !found; ++i) found = std::strcmp(os->objects[i], wanted) == 0;
        if (!found) return false;
    }
    return true;
}

// Never destroyed, as the matches are not.
struct ListAhead {
    std::mutex mutex;
    std::condition_variable made;
    bool started = false, making = false;
    FcConfig* config = nullptr;
    int app_fonts = 0;
    FcFontSet* fonts = nullptr;
};
ListAhead& list_ahead() {
    static auto* ahead = new ListAhead;
    return *ahead;
}
std::atomic<std::uint64_t> g_listed{0}, g_list_taken{0};

// The list made ahead, when it answers this question; taken once.
FcFontSet* take_list_ahead(FcConfig* config) {
    ListAhead& ahead = list_ahead();
    std::unique_lock lock(ahead.mutex);
    if (!ahead.started) return nullptr;
    // The same work already under way: waiting for it is sooner than doing it again.
    ahead.made.wait(lock, [&] { return !ahead.making; });
    FcConfig* current = FcConfigGetCurrent();
    if (ahead.fonts == nullptr || (config != nullptr && config != current) ||
        ahead.config != current || ahead.app_fonts != application_fonts(current))
        return nullptr;
    ++g_list_taken;
    return std::exchange(ahead.fonts, nullptr);
}

// A start's first page asks a few dozen questions; a longer run of them is not kept.
constexpr std::size_t kAskedKept = 128;
thread_local std::vector<FontMatchAsked> t_asked;

struct Answer {
    std::string kind;
    std::string pattern;
    FcConfig* config = nullptr;
    int app_fonts = 0;  // fonts the program added to the configuration when it was matched
    FcResult result = FcResultNoMatch;
    FcPattern* match = nullptr;  // for "match"
    FcFontSet* sorted = nullptr;  // for "sort"
    std::optional<std::string> substituted;  // for "subst": the pattern's text after it
};

// Never destroyed: fonts are asked for until the process's last thread ends.
struct MatchesAhead {
    std::mutex mutex;
    bool started = false;
    std::vector<Answer> answers;
};
MatchesAhead& matches_ahead() {
    static auto* ahead = new MatchesAhead;
    return *ahead;
}
// Whether answers may be kept: read on every question without the lock.
std::atomic<bool> g_answers_kept{false};

void escape_into(std::string& out, std::string_view s) {
    for (const char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
}

std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        out += s[++i] == 'n' ? '\n' : s[i];
    }
    return out;
}

void destroy(Answer& a) {
    if (a.match != nullptr) FcPatternDestroy(a.match);
    if (a.sorted != nullptr) FcFontSetDestroy(a.sorted);
    a.match = nullptr;
    a.sorted = nullptr;
}

// The first answer kept for (kind, pattern's text) in the current configuration, with the fonts
// the program added since, that `usable` takes; none when no such answer is kept. Under the lock.
template <class Usable>
const Answer* kept_answer(const MatchesAhead& ahead, std::string_view kind,
                          const std::string& text, Usable usable) {
    FcConfig* config = FcConfigGetCurrent();
    const int app_fonts = application_fonts(config);
    for (const Answer& a : ahead.answers)
        if (a.kind == kind && a.config == config && a.app_fonts == app_fonts &&
            a.pattern == text && usable(a))
            return &a;
    return nullptr;
}

// The answer kept for (kind, pattern's text) in the current configuration, copied for the caller
// as fontconfig would have made it; false when none is kept.
bool answer_ahead(const char* kind, const std::string& text, FcPattern** match,
                  FcFontSet** sorted, FcResult* result) {
    MatchesAhead& ahead = matches_ahead();
    std::lock_guard lock(ahead.mutex);
    const Answer* a = kept_answer(ahead, kind, text, [](const Answer&) { return true; });
    if (a == nullptr) return false;
    if (match != nullptr) {
        if (a->match == nullptr) return false;
        *match = FcPatternDuplicate(a->match);
    } else {
        if (a->sorted == nullptr) return false;
        // A sorted list holds references to the configuration's own patterns, as fontconfig's
        // does.
        *sorted = FcFontSetCreate();
        for (int i = 0; i < a->sorted->nfont; ++i) {
            FcPatternReference(a->sorted->fonts[i]);
            FcFontSetAdd(*sorted, a->sorted->fonts[i]);
        }
    }
    if (result != nullptr) *result = a->result;
    ++g_answered_ahead;
    return true;
}

// The text of the pattern `text` became, substituted in the current configuration, when it was
// substituted ahead.
std::optional<std::string> substitution_ahead(const std::string& text) {
    MatchesAhead& ahead = matches_ahead();
    std::lock_guard lock(ahead.mutex);
    const Answer* a = kept_answer(ahead, "subst", text,
                                  [](const Answer& kept) { return kept.substituted.has_value(); });
    if (a == nullptr) return std::nullopt;
    ++g_answered_ahead;
    return a->substituted;
}

// Makes `p` hold what `made` holds, value for value, bindings and all.
void take_values(FcPattern* p, FcPattern* made) {
    std::vector<std::string> objects;
    FcPatternIter iter;
    FcPatternIterStart(p, &iter);
    if (FcPatternIterIsValid(p, &iter)) {
        do objects.emplace_back(FcPatternIterGetObject(p, &iter));
        while (FcPatternIterNext(p, &iter));
    }
    for (const std::string& object : objects) FcPatternDel(p, object.c_str());
    FcPatternIterStart(made, &iter);
    if (!FcPatternIterIsValid(made, &iter)) return;
    do {
        const char* object = FcPatternIterGetObject(made, &iter);
        for (int i = 0; i < FcPatternIterValueCount(made, &iter); ++i) {
            FcValue value;
            FcValueBinding binding;
            if (FcPatternIterGetValue(made, &iter, i, &value, &binding) != FcResultMatch) continue;
            if (binding == FcValueBindingWeak) FcPatternAddWeak(p, object, value, FcTrue);
            else FcPatternAdd(p, object, value, FcTrue);
        }
    } while (FcPatternIterNext(made, &iter));
}

}  // namespace

std::optional<std::string> pattern_text(const _FcPattern* pattern) {
    if (pattern == nullptr) return std::nullopt;
    auto* p = const_cast<FcPattern*>(pattern);
    std::string out;
    FcPatternIter iter;
    FcPatternIterStart(p, &iter);
    if (!FcPatternIterIsValid(p, &iter)) return out;
    do {
        const char* object = FcPatternIterGetObject(p, &iter);
        const int count = FcPatternIterValueCount(p, &iter);
        for (int i = 0; i < count; ++i) {
            FcValue value;
            FcValueBinding binding;
            if (FcPatternIterGetValue(p, &iter, i, &value, &binding) != FcResultMatch)
                return std::nullopt;
            if (binding != FcValueBindingStrong && binding != FcValueBindingWeak) return std::nullopt;
            out += object;
            out += binding == FcValueBindingWeak ? " w " : " s ";
            char number[64];
            switch (value.type) {
            case FcTypeInteger:
                out += "i ";
                out += std::to_string(value.u.i);
                break;
            case FcTypeDouble:
                // Every bit of the double, so the pattern made again is the same one.
                std::snprintf(number, sizeof number, "%a", value.u.d);
                out += "d ";
                out += number;
                break;
            case FcTypeBool:
                out += "b ";
                out += std::to_string(int(value.u.b));
                break;
            case FcTypeString:
                out += "s ";
                escape_into(out, reinterpret_cast<const char*>(value.u.s));
                break;
            default:
                return std::nullopt;
            }
            out += '\n';
        }
    } while (FcPatternIterNext(p, &iter));
    return out;
}

_FcPattern* pattern_from_text(std::string_view text) {
    FcPattern* p = FcPatternCreate();
    while (!text.empty()) {
        // Every value ends its line: a text cut short is damaged.
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            FcPatternDestroy(p);
            return nullptr;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // "object binding type value"
        const std::size_t a = line.find(' ');
        if (a == std::string_view::npos || line.size() < a + 5 || line[a + 2] != ' ' ||
            line[a + 4] != ' ') {
            FcPatternDestroy(p);
            return nullptr;
        }
        const std::string object(line.substr(0, a));
        const bool weak = line[a + 1] == 'w';
        const char type = line[a + 3];
        const std::string_view rest = line.substr(a + 5);
        FcValue value{};
        std::string held;
        bool good = true;
        switch (type) {
        case 'i': {
            value.type = FcTypeInteger;
            const auto [ptr, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value.u.i);
            good = error == std::errc() && ptr == rest.data() + rest.size();
            break;
        }
        case 'd': {
            value.type = FcTypeDouble;
            held = std::string(rest);
            char* stop = nullptr;
            value.u.d = std::strtod(held.c_str(), &stop);
            good = stop != nullptr && *stop == '\0' && !held.empty();
            break;
        }
        case 'b':
            value.type = FcTypeBool;
            value.u.b = rest == "1" ? FcTrue : rest == "2" ? FcDontCare : FcFalse;
            good = rest == "0" || rest == "1" || rest == "2";
            break;
        case 's':
            value.type = FcTypeString;
            held = unescape(rest);
            value.u.s = reinterpret_cast<const FcChar8*>(held.c_str());
            break;
        default:
            good = false;
        }
        // Appended, so each object's values keep their order; fontconfig copies a string added.
        if (!good || !(weak ? FcPatternAddWeak(p, object.c_str(), value, FcTrue)
                            : FcPatternAdd(p, object.c_str(), value, FcTrue))) {
            FcPatternDestroy(p);
            return nullptr;
        }
    }
    return p;
}

std::vector<FontMatchAsked> font_matches_asked_here() {
    return t_asked;
}

std::jthread match_fonts_ahead(std::vector<FontMatchAsked> asked) {
    MatchesAhead& ahead = matches_ahead();
    {
        std::lock_guard lock(ahead.mutex);
        if (ahead.started) return {};
        ahead.started = true;
    }
    if (fontconfig_match() == nullptr || fontconfig_sort() == nullptr ||
        fontconfig_substitute() == nullptr)
        return {};
    g_answers_kept = true;
    try {
        return std::jthread([asked = std::move(asked)] {
            MatchesAhead& ahead = matches_ahead();
            for (const FontMatchAsked& q : asked) {
                if (!g_answers_kept) return;
                FcPattern* pattern = pattern_from_text(q.pattern);
                if (pattern == nullptr) continue;
                FcConfig* config = FcConfigGetCurrent();
                Answer a{q.kind, q.pattern, config, application_fonts(config)};
                ++g_asked_fontconfig;
                if (q.kind == "match") a.match = fontconfig_match()(nullptr, pattern, &a.result);
                else if (q.kind == "sort")
                    a.sorted = fontconfig_sort()(nullptr, pattern, FcFalse, nullptr, &a.result);
                else if (q.kind == "subst" &&
                         fontconfig_substitute()(nullptr, pattern, FcMatchPattern) == FcTrue)
                    a.substituted = pattern_text(pattern);
                FcPatternDestroy(pattern);
                std::lock_guard lock(ahead.mutex);
                if (!g_answers_kept) {
                    destroy(a);
                    return;
                }
                ahead.answers.push_back(std::move(a));
            }
        });
    } catch (const std::system_error&) {
        g_answers_kept = false;
        return {};
    }
}

void let_go_font_matches_ahead() {
    {
        MatchesAhead& ahead = matches_ahead();
        std::lock_guard lock(ahead.mutex);
        g_answers_kept = false;
        for (Answer& a : ahead.answers) destroy(a);
        ahead.answers.clear();
    }
    // A list no font database took.
    ListAhead& list = list_ahead();
    std::unique_lock lock(list.mutex);
    list.made.wait(lock, [&] { return !list.making; });
    if (list.fonts != nullptr) FcFontSetDestroy(std::exchange(list.fonts, nullptr));
}

FontMatchCounts font_match_counts() {
    return {g_asked_fontconfig.load(), g_answered_ahead.load()};
}

void list_fonts_ahead() {
    ListAhead& ahead = list_ahead();
    {
        std::lock_guard lock(ahead.mutex);
        if (ahead.started || fontconfig_list() == nullptr) return;
        ahead.started = ahead.making = true;
    }
    FcConfig* config = FcConfigGetCurrent();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetCreate();
    for (const char* object : kFontListObjects) FcObjectSetAdd(objects, object);
    ++g_listed;
    FcFontSet* fonts = fontconfig_list()(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    {
        std::lock_guard lock(ahead.mutex);
        ahead.config = config;
        ahead.app_fonts = application_fonts(config);
        ahead.fonts = fonts;
        ahead.making = false;
    }
    ahead.made.notify_all();
}

std::vector<std::string> font_list_objects() {
    return {std::begin(kFontListObjects), std::end(kFontListObjects)};
}

FontListCounts font_list_counts() {
    return {g_listed.load(), g_list_taken.load()};
}

}  // namespace ui

// AD-HOC: the program's own FcFontMatch and FcFontSort stand in for fontconfig's (an
// executable's definition comes before a library's for every caller, Qt's font database
// included), so that a question matched ahead is answered at once; any other goes to fontconfig.
extern "C" FcPattern* FcFontMatch(FcConfig* config, FcPattern* p, FcResult* result) {
    // Only questions of the current configuration are kept, as the matching ahead asks them.
    const bool noted =
        config == nullptr && (ui::t_asked.size() < ui::kAskedKept || ui::g_answers_kept);
    std::optional<std::string> text = noted ? ui::pattern_text(p) : std::nullopt;
    if (text && ui::t_asked.size() < ui::kAskedKept) ui::t_asked.push_back({"match", *text});
    FcPattern* match = nullptr;
    if (text && ui::g_answers_kept &&
        ui::answer_ahead("match", *text, &match, nullptr, result))
        return match;
    ++ui::g_asked_fontconfig;
    return ui::fontconfig_match()(config, p, result);
}

extern "C" FcFontSet* FcFontSort(FcConfig* config, FcPattern* p, FcBool trim, FcCharSet** csp,
                                 FcResult* result) {
    // Only the untrimmed list with no coverage asked is kept: it is what Qt asks for fallbacks.
    const bool plain = config == nullptr && trim == FcFalse && csp == nullptr;
    const bool noted = plain && (ui::t_asked.size() < ui::kAskedKept || ui::g_answers_kept);
    std::optional<std::string> text = noted ? ui::pattern_text(p) : std::nullopt;
    if (text && ui::t_asked.size() < ui::kAskedKept) ui::t_asked.push_back({"sort", *text});
    FcFontSet* sorted = nullptr;
    if (text && ui::g_answers_kept && ui::answer_ahead("sort", *text, nullptr, &sorted, result))
        return sorted;
    ++ui::g_asked_fontconfig;
    return ui::fontconfig_sort()(config, p, trim, csp, result);
}

// AD-HOC: and the program's own FcFontList, so that Qt's font database is filled from the list of
// every font made ahead (`ui::list_fonts_ahead`); any other list goes to fontconfig.
extern "C" FcFontSet* FcFontList(FcConfig* config, FcPattern* p, FcObjectSet* os) {
    if (ui::is_font_list_question(p, os))
        if (FcFontSet* fonts = ui::take_list_ahead(config)) return fonts;
    ++ui::g_listed;
    return ui::fontconfig_list()(config, p, os);
}

// And the program's own FcConfigSubstitute, for the substitutions Qt asks before its engines and
// family lookups (the configuration's pattern rules, a tenth of a millisecond and more each).
extern "C" FcBool FcConfigSubstitute(FcConfig* config, FcPattern* p, FcMatchKind kind) {
    const bool plain = config == nullptr && kind == FcMatchPattern;
    const bool noted = plain && (ui::t_asked.size() < ui::kAskedKept || ui::g_answers_kept);
    std::optional<std::string> text = noted ? ui::pattern_text(p) : std::nullopt;
    if (text && ui::t_asked.size() < ui::kAskedKept) ui::t_asked.push_back({"subst", *text});
    if (text && ui::g_answers_kept)
        if (const std::optional<std::string> after = ui::substitution_ahead(*text))
            if (FcPattern* made = ui::pattern_from_text(*after)) {
                ui::take_values(p, made);
                FcPatternDestroy(made);
                return FcTrue;
            }
    ++ui::g_asked_fontconfig;
    return ui::fontconfig_substitute()(config, p, kind);
}
