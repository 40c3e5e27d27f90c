// The first-owner knock poll: while the sign-in view is shown, the daemon's claim state is read
// every 1.5 s and written into the view through its claim node, until the daemon is claimed.

#include <chrono>

#include "app/main/page_window/auth_polls.hpp"
#include "app/main/page_window/background.hpp"
#include "net/auth/peer_egress.hpp"
#include "runtime/prop_reader.hpp"
#include "runtime/store.hpp"

namespace page_window {

namespace {

using namespace std::chrono_literals;

constexpr auto kKnockInterval = 1500ms;
constexpr std::string_view kClaimNode = "login-claim-regen-btn";

}  // namespace

void AuthPolls::start_knock_poll() {
    knock_poll_once(reach_.store_generation());
}

void AuthPolls::knock_poll_once(std::uint64_t generation) {
    auto still_showing = [this, generation] {
        const VopRuntimeStore* shown = reach_.stores.shown();
        return shown && shown->page_session().is_login_view() && !reach_.closed() &&
               generation == reach_.store_generation();
    };
    if (!still_showing()) return;
    run_in_background(
        &reach_.page,
        [port = reach_.page.daemon_port()] { return auth::fetch_first_owner_knock_value(port); },
        [this, generation, still_showing](std::expected<core::JsonValue, std::string> answer) {
            if (!still_showing()) return;
            bool go_on = true;
            // A failed read changes nothing; the next one comes at the same pace.
            if (answer) {
                const auto* claimed = answer->find("claimed");
                go_on = !(claimed && claimed->is_bool() && claimed->as_bool());
                VopRuntimeStore& store = *reach_.stores.shown();
                if (const VopJsonNode* node = store.find_node_by_id(kClaimNode)) {
                    if (const auto* spec = runtime::PropReader(*node, store).json("applyResult");
                        spec && spec->is_array()) {
                        store.apply_result_spec(*spec, *answer);
                    }
                }
                reach_.redraw();
            }
            if (go_on) {
                after(&reach_.page, kKnockInterval,
                                   [this, generation] { knock_poll_once(generation); });
            }
        });
}

}  // namespace page_window
