/*
 * Turns a generic family into a concrete name by having fontconfig match a pattern holding only
 * that generic name. The cached lookup runs the uncached one under a lock and keeps its answer,
 * pinned fallback included.
 */
#include "ui/text/generic_fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <array>
#include <mutex>
#include <optional>

namespace ui {

namespace {

struct Generic {
    const char* css_name;
    const char* pinned;
};

// Indexed by the enum's value, so rows must keep its order: Monospace is 2 and reads "DejaVu Sans
// Mono".
constexpr std::array<Generic, 4> kGenerics = {{{"sans-serif", "Noto Sans"},
                                               {"serif", "Noto Serif"},
                                               {"monospace", "DejaVu Sans Mono"},
                                               {"system-ui", "Noto Sans"}}};

}  // namespace

QString generic_family_in(GenericFamily generic, FcConfig* config) {
    const Generic& asked = kGenerics[static_cast<std::size_t>(generic)];
    QString family = QString::fromLatin1(asked.pinned);
    FcPattern* pattern = FcPatternCreate();
    // system-ui is no fontconfig alias: the desktop's interface font is its sans-serif choice.
    const char* name = generic == GenericFamily::SystemUi ? "sans-serif" : asked.css_name;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
    // FcFontMatch expects both substitutions first: the configuration's rules, then defaults for
    // whatever they left unset.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
        FcChar8* matched = nullptr;
        // The string belongs to the match, so it is copied into the QString before the match is
        // destroyed.
        if (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch && matched)
            family = QString::fromUtf8(reinterpret_cast<const char*>(matched));
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

QString generic_family(GenericFamily generic) {
    static std::mutex mutex;
    static std::array<std::optional<QString>, kGenerics.size()> resolved;
    std::lock_guard lock(mutex);
    auto& slot = resolved[static_cast<std::size_t>(generic)];
    // Null means fontconfig's current configuration; later changes to it don't reach a filled
    // slot.
    if (!slot) slot = generic_family_in(generic, nullptr);
    return *slot;
}

}  // namespace ui
