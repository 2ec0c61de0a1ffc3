#pragma once

#include <QTcpServer>

// The listening socket of the archive server. The HTTP layer keeps a whole
// request in memory before the server sees it, so the size limit has to act
// while the bytes arrive: a connection whose current request grows past the
// limit gets "413 Payload Too Large" and is closed.
class LimitedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit LimitedTcpServer(qint64 maxRequestBytes, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    qint64 m_maxRequestBytes;
};
