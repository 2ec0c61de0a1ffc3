// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

// The first run of a measure and the median of all its runs, in
// milliseconds: on the clock, and on the processor, which on a machine that
// other work shares says what the measure costs when it has a core to itself.
struct Timing
{
    double firstMs = 0;
    double medianMs = 0;
    double firstProcessorMs = 0;
    double medianProcessorMs = 0;
};

inline QTextStream& operator<<(QTextStream& out, const Timing& timing)
{
    return out << "first " << timing.firstMs << " ms, median " << timing.medianMs << " ms (processor: first "
               << timing.firstProcessorMs << " ms, median " << timing.medianProcessorMs << " ms)";
}

inline double threadProcessorMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

inline Timing timeRuns(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    std::vector<double> processorTimes;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        prepare();
        QElapsedTimer timer;
        const double processorStart = threadProcessorMs();
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        processorTimes.push_back(threadProcessorMs() - processorStart);
    }
    Timing timing;
    timing.firstMs = times.front();
    timing.firstProcessorMs = processorTimes.front();
    std::sort(times.begin(), times.end());
    std::sort(processorTimes.begin(), processorTimes.end());
    timing.medianMs = times[times.size() / 2];
    timing.medianProcessorMs = processorTimes[processorTimes.size() / 2];
    return timing;
}
