#pragma once

#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <vector>

// The first run of a measure and the median of all its runs, in milliseconds.
struct Timing
{
    double firstMs = 0;
    double medianMs = 0;
};

inline QTextStream& operator<<(QTextStream& out, const Timing& timing)
{
    return out << "first " << timing.firstMs << " ms, median " << timing.medianMs << " ms";
}

inline Timing timeRuns(int runs, const std::function<void()>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int run = 0; run < std::max(runs, 1); ++run) {
        prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    Timing timing;
    timing.firstMs = times.front();
    std::sort(times.begin(), times.end());
    timing.medianMs = times[times.size() / 2];
    return timing;
}
