// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCore.h"

#include "catalogue/ChannelFile.h"

#include <QTest>

// Runs the program's core for tests and turns its asynchronous calls into ones that return a
// result. start() has to come first: it makes core, transport and client, which the other methods
// use without a check. Each wait runs the event loop until what it waits for has happened or
// RequestWait, 20 seconds, is over.
qsizetype rowShowing(const ChannelList& list, QByteArrayView name)
{
    for (qsizetype row = 0; row < list.rowCount(); ++row) {
        if (list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name) == name)
            return row;
    }
    return -1;
}

namespace {
// Failures of servers on this machine take a second or two; a test that
// waits longer than this waits for ever.
constexpr int RequestWait = 20000;
}

bool ProgramCore::start(
    const ServerAddresses& addresses, const QByteArray& config, const QByteArray& channels)
{
    // Both files are written before the core exists, so that they are in place when it starts and
    // loads.
    dir.writeFile(QStringLiteral("config.ini"), config);
    if (!channels.isEmpty())
        dir.writeFile(QStringLiteral("channels.dat"), scrambled(channels));
    core = std::make_unique<AppCore>(prompt, addresses);
    core->startUp({ QStringLiteral("/portable") }, dir.filePath(QStringLiteral("telvoran")), dir.path());
    transport = std::make_unique<HttpTransport>(network, prompt, core->texts());
    // Servers on this machine never stall for a second.
    transport->setTransferTimeout(1000);
    client = std::make_unique<ArchiveClient>(*core, *transport, clock);
    // Set before loadChannelFile(), whose loading may include a download from this source.
    core->setChannelListSource(client.get());
    core->loadFavorites();
    bool loaded = false;
    core->loadChannelFile([&loaded] { loaded = true; });
    return QTest::qWaitFor([&loaded] { return loaded; }, RequestWait);
}

bool ProgramCore::waitForRequests() const
{
    return QTest::qWaitFor([this] { return transport->isIdle(); }, RequestWait);
}

std::optional<bool> ProgramCore::downloadChannelList()
{
    std::optional<bool> downloaded;
    client->downloadChannelList([&downloaded](bool result) { downloaded = result; });
    // An empty optional after the wait means the download did not end in time, which is not the
    // same as one that ended with false.
    if (!QTest::qWaitFor([&downloaded] { return downloaded.has_value(); }, RequestWait))
        return std::nullopt;
    return downloaded;
}

std::optional<QList<Correction>> ProgramCore::fetchCorrections(const QByteArray& channelId)
{
    std::optional<QList<Correction>> corrections;
    client->fetchCorrections(
        channelId, nullptr, [&corrections](const QList<Correction>& received) { corrections = received; });
    // An empty list is an answer too and ends the wait.
    if (!QTest::qWaitFor([&corrections] { return corrections.has_value(); }, RequestWait))
        return std::nullopt;
    return corrections;
}
