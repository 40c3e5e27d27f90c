/*
 * Builds the tray menu on effects that only write down what they are asked to do, triggers its
 * actions and compares the record. Events are kept as text in call order, so one comparison checks
 * both the arguments and the sequence, while a short string sums up which items are enabled and
 * ticked. The chosen language and the automatic LAN login flag are process-wide, so the tests that
 * depend on them set them first and leave them cleared. The last test asks for a native tray where
 * the platform offers none.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QUrl>

#include "net/auth/origin.hpp"
#include "app/main/open_request_text.hpp"
#include "app/main/tray.hpp"
#include "support/test_paths.hpp"
#include "vop/language_choice.hpp"

namespace {

using app::TrayItem;

// Stands in for the program around the menu. The effects capture `this`, so a Recorder must
// outlive the menu and must not be moved; the tests declare it before the menu for that reason.
struct Recorder {
    std::vector<std::string> events;
    bool save_fails = false;

    app::TrayEffects effects() {
        return app::TrayEffects{
            .open_window =
                [this](const app::OpenRequest& r) {
                    events.push_back(test_support::request_text(r));
                },
            .open_browser =
                [this](const QUrl& url) {
                    events.push_back("browser " + url.toString().toStdString());
                },
            .quit = [this] { events.push_back("quit"); },
            .save_options = [this](const std::filesystem::path& dir, bool lan,
                                   bool web) -> std::expected<void, std::string> {
                // A flag that is off is written as "-", so LAN on and web off reads "save /data
                // lan -" and each flag keeps its place.
                events.push_back("save " + dir.string() + (lan ? " lan" : " -") +
                                 (web ? " web" : " -"));
                // The event is recorded before the failure is returned, so a failed save appears
                // in the list as well.
                if (save_fails) return std::unexpected("disk full");
                return {};
            },
            .reconfigure =
                [this](std::uint16_t port, bool lan, bool web) {
                    events.push_back("reconfigure " + std::to_string(port) + (lan ? " lan" : " -") +
                                     (web ? " web" : " -"));
                },
            .notify =
                [this](const QString& text) { events.push_back("notify " + text.toStdString()); },
        };
    }
};

// "E" enabled / "-" disabled per item 1..10, then the two ticks.
std::string states(const app::TrayMenu& menu) {
    // The cast relies on the TrayItem values running from 1 to 10 without a gap. "E-E----EEE xo"
    // means that items 2 and 4 to 7 are disabled, LAN is ticked and the web service is not.
    std::string out;
    for (int i = 1; i <= 10; ++i)
        out += menu.action(static_cast<TrayItem>(i))->isEnabled() ? 'E' : '-';
    out += ' ';
    out += menu.action(TrayItem::ExposeOnLan)->isChecked() ? 'x' : 'o';
    out += menu.action(TrayItem::WebService)->isChecked() ? 'x' : 'o';
    return out;
}

namespace {

// What a menu draws of an action's text: "&&" is a literal "&", a lone "&" marks the next letter
// as the mnemonic and is not drawn.
std::string drawn_label(const QString& text) {
    std::string out;
    // Working on UTF-8 bytes is enough, since the byte for "&" never occurs inside a multi-byte
    // character. "Peers && Instances" comes out as "Peers & Instances".
    const std::string raw = text.toStdString();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '&') {
            out += raw[i];
        } else if (i + 1 < raw.size() && raw[i + 1] == '&') {
            out += '&';
            // Steps over the second "&" of the pair, which would otherwise be taken as the start
            // of a new marker.
            ++i;
        }
    }
    return out;
}

}  // namespace

TEST(TrayMenu, TextsInOrderWithSeparators) {
    Recorder rec;
    // The inputs are, in order, the port, the options directory, the LAN tick, the web service
    // tick and whether the program runs isolated.
    app::TrayMenu menu({4900, "/data", false, true, false}, rec.effects());
    std::vector<std::string> texts;
    for (const QAction* a : menu.menu()->actions()) {
        texts.push_back(a->isSeparator() ? "---" : drawn_label(a->text()));
        // A lone "&" in a label would give the item a mnemonic and vanish from the drawn text, so
        // this catches a label whose "&" was not doubled.
        EXPECT_TRUE(QKeySequence::mnemonic(a->text()).isEmpty()) << a->text().toStdString();
        EXPECT_TRUE(a->shortcut().isEmpty());
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Open KEL Desktop", "Open Web Desktop", "Peers & Instances (DID-TLS Mesh)",
                         "Channel Chat", "KEL Factory", "Tinket Manager", "HOX Explorer", "---",
                         "Expose Daemon on LAN (Keyvale / Mesh)", "Enable Daemon Web Service",
                         "---", "Quit KEL Desktop"}));
}

// The menu is written in the language chosen in any window, read again each time it opens; the
// desktop's language serves until one is chosen.
TEST(TrayMenu, FollowsTheChosenLanguageEachTimeItOpens) {
    test_support::TempDir settings;
    // The directory is where a saved choice is looked up, and "zh-CN" is the desktop's language,
    // used while nothing is saved there.
    vop::set_language_choice(vop::LanguageChoice{settings.path(), "zh-CN"});
    Recorder rec;
    app::TrayMenu menu({4900, "/data", false, true, false}, rec.effects());
    EXPECT_EQ(drawn_label(menu.action(TrayItem::OpenDesktop)->text()), "打开 KEL Desktop");
    EXPECT_EQ(drawn_label(menu.action(TrayItem::Quit)->text()), "退出 KEL Desktop");

    ASSERT_TRUE(vop::save_language_choice(settings.path(), "en"));
    EXPECT_EQ(drawn_label(menu.action(TrayItem::OpenDesktop)->text()), "打开 KEL Desktop")
        << "written anew when it opens, not while closed";
    // Emitting the signal runs the menu's handler for opening without putting a menu on the
    // screen.
    Q_EMIT menu.menu()->aboutToShow();
    EXPECT_EQ(drawn_label(menu.action(TrayItem::PeersAndInstances)->text()), "Peers & Instances (DID-TLS Mesh)");
    ASSERT_TRUE(vop::save_language_choice(settings.path(), "zh"));
    Q_EMIT menu.menu()->aboutToShow();
    EXPECT_EQ(drawn_label(menu.action(TrayItem::ExposeOnLan)->text()), "在局域网上开放守护进程（Keyvale / 网格）");
    // The choice is process-wide and points at a directory that ends with this test, so it is
    // cleared for the tests that follow.
    vop::set_language_choice(std::nullopt);
}

// A web app's window opens named as its item, in the language chosen when it opens.
TEST(TrayMenu, AWebAppsWindowIsNamedInTheChosenLanguage) {
    test_support::TempDir settings;
    vop::set_language_choice(vop::LanguageChoice{settings.path(), std::nullopt});
    std::vector<std::string> titles;
    app::TrayEffects effects;
    // Only this effect is filled in, so the test may trigger nothing but items that open windows.
    effects.open_window = [&](const app::OpenRequest& r) {
        if (const auto* web = std::get_if<app::WebWindowRequest>(&r)) titles.push_back(web->title);
    };
    app::TrayMenu menu({4900, "/data", false, true, false}, effects);
    // Nothing is saved and no desktop language is given yet, so this first title is the English
    // one.
    menu.action(TrayItem::HoxExplorer)->trigger();
    // The menu is not reopened after this save. The Chinese titles below therefore show that the
    // language is read at the trigger and not taken from the item's present text.
    ASSERT_TRUE(vop::save_language_choice(settings.path(), "zh"));
    for (TrayItem item : {TrayItem::ChannelChat, TrayItem::Factory, TrayItem::TinketManager,
                          TrayItem::HoxExplorer})
        menu.action(item)->trigger();
    vop::set_language_choice(std::nullopt);
    EXPECT_EQ(titles, (std::vector<std::string>{"HOX Explorer", "频道聊天", "KEL 工厂",
                                                "Tinket 管理器", "HOX 浏览器"}));
}

TEST(TrayMenu, EnabledAndTickedStatesAtStart) {
    struct Row {
        app::TrayInputs inputs;
        std::string want;
    };
    // With the web service off, items 2 and 4 to 7 go grey, and isolated running lifts that even
    // when its web flag is false. Port 0 greys the same items whatever the flags say, and the two
    // option switches, items 8 and 9, with them. Items 1, 3 and 10 stay enabled in every row.
    const Row rows[] = {
        {{4900, "/d", false, true, false}, "EEEEEEEEEE ox"},
        {{4900, "/d", true, false, false}, "E-E----EEE xo"},
        // Isolated counts as web service; its options are not the user's to switch.
        {{4901, "/d", false, false, true}, "EEEEEEE--E oo"},
        {{0, "/d", true, true, false}, "E-E------E xx"},
        {{0, "/d", false, true, true}, "E-E------E ox"},
    };
    for (const auto& row : rows) {
        Recorder rec;
        app::TrayMenu menu(row.inputs, rec.effects());
        EXPECT_EQ(states(menu), row.want) << row.inputs.port << " isolated " << row.inputs.isolated;
        // Building the menu must neither save nor reconfigure, even when it starts with ticks set.
        EXPECT_TRUE(rec.events.empty());
    }
}

TEST(TrayMenu, EachItemOpensItsWindowOrUrl) {
    struct Row {
        TrayItem item;
        std::string want;
    };
    // The two option switches are left out, since they change settings and open nothing; they have
    // tests of their own below.
    const Row rows[] = {
        {TrayItem::OpenDesktop,
         "native vop-ir:my-kel-computer my-kel-computer my-kel-computer centred 1440x900"},
        {TrayItem::OpenWebDesktop, "browser http://localhost:4900/desktop-workspace"},
        {TrayItem::PeersAndInstances,
         "native vop-ir:instances instances instances centred 1360x860"},
        {TrayItem::ChannelChat,
         "web app:vur-channel-chat http://channel-chat.localhost:4900/ centred 1200x780"},
        {TrayItem::Factory,
         "web app:vur-code-agents http://code-agents.localhost:4900/ centred 1200x780"},
        {TrayItem::TinketManager, "web app:vur-manager http://localhost:4900/ centred 1200x780"},
        {TrayItem::HoxExplorer,
         "web app:vur-explorer http://localhost:4900/explorer centred 1200x780"},
        {TrayItem::Quit, "quit"},
    };
    for (const auto& row : rows) {
        // A new recorder for each row makes the comparison strict: a trigger must cause exactly
        // one event.
        Recorder rec;
        app::TrayMenu menu({4900, "/d", false, true, false}, rec.effects());
        menu.action(row.item)->trigger();
        EXPECT_EQ(rec.events, std::vector<std::string>{row.want});
    }
}

TEST(TrayMenu, WebServiceToggleSavesReconfiguresAndSwitchesWebItems) {
    Recorder rec;
    app::TrayMenu menu({4900, "/data", false, true, false}, rec.effects());
    // The first trigger turns the service off, because the menu starts with it ticked. The web
    // items must follow at once, without the menu being built again.
    menu.action(TrayItem::WebService)->trigger();
    EXPECT_EQ(states(menu), "E-E----EEE oo");
    menu.action(TrayItem::WebService)->trigger();
    EXPECT_EQ(states(menu), "EEEEEEEEEE ox");
    // Each change is saved before the daemon is reconfigured, and the LAN flag goes along
    // unchanged as "-".
    EXPECT_EQ(rec.events, (std::vector<std::string>{"save /data - -", "reconfigure 4900 - -",
                                                    "save /data - web", "reconfigure 4900 - web"}));
}

TEST(TrayMenu, LanToggleTurnsAutoLanLoginOnAndLeavesWebItems) {
    // Cleared first, so that the true seen below can only come from the toggle.
    auth::AUTO_LAN_LOGIN = false;
    Recorder rec;
    app::TrayMenu menu({4900, "/data", false, false, false}, rec.effects());
    menu.action(TrayItem::ExposeOnLan)->trigger();
    EXPECT_TRUE(auth::AUTO_LAN_LOGIN);
    // The web service is off here, so the web items must stay disabled although LAN is now on.
    EXPECT_EQ(states(menu), "E-E----EEE xo");
    EXPECT_EQ(rec.events, (std::vector<std::string>{"save /data lan -", "reconfigure 4900 lan -"}));
    // The second trigger checks the way back and also leaves the process-wide flag cleared.
    menu.action(TrayItem::ExposeOnLan)->trigger();
    EXPECT_FALSE(auth::AUTO_LAN_LOGIN);
}

TEST(TrayMenu, FailedSaveIsShownAndTheChangeStillApplies) {
    auth::AUTO_LAN_LOGIN = false;
    Recorder rec;
    rec.save_fails = true;
    app::TrayMenu menu({4900, "/data", false, true, false}, rec.effects());
    testing::internal::CaptureStderr();
    menu.action(TrayItem::ExposeOnLan)->trigger();
    // Capturing ends before the checks, so that their own messages are not swallowed.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "kel-desktop: failed to save daemon options: disk full\n");
    EXPECT_TRUE(auth::AUTO_LAN_LOGIN);
    EXPECT_EQ(states(menu), "EEEEEEEEEE xx");
    // The failure does not stop the sequence: the notice comes between the failed save and the
    // reconfiguration, which still carries the new LAN value.
    EXPECT_EQ(rec.events,
              (std::vector<std::string>{"save /data lan web",
                                        "notify Could not save the daemon options (disk full). The "
                                        "change lasts until KEL Desktop quits.",
                                        "reconfigure 4900 lan web"}));
    // This test leaves the switch on, so the flag has to be cleared by hand.
    auth::AUTO_LAN_LOGIN = false;
}

TEST(NativeTray, WithoutASystemTraySaysSoAndBuildsNone) {
    // The offscreen platform has no system tray.
    Recorder rec;
    testing::internal::CaptureStderr();
    auto tray = app::create_native_tray({4900, "/d", false, true, false}, rec.effects());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tray, nullptr);
    EXPECT_EQ(err, "kel-desktop: no system tray; running without a tray icon\n");
}

}  // namespace
