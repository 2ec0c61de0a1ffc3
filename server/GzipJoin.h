// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

// Gzip answers put together from pieces packed beforehand: each piece is
// raw deflate data that ends on a full flush, so it refers to nothing
// before it and may follow any other piece; the answer is a gzip header,
// the pieces, an empty last block and the checksum of the whole, which
// zlib works out from the pieces' own. An answer of a hundred megabytes is
// then a copy of the pieces instead of seconds of compression.
struct DeflatedPiece
{
    QByteArray deflated;
    quint32 crc = 0;
    qint64 length = 0; // unpacked
};

DeflatedPiece deflatePiece(QByteArrayView data, int level);
// The piece's bytes again; empty when they are no piece.
QByteArray inflatePiece(const DeflatedPiece& piece);

class GzipJoiner
{
public:
    void append(const DeflatedPiece& piece);
    void appendPlain(QByteArrayView data, int level);
    QByteArray finish();

private:
    QByteArray m_out;
    quint32 m_crc = 0;
    qint64 m_length = 0;
    bool m_started = false;
};
