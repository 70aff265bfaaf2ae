// The roofs that the numeric model leaves the kernels on this processor:
// its own steps alone, on data that stays in the first-level cache, with
// as many independent sums in flight as asked, and none of the kernels'
// bookkeeping (no zero sources left out, no rows written back, no loads that
// miss). A kernel's rate of multiply-adds or of moved weights, set beside
// these, says how far it is from what the model's roundings allow.
//
// - sumRoof<Lanes, Chains, InRange>: fl(sum + source * weight) taken as a
//   fused multiply-add in double and a rounding to float, on Chains
//   registers of Lanes sums each (4: AVX2, 8: AVX-512); InRange rounds by
//   double arithmetic alone, else by two conversions.
// - updateRoof<Lanes, InRange>: model::updateOne on a column of weights
//   already in the cache: two products rounded to float, the sum, the
//   fused momentum term, the rounding to float, the store.
#include "core/fast/avx2/vector.h"
#include "core/fast/avx512/vector.h"

#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int roofRows = 16; // weights of 16 sources, reused: they stay in the cache

template <bool InRange> BPNET_AVX2 inline __m256d rounded4(__m256d v) {
    return InRange ? bpnet::detail::avx2::roundToFloatInRange(v)
                   : bpnet::detail::avx2::roundToFloat(v);
}

template <int Chains, bool InRange>
BPNET_AVX2 __attribute__((noinline)) void sums4(const float* weights, const double* sources,
                                                long steps, float* out) {
    __m256d sum[Chains];
    for (int c = 0; c < Chains; ++c) {
        sum[c] = _mm256_setzero_pd();
    }
    for (long s = 0; s < steps; ++s) {
        const float* w = weights + (s % roofRows) * Chains * 4;
        const __m256d o = _mm256_broadcast_sd(sources + s % roofRows);
        for (int c = 0; c < Chains; ++c) {
            sum[c] = rounded4<InRange>(
                _mm256_fmadd_pd(o, _mm256_cvtps_pd(_mm_load_ps(w + 4 * c)), sum[c]));
        }
    }
    for (int c = 0; c < Chains; ++c) {
        _mm_storeu_ps(out + 4 * c, _mm256_cvtpd_ps(sum[c]));
    }
}

template <int Chains, bool InRange>
BPNET_AVX512 __attribute__((noinline)) void sums8(const float* weights, const double* sources,
                                                  long steps, float* out) {
    using namespace bpnet::detail::avx512;
    __m512d sum[Chains];
    for (int c = 0; c < Chains; ++c) {
        sum[c] = _mm512_setzero_pd();
    }
    for (long s = 0; s < steps; ++s) {
        const float* w = weights + (s % roofRows) * Chains * 8;
        const __m512d o = _mm512_set1_pd(sources[s % roofRows]);
        for (int c = 0; c < Chains; ++c) {
            sum[c] = accumulate<InRange>(sum[c], o, _mm512_cvtps_pd(_mm256_load_ps(w + 8 * c)));
        }
    }
    for (int c = 0; c < Chains; ++c) {
        _mm256_storeu_ps(out + 8 * c, _mm512_cvtpd_ps(sum[c]));
    }
}

bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq");
}

