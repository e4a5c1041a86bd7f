// The median of a benchmark's samples: the figure the benchmarks report, robust against the odd
// slow round on a shared machine.
#pragma once

#include <algorithm>
#include <vector>

namespace morvanel::bench {

// The middle sample, or the mean of the two middle ones. A negative sample marks a round that
// failed and is left out; with none left the median is -1.
inline double median(std::vector<double> samples) {
    std::erase_if(samples, [](double sample) { return sample < 0; });
    if (samples.empty()) return -1;
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

}  // namespace morvanel::bench
