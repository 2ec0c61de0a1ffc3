// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Where a fresh channel list comes from when the catalogue is empty at
// start: the archive client, which the program's flow hands to the core.
class ChannelListSource
{
public:
    virtual ~ChannelListSource() = default;
    // Fetches a fresh channels.dat; `done` says whether one arrived.
    virtual void downloadChannelList(std::function<void(bool downloaded)> done) = 0;

protected:
    ChannelListSource() = default;
    ChannelListSource(const ChannelListSource&) = default;
    ChannelListSource& operator=(const ChannelListSource&) = default;
};
