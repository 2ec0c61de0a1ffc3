#pragma once

#include "archive/ProgressDisplay.h"

#include <QList>

// Remembers what a download showed: the maximum, every position, the end.
class RecordingProgress : public ProgressDisplay
{
public:
    int maximum = -1;
    QList<int> values;
    int begun = 0;
    int ended = 0;

    void begin(int max) override
    {
        maximum = max;
        ++begun;
    }
    void progress(int value) override { values.append(value); }
    void end() override { ++ended; }
};
