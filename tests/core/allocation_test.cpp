// Counts the array allocations of create and release, and makes each one of
// them fail in turn, to show that nothing is leaked on any path.
#include "bpnet/create_network.h"
#include "bpnet/network.h"
#include "bpnet/network_file.h"
#include "bpnet/owned_network.h"
#include "support/network_values.h"
#include "support/scratch_directory.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

namespace {

long liveArrays = 0;
long arraysAllocated = 0;
long failAtAllocation = -1; // the allocation number that throws, or -1

} // namespace

void* operator new[](std::size_t size) {
    if (arraysAllocated++ == failAtAllocation) {
        throw std::bad_alloc();
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block) {
        throw std::bad_alloc();
    }
    ++liveArrays;
    return block;
}

void operator delete[](void* block) noexcept {
    if (block) {
        --liveArrays;
        std::free(block);
    }
}

void operator delete[](void* block, std::size_t) noexcept {
    operator delete[](block);
}

namespace bpnet {
namespace {

void createTwoHiddenLayers(Network& nn) {
    nn.create(3, 2, 2, 4, 3);
}

TEST(Allocation, ReleaseFreesEveryArrayThatCreateAllocated) {
    Network nn;
    nn.setInitialisation(NguyenWidrow, 0);
    const long before = liveArrays;
    createTwoHiddenLayers(nn);
    EXPECT_GT(liveArrays, before);
    nn.release();
    EXPECT_EQ(liveArrays, before);
}

TEST(Allocation, CreateOnARecordThatHoldsStorageFreesItFirst) {
    Network nn;
    const long before = liveArrays;
    createTwoHiddenLayers(nn);
    const long held = liveArrays;
    createTwoHiddenLayers(nn);
    EXPECT_EQ(liveArrays, held);
    nn.release();
    EXPECT_EQ(liveArrays, before);
}

// create and createNetwork share one allocation, and both free all of it.
TEST(Allocation, AFailureAtAnyAllocationFreesAllAndRethrows) {
    const struct {
        const char* name;
        void (*create)(Network&);
    } creators[] = {
        {"create", createTwoHiddenLayers},
        {"createNetwork",
         [](Network& nn) {
             createNetwork(nn, {3, 4, 3, 2});
         }},
    };
    for (const auto& c : creators) {
        Network probe;
        arraysAllocated = 0;
        c.create(probe);
        const long allocations = arraysAllocated;
        probe.release();
        ASSERT_GT(allocations, 20) << c.name;

        for (long n = 0; n < allocations; ++n) {
            Network nn;
            const long before = liveArrays;
            arraysAllocated = 0;
            failAtAllocation = n;
            EXPECT_THROW(c.create(nn), std::bad_alloc) << c.name << ", allocation " << n;
            failAtAllocation = -1;
            EXPECT_EQ(liveArrays, before) << c.name << ", allocation " << n;
            EXPECT_EQ(nn.weights, nullptr);
            EXPECT_EQ(nn.outputs, nullptr);
            EXPECT_EQ(nn.layerSizes, nullptr);
            nn.release();
            EXPECT_EQ(liveArrays, before);
        }
    }
}

// A load that runs out of memory at any allocation lets std::bad_alloc
// through: the record that held a network still holds it, and nothing leaks.
TEST(Allocation, ALoadThatCannotHaveItsStorageLeavesTheRecord) {
    testing::ScratchDirectory directory;
    Network saved;
    saved.setInitialisation(FixedRange, 0.5f);
    createTwoHiddenLayers(saved);
    saveNetwork(saved, "net.bpnet");
    saved.release();

    Network held;
    held.setInitialisation(FixedRange, 0.25f);
    createNetwork(held, {2, 2});
    const std::vector<std::uint32_t> heldBits = testing::recordBits(held);
    arraysAllocated = 0;
    loadNetwork(saved, "net.bpnet");
    const long allocations = arraysAllocated;
    saved.release();
    for (long n = 0; n < allocations; ++n) {
        const long before = liveArrays;
        arraysAllocated = 0;
        failAtAllocation = n;
        EXPECT_THROW(loadNetwork(held, "net.bpnet"), std::bad_alloc) << "allocation " << n;
        failAtAllocation = -1;
        EXPECT_EQ(liveArrays, before) << "allocation " << n;
        EXPECT_EQ(testing::recordBits(held), heldBits) << "allocation " << n;
    }
    held.release();
}

TEST(Allocation, NegativeSizesLeakNothing) {
    const long before = liveArrays;
    Network nn;
    EXPECT_THROW(nn.create(2, 1, 2, 3, -2), std::bad_alloc);
    EXPECT_THROW(nn.create(-2, 1, 0), std::bad_alloc);
    EXPECT_THROW(createNetwork(nn, {2, 3, -2, 1}), std::bad_alloc);
    EXPECT_EQ(liveArrays, before);
}

// An owner frees its record's storage however its life ends: at the end of
// its scope, when another network is moved into it, and on a throw between.
TEST(Allocation, AnOwnedNetworkFreesItsStorageWhenItGoes) {
    const long before = liveArrays;
    {
        OwnedNetwork first = makeNetwork({3, 4, 2});
        OwnedNetwork second = makeNetwork({2, 1});
        const long bothHeld = liveArrays;
        first = std::move(second); // the first's storage goes now
        EXPECT_LT(liveArrays, bothHeld);
        OwnedNetwork third(std::move(first));
        EXPECT_EQ(third.inputCount(), 2);
    }
    EXPECT_EQ(liveArrays, before);
    try {
        const OwnedNetwork held = makeNetwork({3, 4, 2});
        throw std::runtime_error("on the way out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(liveArrays, before);
}

} // namespace
} // namespace bpnet
