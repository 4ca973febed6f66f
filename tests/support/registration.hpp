#pragma once
// Checks that a component type is registered for scene files with exactly
// these fields and operations, each of the expected kind.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/registry.hpp"

namespace test_support {

struct ExpectedType {
    const char* type;
    std::vector<std::pair<std::string, platform::FieldKind>> fields;
    std::vector<std::pair<std::string, platform::ArgKind>> operations;
};

inline void expect_registered(const std::vector<ExpectedType>& expected) {
    for (const auto& e : expected) {
        SCOPED_TRACE(e.type);
        const auto* type = platform::component_registry().find(e.type);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->fields.size(), e.fields.size());
        for (const auto& [name, kind] : e.fields) {
            const auto* field = type->field(name);
            ASSERT_NE(field, nullptr) << name;
            EXPECT_EQ(field->kind, kind) << name;
        }
        EXPECT_EQ(type->operations.size(), e.operations.size());
        for (const auto& [name, arg] : e.operations) {
            const auto* op = type->operation(name);
            ASSERT_NE(op, nullptr) << name;
            EXPECT_EQ(op->arg, arg) << name;
        }
    }
}

}  // namespace test_support
