// The bank's creation when its memory cannot be had: the heap watch makes each allocation fail in turn.
#include <gtest/gtest.h>

#include <memory>

#include "programs/ProgramBank.h"
#include "support/HeapWatch.h"

namespace vornelio {
namespace {

TEST(ProgramBankCreation, ReportsAFailedAllocationAsNullWithoutThrowing) {
    std::unique_ptr<ProgramBank> bank;
    const long allocations = harness::watchHeap([&] { bank = ProgramBank::create(); }).allocations;
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->currentProgram(), 0);
    bank.reset();
    ASSERT_GE(allocations, 1) << "create() allocated nothing";

    for (long k = 1; k <= allocations; ++k) {
        bool none = false;
        harness::HeapReport heap;
        EXPECT_NO_THROW(heap = harness::watchHeap([&] { none = ProgramBank::create() == nullptr; }, k));
        EXPECT_TRUE(none) << "allocation " << k << " failed";
        EXPECT_EQ(heap.stillAllocated, 0) << "allocation " << k << " failed, yet memory stayed allocated";
    }
}

}  // namespace
}  // namespace vornelio
