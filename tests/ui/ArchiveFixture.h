#pragma once

#include "archive/ArchiveClient.h"
#include "archive/HttpTransport.h"
#include "catalogue/ChannelFile.h"
#include "core/AppCore.h"
#include "core/Clock.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"
#include "TestHttpServer.h"

#include <QWidget>

#include <memory>

// The program's core against a local archive server, with a plain window
// standing in for the main window. Messages of the core go to a script;
// the windows' own message boxes go through MessageBox's test hook.
struct ArchiveFixture
{
    TempDataDir dir;
    ScriptedPrompt prompt;
    TestHttpServer server;
    FixedClock clock { QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC) };
    std::unique_ptr<AppCore> core;
    std::unique_ptr<HttpTransport> transport;
    std::unique_ptr<ArchiveClient> client;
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

    bool start(const QByteArray& config = {}, QByteArray host = {})
    {
        if (!server.listen())
            return false;
        dir.writeFile(QStringLiteral("config.ini"), config);
        dir.writeFile(QStringLiteral("channels.dat"), scrambled(channels()));
        core = std::make_unique<AppCore>(prompt);
        core->startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")));
        transport = std::make_unique<HttpTransport>(prompt, core->texts());
        transport->setTransferTimeout(1000);
        if (host.isEmpty())
            host = server.hostAndPort();
        client = std::make_unique<ArchiveClient>(*core, *transport,
            ServerAddresses(host, "http://maker.example", "support@tv.example", true), clock);
        core->loadFavorites();
        core->loadChannelFile();
        mainWindow = std::make_unique<QWidget>();
        mainWindow->setObjectName(QStringLiteral("mainWindow"));
        mainWindow->resize(800, 600);
        mainWindow->show();
        return true;
    }

    // The row of the "All countries" view that shows a channel's name.
    qsizetype rowOf(QByteArrayView name)
    {
        const ChannelList& list = core->channelList();
        for (qsizetype row = 0; row < list.rowCount(); ++row) {
            if (list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name) == name)
                return row;
        }
        return -1;
    }
};

struct WatchCall
{
    QByteArray mediaType;
    QByteArray address;
    bool operator==(const WatchCall&) const = default;
};
