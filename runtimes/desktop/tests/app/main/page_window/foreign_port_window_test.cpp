// Another program takes the daemon's port while Files and Notes are open in real windows: both say
// that another program answers on that port, name it as the kernel does, and say what to do,
// instead of a complaint about the answer's JSON.

#include <httplib.h>

#include <fstream>
#include <thread>

#include "app/main/page_window/shipped_app_windows.hpp"

namespace page_window_tests {
namespace {

// The kernel's name for this test program: the foreign server runs in it.
std::string own_program_name() {
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

class ForeignPortWindows : public ShippedAppsSuite {
protected:
    void TearDown() override {
        stop_foreign();
        for (auto& app : shipped) delete app.window;
        shipped.clear();
        if (test_support::loopback_get_status(port(), "/api/desktop-workspace/config") != 200) {
            EXPECT_TRUE(daemon->restart());
        }
        ShippedAppsSuite::TearDown();
    }
    // A web server of no daemon's kind on the daemon's port, once the daemon has left it.
    void take_the_port() {
        daemon->stop();
        foreign.Get(".*", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body>Hello from another program</body></html>", "text/html");
        });
        foreign.Post(".*", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("<html><body>Not here</body></html>", "text/html");
        });
        // The daemon's closed connections linger on the port a while: only SO_REUSEADDR binds past them.
        foreign.set_socket_options([](socket_t sock) {
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        bool bound = false;
        for (int i = 0; i < 100 && !(bound = foreign.bind_to_port("127.0.0.1", port())); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(bound);
        serving = std::thread([this] { foreign.listen_after_bind(); });
        while (!foreign.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void stop_foreign() {
        if (!serving.joinable()) return;
        foreign.stop();
        serving.join();
    }
    httplib::Server foreign;
    std::thread serving;
};

TEST_F(ForeignPortWindows, FilesAndSaveNameTheProgramOnThePortAndWhatToDo) {
    ShippedApp& notes = notes_with_a_draft("vop-ir:foreign-notes", "Foreign", "typed meanwhile");
    ShippedApp& files = open_shipped("my-kel-computer", "vop-ir:foreign-files", 940);
    click(files, "vop-action-nav-files");
    ASSERT_TRUE(drawn_soon(files, "hox-row-files-list-0"));

    take_the_port();
    const std::string who = "Another program answers on port " + std::to_string(port()) + " (" +
                            own_program_name() + "), not the KEL daemon";
    const std::string what_to_do = "Stop that program, or start KEL Desktop with KEL_PORT set to a free port.";

    click(files, "vop-action-files-documents");
    ASSERT_TRUE(drawn_soon(files, "hox-failure-files-list"));
    const auto headline = drawn(files, "hox-failure-files-list");
    EXPECT_EQ(drawn_text_of(*headline->element), who);
    const std::string said = drawn_text_of(files.window->surface().root());
    EXPECT_NE(said.find(what_to_do), std::string::npos) << said;
    EXPECT_EQ(said.find("JSON"), std::string::npos) << said;
    EXPECT_FALSE(drawn(files, "hox-sign-in-files-list")) << "signing in cannot help";
    EXPECT_TRUE(pump_until(executor, [&] { return ink_in(picture(files), headline->bounds) > 40; }))
        << "the reason is not drawn";

    click(notes, "vop-action-notes-save");
    ASSERT_TRUE(pump_until(executor, [&] {
        return toast(notes).value_or("").starts_with("Could not save Foreign.md");
    })) << toast(notes).value_or("(no toast)");
    const std::string toasted = toast(notes).value_or("");
    EXPECT_EQ(toasted, "Could not save Foreign.md: a" + who.substr(1) + ". " + what_to_do);
    EXPECT_EQ(editor_text(notes, "notes-body", true), "typed meanwhile");
}

}  // namespace
}  // namespace page_window_tests
