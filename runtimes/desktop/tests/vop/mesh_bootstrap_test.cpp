/*
 * Checks the mesh bootstrap request against a loopback server that the test itself runs. The
 * server records what arrives, so one test can compare path, body and headers, while the other
 * measures how long the call blocks when the answer comes late. The tests get no result from the
 * call, so recorded requests and elapsed time are their only evidence.
 */
#include "vop/mesh_bootstrap.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"

TEST(MeshBootstrap, PostsTheFixedRequestWithoutCredentials) {
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    server.on("POST", "/api/desktop-workspace/ensure-primary-mesh",
              [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    vop::trigger_loopback_primary_mesh_bootstrap(server.port());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/desktop-workspace/ensure-primary-mesh");
    EXPECT_EQ(requests[0].body, "{}");
    EXPECT_EQ(requests[0].header("Origin"), "http://127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].has("Authorization"));
    EXPECT_FALSE(requests[0].has("Cookie"));
}

TEST(MeshBootstrap, GivesUpOnASlowDaemonAfterTheBound) {
    test_support::LoopbackServer server;
    ASSERT_TRUE(server.bound());
    server.on("POST", "/api/desktop-workspace/ensure-primary-mesh",
              [](const httplib::Request&, httplib::Response& res) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                  res.set_content("{}", "application/json");
              });
    const auto start = std::chrono::steady_clock::now();
    vop::trigger_loopback_primary_mesh_bootstrap(server.port());
    const auto took = std::chrono::steady_clock::now() - start;
    // The handler sleeps 4000 ms, so a return before 3500 ms shows that the caller gave up, and
    // one after at least 2400 ms shows that it really waited.
    EXPECT_GE(took, std::chrono::milliseconds(2400));
    EXPECT_LT(took, std::chrono::milliseconds(3500));
}
