// The planning of the AVX2 weight update: the sources of a chunk widened
// to double, measured, and their groups of four sorted by kind.
//
// The weight update takes the sources in chunks of groups of four, and sorts
// the groups once per chunk by what their sources hold now and before:
// - all 0 now and before: the steps are 0 and leave every weight as it is
//   while they are finite, except -0 and non-finite weights (which the
//   weights' range may rule out for the whole layer);
// - every source exactly 0 or 1: a step fl(step * source) is fl(step * 0) or
//   fl(step * 1), formed once per row and picked per lane, with no product;
// - any other: the products, rounded to float; in double arithmetic where
//   the extent of the chunk's sources shows that every product of the row is in
//   range for it.
// Each kind of group then runs in its own loop, free of branches.
#pragma once

#include "core/fast/avx2/vector.h"
#include "core/fast/weight_range.h"

#include <cstddef>

namespace bpnet::detail::avx2 {

constexpr int updateChunk = 256;
constexpr int chunkGroups = updateChunk / 4;

enum GroupKind { BothZero, BothZerosAndOnes, NowZerosAndOnes, BeforeZerosAndOnes, Neither };

struct ChunkPlan {
    alignas(32) double now[updateChunk]; // the sources widened to double
    alignas(32) double before[updateChunk];
    // Where a group holds only 0 and 1: -1 in the lanes of the ones, for blends.
    alignas(32) double onesNow[updateChunk];
    alignas(32) double onesBefore[updateChunk];
    std::ptrdiff_t groups[5][chunkGroups]; // each GroupKind's groups, by their first source
    int groupCount[5];
    Extent extentNow, extentBefore;
};

// The sources widened to double, and their extents.
BPNET_AVX2 void widenChunk(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan);

// The chunk's groups, listed by kind, and the blend masks of those that
// hold only 0 and 1.
BPNET_AVX2 void sortGroups(const float* source, const float* previousSource, int count,
                           ChunkPlan& plan);

} // namespace bpnet::detail::avx2
