#pragma once

#include "Announcement.h"
#include "ArchiveDatabase.h"
#include "ChannelListCache.h"
#include "LimitedTcpServer.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QList>
#include <QPointer>
#include <QString>

class Clock;
class FormFields;

// The channel archive and the maker's site over HTTP: every request the
// program sends, answered in the formats it reads.
class ArchiveServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    // A request (head and body) may not be larger; the largest form the
    // program sends, a correction with a long stream address, is a few
    // kilobytes.
    static constexpr qint64 MaxRequestBytes = 64 * 1024;

    struct Options
    {
        // Load balancers in front of the server; for requests from them the
        // client is the last address of X-Forwarded-For. Other senders
        // cannot choose the address their votes count for.
        QList<QHostAddress> trustedProxies;
        // A folder whose files are served below /streams/, for channels the
        // archive streams itself.
        QString streamsFolder;
        // How long a changed catalogue may wait before the channel list is
        // built again, and how often other processes' changes are looked for.
        int refreshMilliseconds = 1000;
        // What every connection may take of the server (maxRequestBytes
        // and unlimitedAddresses come from above).
        LimitedTcpServer::Limits connectionLimits;
    };

    ArchiveServer(ArchiveDatabase* database, const Clock* clock, Options options, QObject* parent = nullptr);
    ~ArchiveServer() override;

    // Listens on the address; returns the port (useful with port 0), or 0
    // with the reason in error.
    quint16 listenOn(const QHostAddress& address, quint16 port, QString* error);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    using Status = QHttpServerResponder::StatusCode;
    struct Answer
    {
        Status status = Status::Ok;
        QByteArray body;
        QByteArray contentType = QByteArrayLiteral("text/plain");
        QByteArray contentEncoding = QByteArray(); // set for a gzip body
        QByteArray allow = QByteArray(); // the methods a 405 answer names
    };
    struct PendingAnswer
    {
        QPointer<QTcpSocket> socket;
        Answer answer;
    };

    static bool isCountedPost(const QHttpServerRequest& request);
    void commitBatch();
    static void send(QTcpSocket* socket, const Answer& answer);
    Answer route(const QHttpServerRequest& request);
    Answer archiveRequest(const QString& script, const QHttpServerRequest& request);
    Answer siteRequest(const QString& path, const QHttpServerRequest& request);

    Answer channelList(const FormFields& query, bool acceptGzip);
    Answer rate(const FormFields& form, const QString& address);
    Answer flag(const FormFields& form, const QString& address);
    Answer submit(const FormFields& form, const QString& address, bool correction);
    Answer corrections(const FormFields& query);
    Answer judgeCorrection(const FormFields& form, const QString& address);
    Answer updateFile(const QString& name);
    Answer messagePage();
    // Without content when only the file's presence matters.
    Answer streamFile(const QString& name, bool withContent);

    bool refreshChannelList();
    bool refreshSite();
    QString clientAddress(const QHttpServerRequest& request) const;
    bool isTrustedProxy(const QHostAddress& address) const;
    qint64 today() const;
    Answer databaseFailure();
    Answer countedAnswer(ArchiveDatabase::Outcome outcome, const QByteArray& thanks, const QByteArray& repeated,
        const QByteArray& unknown);
    static Answer wrongMethod(const char* method);
    void noteDatabaseFailure();

    ArchiveDatabase* m_database;
    const Clock* m_clock;
    Options m_options;
    QElapsedTimer m_uptime;

    // Votes, flags and judgements that arrive together share one transaction,
    // committed once the event loop has handled them; their answers wait
    // for the commit, so no vote is thanked for before it is stored.
    bool m_batchOpen = false;
    QList<PendingAnswer> m_pendingAnswers;

    ChannelListCache m_list;
    qint64 m_listGeneration = -1;
    qint64 m_listBuiltAt = 0;
    qint64 m_catalogueCheckedAt = 0;
    bool m_countsChanged = false;

    bool m_siteLoaded = false;
    qint64 m_siteGeneration = -1;
    qint64 m_siteCheckedAt = 0;
    Announcement m_announcement;
    QByteArray m_message;
};
