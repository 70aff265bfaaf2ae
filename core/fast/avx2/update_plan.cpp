/*
 * Prepares one chunk of sources for the weight update, in two passes that fill separate parts of
 * the same ChunkPlan. widenChunk writes the doubles and extents, sortGroups the masks and group
 * lists, and neither reads what the other wrote. Both step by whole groups of four, so count must
 * not exceed updateChunk, and a count that is no multiple of four reads up to three floats past
 * it.
 */
#include "core/fast/avx2/update_plan.h"

namespace bpnet::detail::avx2 {
namespace {

// All bits set in the lanes whose bit is set in `lanes`.
BPNET_AVX2 inline __m256d laneMask(int lanes) {
    const __m256i bits =
        _mm256_and_si256(_mm256_set1_epi64x(lanes), _mm256_setr_epi64x(1, 2, 4, 8));
    return _mm256_castsi256_pd(_mm256_cmpgt_epi64(bits, _mm256_setzero_si256()));
}

// The lanes that hold 1 if every lane holds exactly 0 or 1, else -1.
BPNET_AVX2 inline int zerosAndOnes(__m128 four) {
    // Comparing bits rather than values keeps -0 out of the zeros: a group holding one gives -1.
    const __m128i bits = _mm_castps_si128(four);
    const int ones =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_set1_epi32(0x3f800000))));
    const int zeros = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(bits, _mm_setzero_si128())));
    return (ones | zeros) == 0xF ? ones : -1;
}

} // namespace

BPNET_AVX2 void widenChunk(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan) {
    for (int i = 0; i < count; i += 4) {
        _mm256_store_pd(plan.now + i, _mm256_cvtps_pd(_mm_loadu_ps(source + i)));
        _mm256_store_pd(plan.before + i, _mm256_cvtps_pd(_mm_loadu_ps(previousSource + i)));
    }
    plan.extentNow = extentOf(source, count);
    plan.extentBefore = extentOf(previousSource, count);
}

BPNET_AVX2 void sortGroups(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan) {
    for (int& n : plan.groupCount) {
        n = 0;
    }
    for (int g = 0; 4 * g < count; ++g) {
        const int onesNow = zerosAndOnes(_mm_loadu_ps(source + 4 * g));
        const int onesBefore = zerosAndOnes(_mm_loadu_ps(previousSource + 4 * g));
        // A result of -1 sets all four lanes, so a mask means something only where the group's
        // kind vouches for it.
        _mm256_store_pd(plan.onesNow + 4 * g, laneMask(onesNow));
        _mm256_store_pd(plan.onesBefore + 4 * g, laneMask(onesBefore));
        // The OR is 0 only when both are 0. With 0b1010 now and -1 before, the group is
        // NowZerosAndOnes.
        const GroupKind kind = (onesNow | onesBefore) == 0       ? BothZero
                               : onesNow >= 0 && onesBefore >= 0 ? BothZerosAndOnes
                               : onesNow >= 0                    ? NowZerosAndOnes
                               : onesBefore >= 0                 ? BeforeZerosAndOnes
                                                                 : Neither;
        plan.groups[kind][plan.groupCount[kind]++] = 4 * g;
    }
}

} // namespace bpnet::detail::avx2
