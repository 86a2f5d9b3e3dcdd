// Replaces the global nothrow operator new so that a test can make the next allocation fail.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "programs/ProgramBank.h"

namespace {
bool failNextAllocation = false;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failNextAllocation) {
        failNextAllocation = false;
        return nullptr;
    }
    // The ordinary allocation, so that the ordinary delete releases it.
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace vornelio {
namespace {

TEST(ProgramBankCreation, ReportsAFailedAllocationAsNullWithoutThrowing) {
    failNextAllocation = true;
    std::unique_ptr<ProgramBank> bank;
    EXPECT_NO_THROW(bank = ProgramBank::create());
    EXPECT_EQ(bank, nullptr);
    EXPECT_FALSE(failNextAllocation) << "create() did not go through the nothrow allocation";

    bank = ProgramBank::create();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->currentProgram(), 0);
}

}  // namespace
}  // namespace vornelio
