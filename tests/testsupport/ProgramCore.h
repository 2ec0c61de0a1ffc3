// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppCore.h"
#include "app/ArchiveClient.h"
#include "archiveclient/HttpTransport.h"
#include "core/Clock.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QNetworkAccessManager>

#include <memory>
#include <optional>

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
    QNetworkAccessManager network;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<ArchiveClient> client;

    // Writes config.ini, and channels.dat unless `channels` is empty, then
    // starts the core as the program does, talking to `addresses`, and waits
    // until the catalogue is loaded (after any download the start asked for).
    // False when the loading did not end.
    bool start(const ServerAddresses& addresses, const QByteArray& config, const QByteArray& channels);
    // Waits until every request has ended and its continuation ran; false
    // when they did not within the time a test allows.
    bool waitForRequests() const;
    // The client's asynchronous calls, waited for; nothing when they did not end.
    std::optional<bool> downloadChannelList();
    std::optional<QList<Correction>> fetchCorrections(const QByteArray& channelId);
    qsizetype rowOf(QByteArrayView name) const { return rowShowing(core->channelList(), name); }
};
