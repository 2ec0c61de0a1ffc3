#pragma once

// What a download shows while it runs. The user interface supplies a small
// window with a progress bar; without one, downloads run unseen.
class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;
    // A download starts; the bar runs from 0 to maximum.
    virtual void begin(int maximum) = 0;
    virtual void progress(int value) = 0;
    // The download ended, whichever way.
    virtual void end() = 0;
};
