// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerCache.h"

#include "Gzip.h"

void AnswerCache::clear()
{
    m_answers.clear();
    m_order.clear();
}

QByteArray AnswerCache::answer(
    const QByteArray& key, const std::function<QByteArray()>& make, bool acceptGzip, bool* gzipped)
{
    auto cached = m_answers.find(key);
    if (cached == m_answers.end()) {
        if (m_order.size() >= m_capacity)
            m_answers.remove(m_order.takeFirst());
        cached = m_answers.insert(key, Answer { make(), QByteArray() });
        m_order.append(key);
    }
    if (acceptGzip && cached->gzip.isEmpty())
        cached->gzip = gzipCompressed(cached->plain);
    const bool useGzip = acceptGzip && !cached->gzip.isEmpty();
    if (gzipped)
        *gzipped = useGzip;
    return useGzip ? cached->gzip : cached->plain;
}
