// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QUrl>

// The addresses of the two servers the program talks to and the address that
// receives country requests. They are fixed when the program is built; for
// tests and for people who run their own archive, the environment variables
// TELVORAN_ARCHIVE_HOST and TELVORAN_MAKER_SITE replace the first two at start.
// Start-up reads them once and hands them to whatever talks to the servers.
class ServerAddresses
{
public:
    ServerAddresses(QByteArray archiveHost, QByteArray makerSiteUrl, QByteArray supportMailAddress,
        bool archiveHostOverridden = false);

    // The addresses the program was built with.
    static ServerAddresses builtIn();
    // The built-in addresses with the environment's overrides applied.
    static ServerAddresses fromEnvironment();

    // Bare host name, possibly with a port ("127.0.0.1:8080").
    const QByteArray& archiveHost() const { return m_archiveHost; }
    // The channel list is fetched from the "www." form of the built-in host; a
    // host given by the environment is used as it is, since a test server or a
    // private archive rarely answers to a "www." name.
    QByteArray channelListHost() const;
    const QByteArray& makerSiteUrl() const { return m_makerSiteUrl; }
    // A page of the maker's site; `path` starts with "/".
    QUrl makerPage(QByteArrayView path = {}) const;
    const QByteArray& supportMailAddress() const { return m_supportMailAddress; }

private:
    QByteArray m_archiveHost;
    QByteArray m_makerSiteUrl;
    QByteArray m_supportMailAddress;
    bool m_archiveHostOverridden = false;
};
