#pragma once

#include <algorithm>
#include <vector>

#include <QElapsedTimer>

// Best and median wall time, in milliseconds, of the runs of one piece of work.
struct Figures {
    double best = 0;
    double median = 0;
};

template <typename Work>
Figures timeRuns(int runs, Work work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}
