/*
 * Turns the two daemon switches into a small JSON record and back. Loading takes both values from
 * the file or both from the launch settings, so the two sources are not mixed. A file that is
 * there but unusable is reported, and one whose text was read but did not parse is moved aside
 * first. Saving creates the folder, then replaces the whole file.
 */
#include "vop/daemon_options.hpp"

#include "vop/launch_settings.hpp"
#include "vop/private_file.hpp"
#include "vop/record_reader.hpp"
#include "runtime/state_file.hpp"

namespace vop {

namespace {

// The order is part of the reading: read_options takes index 0 as exposePort and the other index
// as webServer, so swapping the names here would swap the switches without an error.
constexpr std::array<std::string_view, 2> kDaemonOptionKeys = {"exposePort", "webServer"};

DesktopDaemonOptions read_options(core::JsonReader& r) {
    DesktopDaemonOptions o;
    read_strict_record(r, "struct DesktopDaemonOptions", kDaemonOptionKeys, 0b11, [&](int field) {
        (field == 0 ? o.expose_port : o.web_server) = r.take_bool("a boolean");
    });
    return o;
}

const char* bool_text(bool b) {
    return b ? "true" : "false";
}

}  // namespace

std::expected<DesktopDaemonOptions, std::string> DesktopDaemonOptions::parse(
    std::string_view text) {
    return core::read_json_text<DesktopDaemonOptions>(text, read_options);
}

std::string DesktopDaemonOptions::to_file_text() const {
    return std::string("{\n  \"exposePort\": ") + bool_text(expose_port) +
           ",\n  \"webServer\": " + bool_text(web_server) + "\n}\n";
}

DesktopDaemonOptions load_daemon_options(const std::filesystem::path& app_data_dir,
                                         const DesktopLaunchSettings& settings) {
    const DesktopDaemonOptions fallback{settings.expose_port, settings.web_server};
    const std::filesystem::path file = app_data_dir / kDaemonOptionsFileName;
    runtime::StateFileRead read = runtime::read_state_file(file);
    // No file means that nothing was saved, which is an ordinary state and is not reported.
    if (read.missing) return fallback;
    if (read.text)
        if (auto options = DesktopDaemonOptions::parse(*read.text)) return *options;
    // What the settings chose cannot be read: the launch settings' choice holds, said once, and
    // the file is kept aside for the person.
    if (read.text) {
        // Replaces the reader's problem only when text was read but did not parse. When no text
        // could be read, the problem from read_state_file is reported and the file stays in place.
        read.problem = "it holds no daemon options";
        if (auto moved = runtime::set_state_file_aside(file)) read.set_aside = *moved;
    }
    runtime::report_state_file({"daemon options", file, read.set_aside, read.problem});
    return fallback;
}

std::expected<void, std::string> save_daemon_options(const std::filesystem::path& app_data_dir,
                                                     bool expose_port, bool web_server) {
    std::error_code ec;
    std::filesystem::create_directories(app_data_dir, ec);
    // A folder that already exists sets no error, so this ends the save only when the folder
    // cannot be made.
    if (ec) return std::unexpected(ec.message());
    const DesktopDaemonOptions options{expose_port, web_server};
    return write_private_file_atomically(app_data_dir / kDaemonOptionsFileName,
                                         options.to_file_text());
}

}  // namespace vop
