// The first-owner knock poll: while the sign-in view is shown, the daemon's claim state is read
// every 1.5 s and written into the view through its claim node, until the daemon is claimed.

#include <chrono>

#include "auth/peer_egress.hpp"
#include "main/page_window/background.hpp"
#include "main/page_window/native_vop_ir_window.hpp"
#include "vop_engine/runtime/store.hpp"

namespace {

using namespace std::chrono_literals;

constexpr auto kKnockInterval = 1500ms;
constexpr std::string_view kClaimNode = "login-claim-regen-btn";

}  // namespace

void NativeVopIrWindow::start_knock_poll() {
    knock_poll_once(store_generation_);
}

void NativeVopIrWindow::knock_poll_once(std::uint64_t generation) {
    auto still_showing = [this, generation] {
        return store_ && store_.store->is_login_view() && !closed_ &&
               generation == store_generation_;
    };
    if (!still_showing()) return;
    page_window::run_in_background(
        this, [port = daemon_port_] { return auth::fetch_first_owner_knock_value(port); },
        [this, generation, still_showing](std::expected<core::JsonValue, std::string> answer) {
            if (!still_showing()) return;
            bool go_on = true;
            // A failed read changes nothing; the next one comes at the same pace.
            if (answer) {
                const auto* claimed = answer->find("claimed");
                go_on = !(claimed && claimed->is_bool() && claimed->as_bool());
                VopRuntimeStore& store = *store_.store;
                if (const VopJsonNode* node = store.find_node_by_id(kClaimNode);
                    node && node->props) {
                    if (const auto* spec = node->props->find("applyResult");
                        spec && spec->is_array()) {
                        store.apply_result_spec(*spec, *answer);
                    }
                }
                request_render();
            }
            if (go_on) {
                page_window::after(this, kKnockInterval,
                                   [this, generation] { knock_poll_once(generation); });
            }
        });
}
