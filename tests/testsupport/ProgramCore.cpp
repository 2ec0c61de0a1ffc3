#include "ProgramCore.h"

#include "catalogue/ChannelFile.h"

qsizetype rowShowing(const ChannelList& list, QByteArrayView name)
{
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        if (list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name) == name)
            return row;
    }
    return -1;
}

void ProgramCore::start(const ServerAddresses& addresses, const QByteArray& config, const QByteArray& channels)
{
    dir.writeFile(QStringLiteral("config.ini"), config);
    if (!channels.isEmpty())
        dir.writeFile(QStringLiteral("channels.dat"), scrambled(channels));
    core = std::make_unique<AppCore>(prompt, addresses);
    core->startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
    transport = std::make_unique<HttpTransport>(prompt, core->texts());
    // Servers on this machine never stall for a second.
    transport->setTransferTimeout(1000);
    client = std::make_unique<ArchiveClient>(*core, *transport, clock);
    core->loadFavorites();
    core->loadChannelFile();
}
