// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AnswerCache.h"
#include "ArchiveChannel.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <vector>

// The answers of the channel-list request, built once per state of the
// catalogue. A full list is over a megabyte and is asked for far more often
// than the catalogue changes; an answer for a given choice of adult content
// and left-out categories is assembled from the prepared lines on first
// request and then served as it stands.
class ChannelListCache
{
public:
    static constexpr int MaxAnswers = 32;

    void rebuild(const QList<ArchiveChannel>& channels);
    bool isBuilt() const { return m_built; }
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    // Every line, the adult ones included: the whole catalogue as a channel file.
    const QByteArray& allLines() const { return m_allLines; }

    // The channel file for one request: without the adult country unless
    // adult is set, and without the channels of the left-out categories.
    // With acceptGzip, the gzip form, made on its first request once per
    // answer; gzipped tells which form came back, digest its Repr-Digest.
    QByteArray answer(bool adult, const QList<QByteArray>& leftOutCategories, bool acceptGzip = false,
        bool* gzipped = nullptr, QByteArray* digest = nullptr);

    // The categories named by the filter text of a request, such as
    // ".Cable.,.Children." (the program's form) or "'Cable','Children'".
    static QList<QByteArray> parseFilter(QByteArrayView filterText);

    // The same in steps, for a server that makes answers on another thread
    // than the one that serves them: the choice a request makes, its answer
    // when kept, the answer made (const: any thread may make it while the
    // cache is only read), and the answer kept.
    struct Choice
    {
        QByteArray key;
        bool adult = false;
        QList<int> leftOut;
    };
    Choice choose(bool adult, const QList<QByteArray>& leftOutCategories) const;
    const AnswerCache::Forms* find(const Choice& choice) const { return m_answers.find(choice.key); }
    AnswerCache::Forms prepare(const Choice& choice) const;
    void keep(const Choice& choice, AnswerCache::Forms forms)
    {
        m_answers.keep(choice.key, std::move(forms));
    }

private:
    struct Line
    {
        qsizetype offset = 0;
        qsizetype length = 0;
        bool adult = false;
        int category = 0;
    };

    QByteArray assemble(bool adult, const QList<int>& leftOut) const;

    bool m_built = false;
    QByteArray m_allLines;
    std::vector<Line> m_lines;
    QHash<QByteArray, int> m_categories;
    AnswerCache m_answers { MaxAnswers };
};
