#pragma once

#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "archive/HttpTransport.h"
#include "core/Clock.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <memory>

// The row of the current view that shows the channel named `name`, or -1.
qsizetype rowShowing(const ChannelList& list, QByteArrayView name);

// The program's core as it runs, in a portable data folder of its own:
// settings, catalogue, favourites and the archive client. Messages of the
// core go to a script; time stands still at `now`.
struct ProgramCore
{
    explicit ProgramCore(const QDateTime& now)
        : clock(now)
    {
    }

    TempDataDir dir;
    ScriptedPrompt prompt;
    FixedClock clock;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<ArchiveClient> client;

    // Writes config.ini, and channels.dat unless `channels` is empty, then
    // starts the core as the program does, talking to `addresses`.
    void start(const ServerAddresses& addresses, const QByteArray& config, const QByteArray& channels);
    qsizetype rowOf(QByteArrayView name) const { return rowShowing(core->channelList(), name); }
};
