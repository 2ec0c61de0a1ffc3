#include "ChannelSubmission.h"

QByteArray correctionLine(const ChannelSubmission& s)
{
    const ArchiveChannel& f = s.fields;
    QByteArray line;
    for (const QByteArray& field : {
             QByteArray::number(s.id),
             QByteArray::number(s.channelId),
             f.name,
             f.streamUrl,
             QByteArray::number(f.bitrate),
             f.mediaType,
             f.homepage,
             f.country,
             f.category,
             f.comment,
             QByteArray::number(s.rating),
         }) {
        line += field;
        line += '|';
    }
    line.back() = '\n';
    return line;
}
