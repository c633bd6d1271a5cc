// The fork server used directly: a check runs in a child and its output, outcome and status come
// back; with another thread running, no helper is forked and every run says why.
#include "fork_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace check_runner::internal {
namespace {

CheckOutcome prints_and_fails() {
    std::printf("from the child\n");
    return "failed in the child";
}

CheckDescriptor table_row() {
    CheckDescriptor check;
    check.name = "fork_server::prints_and_fails";
    check.entry = prints_and_fails;
    return check;
}

const CheckDescriptor kTable[] = {table_row()};

TEST(ForkServer, RunsACheckInAChild) {
    ForkServer server(kTable, 1, 2);
    ASSERT_GT(server.helper(), 0);
    for (int run = 0; run < 2; ++run) {
        const ChildResult child = server.run(0, true);
        EXPECT_EQ(child.output, "from the child\n");
        EXPECT_TRUE(child.finished);
        EXPECT_EQ(child.entry, vek_package::Status(vek_package::make_error(
                                   vek_package::ErrorCode::CheckFailed, "failed in the child")));
        EXPECT_TRUE(child.process.ok()) << child.process.error().message;
    }
}

TEST(ForkServer, RefusesToForkWhileAnotherThreadRuns) {
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
    std::thread other([&] {
        std::unique_lock lock(mutex);
        done_signal.wait(lock, [&] { return done; });
    });
    {
        ForkServer server(kTable, 1, 1);
        EXPECT_EQ(server.helper(), -1);
        const ChildResult child = server.run(0, true);
        EXPECT_FALSE(child.finished);
        // Two threads, or more where a sanitizer runs one of its own.
        ASSERT_FALSE(child.process.ok());
        EXPECT_EQ(child.process.error().code, vek_package::ErrorCode::CheckFailed);
        const std::string& reason = child.process.error().message;
        EXPECT_EQ(reason.rfind("the check was not run: the runner was called with ", 0), 0u)
            << reason;
        EXPECT_NE(reason.find(" threads running, so it cannot fork its helper process "
                              "safely; call it from main before any thread starts"),
                  std::string::npos)
            << reason;
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_signal.notify_one();
    other.join();
}

}  // namespace
}  // namespace check_runner::internal
