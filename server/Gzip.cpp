// SPDX-License-Identifier: GPL-3.0-or-later
#include "Gzip.h"

#include "ByteSplit.h"

#include <zlib.h>

// Packs response bodies as gzip and reads from a request header whether the client takes them.
// Compression is a single deflate call into a buffer sized by deflateBound(), so any result but
// Z_STREAM_END counts as failure and gives an empty array.
QByteArray gzipCompressed(QByteArrayView data)
{
    z_stream stream = {};
    // 15 window bits plus 16 selects the gzip wrapper instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const qsizetype written = qsizetype(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return {};
    out.truncate(written);
    return out;
}

// The first gzip item decides, in any letter case: "br, GZIP;q=0.5" gives true. A bare "*" is not
// taken as gzip.
bool acceptsGzip(QByteArrayView acceptEncoding)
{
    for (QByteArrayView item : splitBytes(acceptEncoding, ',')) {
        const QList<QByteArrayView> parts = splitBytes(item, ';');
        if (parts.first().trimmed().compare("gzip", Qt::CaseInsensitive) != 0)
            continue;
        // "gzip;q=0" refuses it; any other weight accepts it.
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QByteArrayView parameter = parts[i].trimmed();
            if (parameter.startsWith("q=") && parameter.sliced(2).toDouble() == 0.0)
                return false;
        }
        return true;
    }
    return false;
}
