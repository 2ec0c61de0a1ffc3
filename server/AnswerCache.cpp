// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnswerCache.h"

#include "Gzip.h"

#include <QCryptographicHash>

namespace {
QByteArray sha256(const QByteArray& body)
{
    return QCryptographicHash::hash(body, QCryptographicHash::Sha256);
}
}

QByteArray AnswerCache::reprDigest(const QByteArray& body)
{
    return "sha-256=:" + sha256(body).toBase64() + ':';
}

// Works on its argument alone and touches no member, so no lock is needed. The gzip digest is left
// empty when packing gave nothing, as answer() then sends the plain form.
AnswerCache::Forms AnswerCache::prepare(QByteArray plain)
{
    Forms forms;
    forms.plain = std::move(plain);
    forms.gzip = gzipCompressed(forms.plain);
    const QByteArray plainSha = sha256(forms.plain);
    forms.plainDigest = "sha-256=:" + plainSha.toBase64() + ':';
    // The first 12 of the hash's 32 bytes, taken from the plain form so that the tag does not hang
    // on how gzip packed it.
    forms.tag = plainSha.toHex().left(24);
    if (!forms.gzip.isEmpty()) {
        const QByteArray gzipSha = sha256(forms.gzip);
        forms.gzipDigest = "sha-256=:" + gzipSha.toBase64() + ':';
    }
    return forms;
}

void AnswerCache::clear()
{
    m_answers.clear();
    m_order.clear();
}

const AnswerCache::Forms* AnswerCache::find(const QByteArray& key) const
{
    const auto found = m_answers.constFind(key);
    // Points into m_answers, so it holds only until the next keep() or clear().
    return found == m_answers.constEnd() ? nullptr : &*found;
}

void AnswerCache::keep(const QByteArray& key, Forms forms)
{
    // A key already kept stays at its place in m_order and only its forms change, so m_order names
    // each key once. With a capacity of 2 and a, b kept, keeping c drops a.
    if (!m_answers.contains(key)) {
        if (m_order.size() >= m_capacity)
            m_answers.remove(m_order.takeFirst());
        m_order.append(key);
    }
    m_answers.insert(key, std::move(forms));
}

QByteArray AnswerCache::answer(const QByteArray& key, const std::function<QByteArray()>& make,
    bool acceptGzip, bool* gzipped, QByteArray* digest, QByteArray* tag)
{
    const Forms* forms = find(key);
    if (!forms) {
        keep(key, prepare(make()));
        forms = find(key);
    }
    const bool useGzip = acceptGzip && !forms->gzip.isEmpty();
    if (gzipped)
        *gzipped = useGzip;
    if (digest)
        *digest = forms->digest(useGzip);
    if (tag)
        *tag = forms->tag;
    return forms->body(useGzip);
}
