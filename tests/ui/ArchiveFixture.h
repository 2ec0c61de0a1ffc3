// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProgramCore.h"
#include "TestHttpServer.h"

#include <QWidget>

#include <memory>

// The program's core against a local archive server, with a plain window
// standing in for the main window. Messages of the core go to a script;
// the windows' own message boxes go through MessageBox's test hook.
struct ArchiveFixture : ProgramCore
{
    ArchiveFixture()
        : ProgramCore(QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC))
    {
    }
    TestHttpServer server;
    std::unique_ptr<QWidget> mainWindow;

    static QByteArray channels()
    {
        return "123|Alpha|mms://a|300|mp|http://a|Peru|News|ca|2|7|0|0|0|0|0\n"
               "124|Beta|mms://b|100|wa||Peru|Music|cb|-4|0|3|0|0|0|0\n"
               "-1|Own one|mms://o1|0|rp||Chile|News||0|0|0|0|0|0|0\n"
               "57|Odd one|rtsp://odd|64|rp||Atlantis|||0|0|0|0|0|0|0\n"
               "58|Adult|mms://ad|64|mp||18+ Adult (Porno)|Porno||0|0|0|0|0|0|0\n"
               "59|Small|mms://s|64|mp||peru|News||0|0|0|0|0|0|0\n";
    }

    bool start(
        const QByteArray& config = {}, QByteArray host = {}, const QByteArray& channelLines = channels())
    {
        if (!server.listen())
            return false;
        if (host.isEmpty())
            host = server.hostAndPort();
        if (!ProgramCore::start(ServerAddresses(host, "http://maker.example", "support@tv.example", true),
                config, channelLines))
            return false;
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setObjectName(QStringLiteral("mainWindow"));
        mainWindow->resize(800, 600);
        mainWindow->show();
        return true;
    }
};

struct WatchCall
{
    QByteArray mediaType;
    QByteArray address;
    bool operator==(const WatchCall&) const = default;
};
