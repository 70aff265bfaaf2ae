// Runs the tests on the kernels that the library chooses: the fastest that
// the processor supports, or the path that the environment names
// (BPNET_KERNELS=portable, avx2 or avx512), as CTest does for every path
// that the build holds. Where the named path is not available, no test runs:
// the run says that its tests were skipped, and why (CTest reads the line
// and counts them as skipped), rather than passing them on another path.
#include "core/fast/kernels.h"

#include <bpnet/library.h>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* asked = std::getenv("BPNET_KERNELS");
    if (asked && *asked && !bpnet::detail::kernelsNamed(asked) &&
        !::testing::GTEST_FLAG(list_tests)) {
        std::printf("[  SKIPPED ] %s: BPNET_KERNELS=%s, and this processor, its system or this "
                    "build has no such kernels\n",
                    ::testing::GTEST_FLAG(filter).c_str(), asked);
        return 0;
    }
    std::printf("kernels: %s\n", bpnet::kernelsInUse());
    return RUN_ALL_TESTS();
}
