// libFuzzer target: the workspace configuration the daemon answers and the daemon-options file the
// program keeps. A daemon-options record that reads writes back to text that reads the same; a
// usable workspace holds only loopback pages and stays as it is when
// filtered again.

#include "fuzz_support.hpp"
#include "vop/daemon_options.hpp"
#include "vop/workspace_config.hpp"
#include "runtime/url_allow.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (auto options = vop::DesktopDaemonOptions::parse(text)) {
        auto again = vop::DesktopDaemonOptions::parse(options->to_file_text());
        fuzz::check(again.has_value() && *again == *options);
    }
    (void)vop::WorkspaceConfigResponse::parse(text);
    for (const std::uint16_t status : {std::uint16_t{200}, std::uint16_t{500}}) {
        if (auto config = vop::usable_workspace_config(status, text)) {
            fuzz::check(vop::filter_workspace_config(*config) == *config);
            for (const auto& group : config->groups) {
                fuzz::check(!group.items.empty());
                for (const auto& item : group.items)
                    fuzz::check(vop::is_safe_loopback_url(item.url));
            }
        }
    }
    return 0;
}
