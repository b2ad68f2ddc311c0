/*
 * Sorts a set of timings and prints its summary as one line, with the name padded to 54 columns so
 * that successive lines align.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include <QString>
#include <QTextStream>

namespace quenlo::bench {

// One line: the name, then the median, 95th percentile and worst of `samples` (milliseconds).
inline void reportMilliseconds(const QString& name, std::vector<double> samples) {
    // Without this, size() - 1 would wrap around and there would be no last element to print.
    if (samples.empty()) {
        QTextStream(stdout) << QStringLiteral("%1  no samples\n").arg(name, -54);
        return;
    }
    std::sort(samples.begin(), samples.end());
    // Takes the nearest sample without interpolating: of 10 samples, p95 is index 9 (8.55
    // rounded).
    const auto at = [&](double q) { return samples[size_t(std::lround(q * double(samples.size() - 1)))]; };
    QTextStream(stdout) << QStringLiteral("%1  median %2 ms  p95 %3 ms  worst %4 ms  (n=%5)\n")
                               .arg(name, -54)
                               .arg(at(0.5), 0, 'f', 2)
                               .arg(at(0.95), 0, 'f', 2)
                               .arg(samples.back(), 0, 'f', 2)
                               .arg(samples.size());
}

}  // namespace quenlo::bench
