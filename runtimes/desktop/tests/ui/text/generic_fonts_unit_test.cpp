/*
 * Checks which installed family each generic font name resolves to, first against configurations
 * built for the test and then against the process's own. The alias rules become XML text, which is
 * written to a temporary fonts.conf, parsed and scanned into a private FcConfig. That
 * configuration is handed straight to the lookup, so the fontconfig state of the process is not
 * replaced.
 */
#include "ui/text/generic_fonts.hpp"

#include <gtest/gtest.h>
#include <fontconfig/fontconfig.h>

#include <fstream>
#include <memory>

#include "support/test_paths.hpp"
#include "ui/text/text.hpp"

namespace {

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

// A fontconfig configuration of its own, as a user's fonts.conf would read: the installed fonts
// and the given alias rules, nothing of the system's.
std::unique_ptr<FcConfig, ConfigDeleter> desktop_config(const std::string& rules, const std::string& font_dir) {
    test_support::TempDir dir;
    const auto file = dir.path() / "fonts.conf";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // fontconfig opens the file.
    std::ofstream(file) << "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
                        << "<dir>" << font_dir << "</dir><cachedir>" << (dir.path() / "cache").string()
                        << "</cachedir>" << rules << "</fontconfig>";
    std::unique_ptr<FcConfig, ConfigDeleter> config(FcConfigCreate());
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot compile in a
    // function that returns one. After a failure the configuration is still returned.
    EXPECT_TRUE(FcConfigParseAndLoad(config.get(), reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue));
    // Parsing only records the font directories; this scans them, and matching in this
    // configuration needs the resulting font set.
    EXPECT_TRUE(FcConfigBuildFonts(config.get()));
    return config;
}

// Puts the family ahead of the generic name; the strong binding makes it outrank weakly bound
// families in matching.
std::string prefer(const char* generic, const char* family) {
    return std::string("<alias binding=\"strong\"><family>") + generic + "</family><prefer><family>" + family +
           "</family></prefer></alias>";
}

TEST(GenericFonts, TheDesktopsFontSettingsChooseTheGenericFamilies) {
    // Sans and serif are deliberately crossed, so a lookup that ignored the rules and returned an
    // ordinary sans font would fail.
    auto config = desktop_config(prefer("sans-serif", "DejaVu Serif") + prefer("serif", "DejaVu Sans") +
                                     prefer("monospace", "Noto Sans Mono CJK SC"),
                                 "/usr/share/fonts");
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::Sans, config.get()).toStdString(), "DejaVu Serif");
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::Serif, config.get()).toStdString(), "DejaVu Sans");
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::Monospace, config.get()).toStdString(),
              "Noto Sans Mono CJK SC");
    // The interface font is the desktop's sans-serif choice.
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::SystemUi, config.get()).toStdString(), "DejaVu Serif");
}

TEST(GenericFonts, WithNoFontAtAllThePinnedFamiliesStand) {
    test_support::TempDir empty;
    // The only font directory is empty and there are no aliases, so the expected names cannot come
    // from a match.
    auto config = desktop_config("", empty.path().string());
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::Sans, config.get()).toStdString(), "Noto Sans");
    EXPECT_EQ(ui::generic_family_in(ui::GenericFamily::Monospace, config.get()).toStdString(), "DejaVu Sans Mono");
}

// The expected families are looked up at run time, so the first three checks do not depend on
// which fonts a machine prefers.
TEST(GenericFonts, PageFamiliesFollowTheProcessConfiguration) {
    // Whatever this machine's configuration picks, a page's generic names and the platform fonts
    // standing for them get that, and a named installed family stays itself.
    const QString sans = ui::generic_family_in(ui::GenericFamily::Sans, nullptr);
    const QString mono = ui::generic_family_in(ui::GenericFamily::Monospace, nullptr);
    EXPECT_EQ(ui::map_font_family("system-ui, sans-serif"), sans);
    EXPECT_EQ(ui::map_font_family("'Helvetica Neue', Arial"), sans);
    EXPECT_EQ(ui::map_font_family("ui-monospace, Menlo"), mono);
    EXPECT_EQ(ui::map_font_family("DejaVu Serif"), QStringLiteral("DejaVu Serif"));
}

}  // namespace