template <int Lanes, int Chains, bool InRange> void sumRoof(benchmark::State& state) {
    if (Lanes == 8 && !hasAvx512()) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    std::mt19937 random(1);
    alignas(64) static float weights[roofRows * 32 * 8];
    alignas(64) static double sources[roofRows];
    for (float& w : weights) {
        w = static_cast<float>(random() % 1000) / 4096.0f;
    }
    for (double& s : sources) {
        s = static_cast<float>(random() % 255 + 1) / 255.0f;
    }
    float out[32 * 8];
    const long steps = 4096;
    for (auto _ : state) {
        if (Lanes == 8) {
            sums8<Chains, InRange>(weights, sources, steps, out);
        } else {
            sums4<Chains, InRange>(weights, sources, steps, out);
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations() * steps * Chains * Lanes); // multiply-adds
}

template <bool InRange>
BPNET_AVX2 inline __m128 move4(float* column, __m256d step, __m256d previousStep, __m256d s,
                               __m256d p, __m256d a) {
    const __m256d g = rounded4<InRange>(_mm256_mul_pd(step, s));
    const __m256d pg = rounded4<InRange>(_mm256_mul_pd(previousStep, p));
    const __m256d moved =
        _mm256_fmadd_pd(a, pg, _mm256_add_pd(_mm256_cvtps_pd(_mm_load_ps(column)), g));
    const __m128 w = _mm256_cvtpd_ps(moved);
    _mm_store_ps(column, w);
    return w;
}

template <bool InRange>
BPNET_AVX2 __attribute__((noinline)) void
update4(float* columns, const double* steps, const double* previousSteps, const double* sources,
        long passes, int columnCount) {
    const __m256d a = _mm256_set1_pd(0.5);
    for (long r = 0; r < passes; ++r) {
        for (int k = 0; k < columnCount; ++k) {
            const __m256d s = _mm256_broadcast_sd(sources + k % roofRows);
            const __m256d p = _mm256_broadcast_sd(sources + (k + 1) % roofRows);
            for (int b = 0; b < 128; b += 4) {
                move4<InRange>(columns + k * 128 + b, _mm256_load_pd(steps + b),
                               _mm256_load_pd(previousSteps + b), s, p, a);
            }
        }
    }
}

template <bool InRange>
BPNET_AVX512 __attribute__((noinline)) void
update8(float* columns, const double* steps, const double* previousSteps, const double* sources,
        long passes, int columnCount) {
    using namespace bpnet::detail::avx512;
    const __m512d a = _mm512_set1_pd(0.5);
    for (long r = 0; r < passes; ++r) {
        for (int k = 0; k < columnCount; ++k) {
            const __m512d s = _mm512_set1_pd(sources[k % roofRows]);
            const __m512d p = _mm512_set1_pd(sources[(k + 1) % roofRows]);
            for (int b = 0; b < 128; b += 8) {
                float* column = columns + k * 128 + b;
                const __m512d g = rounded<InRange>(_mm512_mul_pd(_mm512_load_pd(steps + b), s));
                const __m512d pg =
                    rounded<InRange>(_mm512_mul_pd(_mm512_load_pd(previousSteps + b), p));
                const __m512d moved = _mm512_fmadd_pd(
                    a, pg, _mm512_add_pd(_mm512_cvtps_pd(_mm256_load_ps(column)), g));
                _mm256_store_ps(column, _mm512_cvtpd_ps(moved));
            }
        }
    }
}

// Arg 0: the columns stay in the first-level cache; else `Arg` columns of
// 128 weights each, as many as the large layers' moving sources.
template <int Lanes, bool InRange> void updateRoof(benchmark::State& state) {
    if (Lanes == 8 && !hasAvx512()) {
        state.SkipWithError("no AVX-512 on this processor");
        return;
    }
    const int columnCount = state.range(0) == 0 ? roofRows : static_cast<int>(state.range(0));
    std::vector<float> storage(std::size_t(columnCount) * 128 + 16);
    float* columns = storage.data();
    while (reinterpret_cast<std::uintptr_t>(columns) % 64 != 0) {
        ++columns;
    }
    alignas(64) static double steps[128], previousSteps[128], sources[roofRows];
    std::mt19937 random(2);
    for (float& w : storage) {
        w = static_cast<float>(random() % 1000) / 4096.0f;
    }
    for (int j = 0; j < 128; ++j) {
        steps[j] = 1e-3 * (static_cast<double>(random() % 1000) / 1000.0 - 0.5);
        previousSteps[j] = steps[j] / 2;
    }
    for (double& s : sources) {
        s = static_cast<float>(random() % 255 + 1) / 255.0f;
    }
    const long passes = columnCount == roofRows ? 16 : 1;
    for (auto _ : state) {
        if (Lanes == 8) {
            update8<InRange>(columns, steps, previousSteps, sources, passes, columnCount);
        } else {
            update4<InRange>(columns, steps, previousSteps, sources, passes, columnCount);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * passes * columnCount * 128); // weights moved
}

BENCHMARK(sumRoof<4, 4, false>);
BENCHMARK(sumRoof<4, 8, false>);
BENCHMARK(sumRoof<4, 12, false>);
BENCHMARK(sumRoof<4, 12, true>);
BENCHMARK(sumRoof<8, 4, false>);
BENCHMARK(sumRoof<8, 8, false>);
BENCHMARK(sumRoof<8, 16, false>);
BENCHMARK(sumRoof<8, 16, true>);
BENCHMARK(sumRoof<8, 24, false>);
BENCHMARK(updateRoof<4, false>)->Arg(0)->Arg(392);
BENCHMARK(updateRoof<4, true>)->Arg(0)->Arg(392);
BENCHMARK(updateRoof<8, false>)->Arg(0)->Arg(392);
BENCHMARK(updateRoof<8, true>)->Arg(0)->Arg(392);

} // namespace
