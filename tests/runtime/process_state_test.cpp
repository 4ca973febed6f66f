// The app's process-wide statics: each starts at the value it was declared
// with, is read and written by name, and goes back to it at the one reset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process_state.hpp"
#include "runtime/services_scope.hpp"

namespace {

platform::ProcessStatic<std::int32_t> g_selected{3};
platform::ProcessStatic<std::int32_t> g_target{5};
platform::ProcessStatic<bool> g_pending = false;
platform::ProcessStatic<std::string> g_name{std::string("start")};

int describe(std::int32_t selected) {
    switch (selected) {  // as the app's presenters read a selection
        case 3: return 30;
        case 7: return 70;
        default: return 0;
    }
}

TEST(ProcessStatic, IsReadAndWrittenByNameAndGoesBackToItsStartValueAtTheReset) {
    EXPECT_EQ(g_selected, 3);
    EXPECT_EQ(describe(g_selected), 30);
    EXPECT_FALSE(g_pending);

    g_selected = 7;
    g_pending = true;
    g_name = std::string("changed");
    ++g_selected;
    g_selected = g_selected - 1;
    EXPECT_EQ(describe(g_selected), 70);
    EXPECT_TRUE(g_pending);
    EXPECT_EQ(g_name.get(), "changed");

    runtime::reset_process_state();
    EXPECT_EQ(g_selected, 3);
    EXPECT_FALSE(g_pending);
    EXPECT_EQ(g_name.get(), "start");
}

TEST(ProcessStatic, AssigningOneFromAnotherCopiesTheValueNotTheStartValue) {
    g_selected = g_target = 9;
    EXPECT_EQ(g_selected, 9);
    EXPECT_EQ(g_target, 9);
    runtime::reset_process_state();
    EXPECT_EQ(g_selected, 3);
    EXPECT_EQ(g_target, 5);
}

TEST(ProcessReset, ResetsRunInOrderOfRegistrationAndEndWithTheirRegistration) {
    std::vector<int> ran;
    {
        const platform::ProcessReset first{[&ran] { ran.push_back(1); }};
        platform::ProcessStatic<int> counter{0};
        const platform::ProcessReset second{[&ran] { ran.push_back(2); }};
        counter++;
        runtime::reset_process_state();
        EXPECT_THAT(ran, testing::ElementsAre(1, 2));
        EXPECT_EQ(counter, 0);
    }
    ran.clear();
    runtime::reset_process_state();  // nothing of the scope above may run
    EXPECT_THAT(ran, testing::IsEmpty());
}

}  // namespace
