// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>

// Answers that are far more often asked for than the catalogue changes,
// kept by the choices that make them: the plain form made on its first
// request, the gzip form on its first gzip request. The oldest answer makes
// room once the cache is full, so odd requests cannot grow it.
class AnswerCache
{
public:
    explicit AnswerCache(int capacity)
        : m_capacity(capacity)
    {
    }

    void clear();
    // The answer under key, made by make() unless it is kept. With
    // acceptGzip the gzip form; gzipped tells which form came back, and
    // digest, when given, the Repr-Digest value of that form (see
    // reprDigest()), also made once.
    // tag, when asked for, is what tells this answer from any other (for
    // ETag), the same for both forms and worked out once too.
    QByteArray answer(const QByteArray& key, const std::function<QByteArray()>& make, bool acceptGzip,
        bool* gzipped, QByteArray* digest = nullptr, QByteArray* tag = nullptr);

    // The value of an answer's Repr-Digest header (RFC 9530): the SHA-256 of
    // the bytes as sent, packed or not, so that a client can tell a whole
    // answer from one that lost its end where nothing else tells.
    static QByteArray reprDigest(const QByteArray& body);

private:
    struct Answer
    {
        QByteArray plain;
        QByteArray gzip;
        QByteArray plainDigest;
        QByteArray gzipDigest;
        QByteArray tag;
    };

    int m_capacity;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_order;
};
