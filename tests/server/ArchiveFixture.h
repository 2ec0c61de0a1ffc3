// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ArchiveDatabase.h"
#include "ArchiveServer.h"
#include "core/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <memory>
#include <utility>

// The small catalogue the archive tests start from: adult and non-adult
// channels, several categories, an imported rating and flag count, and a
// byte that is not ASCII.
QByteArray fixtureCatalogue();
// Line n (1-based) of the fixture catalogue as the archive first lists it.
QByteArray fixtureLine(int n);

// A catalogue of numbered channels "Channel 00001" to the count, each with a
// stream of its own: enough of them fill many pages of an archive file.
QByteArray numberedCatalogue(int count);

// What a failing disk or a stray write does to a page of a SQLite file.
enum class Damage { ZeroedPage, FlippedPageHeader };

// Damages the page of the SQLite file that holds the first occurrence of
// the marker; false when the marker is not in the file.
bool damagePageHolding(const QString& databaseFile, const QByteArray& marker, Damage damage);

// The same for an archive that a server has open: its pages are first
// written back from the journal into the file, and afterwards a change of
// another connection makes the server read them from the file again.
bool damageOpenArchive(const QString& databaseFile, const QByteArray& marker, Damage damage, QString* error);

// Every row of every table of the archive at address (a SQLite file or a
// PostgreSQL address), one line each, sorted, in a form that does not
// depend on the database: what a backup must keep. The bookkeeping of
// generations and of the schema's version is left out.
QByteArray archiveDump(const QString& address);

struct HttpAnswer
{
    int status = 0;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// One request to a server on 127.0.0.1, waited for; status 0 when no
// answer came.
HttpAnswer httpExchange(QNetworkAccessManager& network, quint16 port, const QByteArray& method,
    const QString& target, const QByteArray& body = {}, const HeaderList& headers = {});

// An archive server on 127.0.0.1 with the fixture catalogue in a new
// database, a fixed clock, and an HTTP client that talks to it.
class ArchiveFixture
{
public:
    // The database every fixture of this process uses: a SQLite file in a
    // new folder unless set (the PostgreSQL runs of the same tests set it).
    static void useDatabaseAddress(const QString& address) { s_databaseAddress = address; }

    ArchiveFixture();
    ~ArchiveFixture();

    bool start(ArchiveServer::Options options, QString* error);
    // Trusts 127.0.0.1 as a proxy, so that a test can vote as many clients.
    bool start(QString* error);

    HttpAnswer get(const QString& target, const HeaderList& headers = {});
    HttpAnswer post(const QString& target, const QByteArray& body, const HeaderList& headers = {});
    // A post that counts for the given client address, through the
    // X-Forwarded-For header of a trusted proxy.
    HttpAnswer postAs(const QByteArray& address, const QString& target, const QByteArray& body);

    // Posts that all go out before the first answer comes back, each for a
    // client address: (address, body) pairs. Answers in the order given.
    QList<HttpAnswer> postTogether(
        const QString& target, const QList<std::pair<QByteArray, QByteArray>>& posts);

    // The channel list line of a channel, "" when it is not listed.
    QByteArray listedLine(qint64 channelId);

    ArchiveDatabase& database() { return *m_database; }
    FixedClock& clock() { return m_clock; }
    quint16 port() const { return m_port; }
    QString databaseAddress() const { return m_address; }
    QString folder() const { return m_dir.path(); }

private:
    static QString s_databaseAddress;
    QTemporaryDir m_dir;
    QString m_address;
    FixedClock m_clock;
    std::unique_ptr<ArchiveDatabase> m_database;
    std::unique_ptr<ArchiveServer> m_server;
    QNetworkAccessManager m_network;
    quint16 m_port = 0;
};
