// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <functional>

// Answers that are far more often asked for than the catalogue changes,
// kept by the choices that make them, each in both forms (plain and gzip)
// with their digests. Making an answer (assembling a megabyte, packing it,
// hashing it) is a job for another thread than the one that serves it, so
// making (prepare) and keeping (keep) are apart. The oldest answer makes
// room once the cache is full, so odd requests cannot grow it.
class AnswerCache
{
public:
    struct Forms
    {
        QByteArray plain;
        QByteArray gzip; // empty when packing failed: the plain form is sent
        QByteArray plainDigest;
        QByteArray gzipDigest;
        // What tells this answer from any other, for caches (ETag): the
        // same for both forms, and in every server process that serves the
        // same bytes.
        QByteArray tag;

        const QByteArray& body(bool gzip) const { return gzip ? this->gzip : plain; }
        const QByteArray& digest(bool gzip) const { return gzip ? gzipDigest : plainDigest; }
    };

    explicit AnswerCache(int capacity)
        : m_capacity(capacity)
    {
    }

    // Both forms of an answer; may run on any thread.
    static Forms prepare(QByteArray plain);

    void clear();
    const Forms* find(const QByteArray& key) const;
    void keep(const QByteArray& key, Forms forms);

    // The answer under key, made by make() unless it is kept. With
    // acceptGzip the gzip form; gzipped tells which form came back, and
    // digest, when given, the Repr-Digest value of that form (see
    // reprDigest()); tag, when asked for, what tells this answer from any
    // other (for ETag), the same for both forms.
    QByteArray answer(const QByteArray& key, const std::function<QByteArray()>& make, bool acceptGzip,
        bool* gzipped, QByteArray* digest = nullptr, QByteArray* tag = nullptr);

    // The value of an answer's Repr-Digest header (RFC 9530): the SHA-256 of
    // the bytes as sent, packed or not, so that a client can tell a whole
    // answer from one that lost its end where nothing else tells.
    static QByteArray reprDigest(const QByteArray& body);

private:
    int m_capacity;
    QHash<QByteArray, Forms> m_answers;
    QList<QByteArray> m_order;
};
