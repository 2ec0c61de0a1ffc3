// SPDX-License-Identifier: GPL-3.0-or-later
#include "GzipJoin.h"

#include <QtEndian>

#include <zlib.h>

DeflatedPiece deflatePiece(QByteArrayView data, int level)
{
    DeflatedPiece piece;
    piece.length = data.size();
    piece.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    z_stream stream = {};
    // Negative window bits: raw deflate, without a header or trailer of its own.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    piece.deflated.resize(qsizetype(deflateBound(&stream, uLong(data.size()))) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
    stream.avail_out = uInt(piece.deflated.size());
    // A full flush ends the piece on a byte with nothing left to refer back to.
    const int result = deflate(&stream, Z_FULL_FLUSH);
    piece.deflated.truncate(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != Z_OK || stream.avail_in != 0)
        return {};
    return piece;
}

QByteArray inflatePiece(const DeflatedPiece& piece)
{
    QByteArray out(piece.length, Qt::Uninitialized);
    z_stream stream = {};
    if (inflateInit2(&stream, -15) != Z_OK)
        return {};
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.deflated.constData()));
    stream.avail_in = uInt(piece.deflated.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_SYNC_FLUSH);
    const bool whole = (result == Z_OK || result == Z_BUF_ERROR) && stream.avail_out == 0
        && qint64(stream.total_out) == piece.length;
    inflateEnd(&stream);
    return whole ? out : QByteArray();
}

void GzipJoiner::append(const DeflatedPiece& piece)
{
    if (!m_started) {
        // ID1 ID2, deflate, no flags, no time, no extra flags, unknown system.
        static const char header[] = { '\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\xff' };
        m_out.append(header, sizeof header);
        m_started = true;
    }
    m_out.append(piece.deflated);
    m_crc = quint32(crc32_combine(m_crc, piece.crc, z_off_t(piece.length)));
    m_length += piece.length;
}

void GzipJoiner::appendPlain(QByteArrayView data, int level)
{
    append(deflatePiece(data, level));
}

QByteArray GzipJoiner::finish()
{
    if (!m_started)
        append(DeflatedPiece { {}, 0, 0 });
    // The last block: a final, fixed-code block holding only its end.
    m_out.append("\x03\x00", 2);
    char trailer[8];
    qToLittleEndian(m_crc, trailer);
    qToLittleEndian(quint32(m_length & 0xFFFFFFFF), trailer + 4);
    m_out.append(trailer, 8);
    return std::exchange(m_out, QByteArray());
}
