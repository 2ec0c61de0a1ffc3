// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archiveclient/ProgressDisplay.h"

#include <QList>

// Remembers what a download showed: the maximum, the announced length,
// every position, the end.
class RecordingProgress : public ProgressDisplay
{
public:
    int maximum = -1;
    int announced = -1;
    QList<int> values;
    int begun = 0;
    int ended = 0;

    void begin(int max) override
    {
        maximum = max;
        ++begun;
    }
    void announceSize(int max) override { announced = max; }
    void progress(int value) override { values.append(value); }
    void end() override { ++ended; }
};
