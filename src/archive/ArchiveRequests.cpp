/*
 * Puts together the addresses, queries and form bodies for the archive server; nothing is sent
 * here. The address of the channel list is built in layers, from the category filter through the
 * query to the full URL. Texts are encoded where they are put in, while numbers go in as they are.
 */
#include "ArchiveRequests.h"

#include "UrlEncoding.h"
#include "core/Settings.h"

namespace ArchiveRequests {

// Lists the categories whose setting is 0, each between dots: A and B give ".A.,.B.". With none at
// 0 the text is empty, and channelListQuery() leaves the parameter out.
QByteArray categoryFilter(const Settings& settings)
{
    QByteArray filter;
    for (int i = 0; i < CategoryCount; ++i) {
        if (settings.GetCategories[size_t(i)] == 0) {
            if (!filter.isEmpty())
                filter.append(',');
            filter.append('.').append(CategoryNames[size_t(i)]).append('.');
        }
    }
    return filter;
}

QByteArray channelListQuery(const Settings& settings)
{
    QByteArray query
        = settings.AdultEnabled != 0 ? QByteArrayLiteral("?adult=1") : QByteArrayLiteral("?adult=0");
    const QByteArray filter = urlEncode(categoryFilter(settings));
    if (!filter.isEmpty())
        query.append("&filter=").append(filter);
    return query;
}

QByteArray channelListUrl(const QByteArray& host, const Settings& settings)
{
    return "http://" + host + ChannelListPath + channelListQuery(settings);
}

QByteArray ratingBody(QByteArrayView channelId, qint32 rating)
{
    return "id=" + encodeId(channelId) + "&rating=" + QByteArray::number(rating);
}

// New has no word to send, so the caller gets nullopt and has to check for it.
std::optional<QByteArray> flagWord(FlagState state)
{
    switch (state) {
    case FlagState::WorksFine:
        return QByteArrayLiteral("worksfine");
    case FlagState::NotWorking:
        return QByteArrayLiteral("notworking");
    case FlagState::WrongInfo:
        return QByteArrayLiteral("wronginfo");
    case FlagState::Duplicate:
        return QByteArrayLiteral("duplicate");
    case FlagState::Spam:
        return QByteArrayLiteral("spam");
    case FlagState::New:
        break;
    }
    return std::nullopt;
}

QByteArray flagBody(QByteArrayView channelId, QByteArrayView word)
{
    return "id=" + encodeId(channelId) + "&flag=" + urlEncode(word);
}

QByteArray correctionsUrl(const QByteArray& host, QByteArrayView channelId)
{
    return "http://" + host + CorrectionsPath + "?channel=" + encodeId(channelId);
}

// The judgement is sent as 1 or -1: not recommending correction 7 gives "id=7&rating=-1".
QByteArray judgementBody(qint32 correctionId, bool recommend)
{
    return "id=" + QByteArray::number(correctionId) + (recommend ? "&rating=1" : "&rating=-1");
}

}
