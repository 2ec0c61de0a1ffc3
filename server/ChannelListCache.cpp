// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelListCache.h"

#include "ByteSplit.h"
#include "catalogue/Channel.h"

#include <algorithm>

namespace {
// Keeps the catalogue as one block of text lines and cuts the answer for each choice of adult
// content and categories out of it. rebuild() writes the block and notes where each line lies and
// the number of its category; choose() turns a request's category names into those numbers and a
// key, and assemble() copies the lines that remain. answer() does this in one call, keeping
// results in m_answers. Category numbers hold only until the next rebuild(), so a Choice must not
// be used beyond it.
bool isQuote(char c)
{
    return c == '.' || c == '\'';
}
}

void ChannelListCache::rebuild(const QList<ArchiveChannel>& channels)
{
    m_allLines.clear();
    m_lines.clear();
    m_categories.clear();
    m_answers.clear();
    m_lines.reserve(size_t(channels.size()));
    for (const ArchiveChannel& channel : channels) {
        Line line;
        line.offset = m_allLines.size();
        appendChannelLine(&m_allLines, channel);
        line.length = m_allLines.size() - line.offset;
        line.adult = channel.country == adultCountryName();
        // The count so far is the number a new category gets; one seen before keeps its own.
        // Cable, Children, Cable give 0, 1, 0, so the numbers have no gaps and can index the
        // vector in assemble().
        line.category = int(m_categories.size());
        line.category = m_categories.value(channel.category, line.category);
        m_categories.insert(channel.category, line.category);
        m_lines.push_back(line);
    }
    m_built = true;
}

ChannelListCache::Choice ChannelListCache::choose(
    bool adult, const QList<QByteArray>& leftOutCategories) const
{
    // Categories that no channel has change nothing, so requests that
    // differ only in them share one answer.
    Choice choice;
    choice.adult = adult;
    for (const QByteArray& category : leftOutCategories) {
        const auto it = m_categories.constFind(category);
        if (it != m_categories.constEnd() && !choice.leftOut.contains(*it))
            choice.leftOut.append(*it);
    }
    // Sorting makes the order of the names in the request irrelevant: with adult set, leaving out
    // categories 2 and 0 gives the key "1,0,2" either way.
    std::sort(choice.leftOut.begin(), choice.leftOut.end());
    choice.key = adult ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
    for (int category : choice.leftOut)
        choice.key += ',' + QByteArray::number(category);
    return choice;
}

AnswerCache::Forms ChannelListCache::prepare(const Choice& choice) const
{
    return AnswerCache::prepare(
        choice.adult && choice.leftOut.isEmpty() ? m_allLines : assemble(choice.adult, choice.leftOut));
}

QByteArray ChannelListCache::answer(bool adult, const QList<QByteArray>& leftOutCategories, bool acceptGzip,
    bool* gzipped, QByteArray* digest)
{
    const Choice choice = choose(adult, leftOutCategories);
    return m_answers.answer(
        choice.key,
        [&] {
            return choice.adult && choice.leftOut.isEmpty() ? m_allLines : assemble(adult, choice.leftOut);
        },
        acceptGzip, gzipped, digest);
}

QByteArray ChannelListCache::assemble(bool adult, const QList<int>& leftOut) const
{
    std::vector<bool> excluded(size_t(m_categories.size()), false);
    for (int category : leftOut)
        excluded[size_t(category)] = true;
    QByteArray out;
    // No answer is longer than the whole block, so this avoids growing; squeeze() returns the
    // surplus, as the answer may be kept.
    out.reserve(m_allLines.size());
    for (const Line& line : m_lines) {
        if ((line.adult && !adult) || excluded[size_t(line.category)])
            continue;
        out.append(m_allLines.constData() + line.offset, line.length);
    }
    out.squeeze();
    return out;
}

QList<QByteArray> ChannelListCache::parseFilter(QByteArrayView filterText)
{
    QList<QByteArray> categories;
    for (QByteArrayView item : splitBytes(filterText, ',')) {
        qsizetype begin = 0;
        qsizetype end = item.size();
        // Both ends must carry the same quote, and the length check keeps a lone one from serving
        // as both. ".Cable." gives "Cable"; ".." gives nothing and is dropped below.
        if (end - begin >= 2 && isQuote(item[begin]) && item[end - 1] == item[begin]) {
            ++begin;
            --end;
        }
        if (end > begin)
            categories.append(item.sliced(begin, end - begin).toByteArray());
    }
    return categories;
}
