// Test main: every test starts from the app's process-start state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/services.hpp"
#include "runtime/services_scope.hpp"
#include "support/catalogue.hpp"

namespace {
class ResetProcessState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { runtime::reset_process_state(); }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetProcessState);
    // A test that names a catalogue field outside a host (C::FileName1 as the
    // name of a file it looks for) reads the table of the assets the tests
    // read; every host installs its own over it, and nothing else is there.
    platform::Services outside_hosts;
    outside_hosts.catalogue = &test_support::catalogue();
    const runtime::ServicesScope scope(outside_hosts);
    return RUN_ALL_TESTS();
}
