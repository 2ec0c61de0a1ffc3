// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServerAddresses.h"

#include <QtGlobal>

// Holds the server and mail addresses and derives page URLs and the channel list host from them.
// The two factory functions start from the same build-time values; fromEnvironment() also notes
// whether the archive host was replaced, and channelListHost() depends on that flag.
ServerAddresses::ServerAddresses(QByteArray archiveHost, QByteArray makerSiteUrl,
    QByteArray supportMailAddress, bool archiveHostOverridden)
    : m_archiveHost(std::move(archiveHost))
    , m_makerSiteUrl(std::move(makerSiteUrl))
    , m_supportMailAddress(std::move(supportMailAddress))
    , m_archiveHostOverridden(archiveHostOverridden)
{
}

ServerAddresses ServerAddresses::fromEnvironment()
{
    // An empty variable counts as unset: it cannot name a server.
    const QByteArray archiveHost = qgetenv("TELVORAN_ARCHIVE_HOST").trimmed();
    // Blanks are trimmed and trailing slashes removed before the emptiness test below, so a value
    // made only of these falls back to the built-in site.
    QByteArray makerSite = qgetenv("TELVORAN_MAKER_SITE").trimmed();
    // Page paths are appended with their own leading "/".
    while (makerSite.endsWith('/'))
        makerSite.chop(1);
    return ServerAddresses(archiveHost.isEmpty() ? QByteArrayLiteral(TELVORAN_ARCHIVE_HOST) : archiveHost,
        makerSite.isEmpty() ? QByteArrayLiteral(TELVORAN_MAKER_SITE_URL) : makerSite,
        QByteArrayLiteral(TELVORAN_SUPPORT_MAIL), !archiveHost.isEmpty());
}

ServerAddresses ServerAddresses::builtIn()
{
    return ServerAddresses(QByteArrayLiteral(TELVORAN_ARCHIVE_HOST),
        QByteArrayLiteral(TELVORAN_MAKER_SITE_URL), QByteArrayLiteral(TELVORAN_SUPPORT_MAIL));
}

// Joins the two parts as they are, adding no slash; without a path the result is the site's own
// address.
QUrl ServerAddresses::makerPage(QByteArrayView path) const
{
    return QUrl(QString::fromUtf8(m_makerSiteUrl + path.toByteArray()));
}

QByteArray ServerAddresses::channelListHost() const
{
    return m_archiveHostOverridden ? m_archiveHost : "www." + m_archiveHost;
}
