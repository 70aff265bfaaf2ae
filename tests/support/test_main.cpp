// Runs the tests with the kernels named by --kernels=scalar or --kernels=avx2
// (the fastest the processor supports by default), so that every exact test
// holds on every path.
#include "kernels.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--kernels=scalar") == 0) {
            bpnet::detail::useKernels(bpnet::detail::scalarKernels());
        } else if (std::strcmp(argv[i], "--kernels=avx2") == 0) {
            const bpnet::detail::Kernels* avx2 = bpnet::detail::avx2Kernels();
            if (!avx2) {
                std::fprintf(stderr, "this processor has no AVX2 and FMA\n");
                return 1;
            }
            bpnet::detail::useKernels(*avx2);
        }
    }
    std::printf("kernels: %s\n", bpnet::detail::kernels().name);
    return RUN_ALL_TESTS();
}
