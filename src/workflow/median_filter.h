#pragma once
// Median-of-three smoothing of a sample set, ranking samples by their length.

#include "workflow/sample_store.h"

namespace ahrs {

// For every middle index 1..count-2, replaces `filtered[i]` by the neighbour of `raw[i]`
// that is the median by squared length when raw[i] is the strict longest or strict
// shortest of its window raw[i-1..i+1]. Windows always read `raw`, so results never feed
// back. `filtered` must hold a copy of `raw` on entry; entries 0 and count-1 never change.
void ApplyMedianFilter(const SampleStore::SampleSet& raw, SampleStore::SampleSet& filtered,
                       int count);

}  // namespace ahrs
