// Runs the tests on the kernels that the library chooses: the fastest that
// the processor supports, or the portable ones where the environment says
// BPNET_KERNELS=portable, as CTest does for every test a second time.
#include <bpnet/library.h>
#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    std::printf("kernels: %s\n", bpnet::kernelsInUse());
    return RUN_ALL_TESTS();
}
