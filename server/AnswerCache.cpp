// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerCache.h"

#include "Gzip.h"

#include <QCryptographicHash>

void AnswerCache::clear()
{
    m_answers.clear();
    m_order.clear();
}

QByteArray AnswerCache::reprDigest(const QByteArray& body)
{
    return "sha-256=:" + QCryptographicHash::hash(body, QCryptographicHash::Sha256).toBase64() + ':';
}

QByteArray AnswerCache::answer(const QByteArray& key, const std::function<QByteArray()>& make,
    bool acceptGzip, bool* gzipped, QByteArray* digest, QByteArray* tag)
{
    auto cached = m_answers.find(key);
    if (cached == m_answers.end()) {
        if (m_order.size() >= m_capacity)
            m_answers.remove(m_order.takeFirst());
        cached = m_answers.insert(key, Answer { make(), {}, {}, {}, {} });
        m_order.append(key);
    }
    if (acceptGzip && cached->gzip.isEmpty())
        cached->gzip = gzipCompressed(cached->plain);
    const bool useGzip = acceptGzip && !cached->gzip.isEmpty();
    if (gzipped)
        *gzipped = useGzip;
    const QByteArray& body = useGzip ? cached->gzip : cached->plain;
    if (digest) {
        QByteArray& known = useGzip ? cached->gzipDigest : cached->plainDigest;
        if (known.isEmpty())
            known = reprDigest(body);
        *digest = known;
    }
    if (tag) {
        if (cached->tag.isEmpty())
            cached->tag = QCryptographicHash::hash(cached->plain, QCryptographicHash::Sha1).toHex().left(24);
        *tag = cached->tag;
    }
    return body;
}
