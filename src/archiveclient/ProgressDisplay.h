// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// What a download shows while it runs. The user interface supplies a small
// window with a progress bar and a Cancel button; without one, downloads run
// unseen. Values are in thousands of bytes.
class ProgressDisplay
{
public:
    virtual ~ProgressDisplay() = default;
    // A download starts. Until the answer says how long it is, the bar is
    // meant to run from 0 to maximum.
    virtual void begin(int maximum) = 0;
    // The answer announced its length: the bar's true end.
    virtual void announceSize(int maximum) = 0;
    // Bytes arrived: value is the total so far.
    virtual void progress(int value) = 0;
    // The download ended, whichever way.
    virtual void end() = 0;

    // The transport listens here for the user's Cancel.
    void setCancelHandler(std::function<void()> cancel) { m_cancel = std::move(cancel); }
    // The user asked to stop the running download.
    void requestCancel()
    {
        if (m_cancel)
            m_cancel();
    }

private:
    std::function<void()> m_cancel;
};
