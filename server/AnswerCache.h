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
    // acceptGzip the gzip form; gzipped tells which form came back.
    QByteArray answer(
        const QByteArray& key, const std::function<QByteArray()>& make, bool acceptGzip, bool* gzipped);

private:
    struct Answer
    {
        QByteArray plain;
        QByteArray gzip;
    };

    int m_capacity;
    QHash<QByteArray, Answer> m_answers;
    QList<QByteArray> m_order;
};
