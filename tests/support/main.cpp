// Test main: every test starts from the app's process-start state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/services_scope.hpp"

namespace {
class ResetProcessState : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { runtime::reset_process_state(); }
};
}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new ResetProcessState);
    return RUN_ALL_TESTS();
}
