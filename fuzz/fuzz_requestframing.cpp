// SPDX-License-Identifier: GPL-3.0-or-later
// The archive's framing of the requests on a connection (RequestFraming),
// which decides where one request ends and the next begins before the HTTP
// layer reads them. The input is the bytes of a connection; the first byte
// picks how they arrive. Whatever they are, the verdict does not depend on
// how the bytes are split into pieces, and once a connection is refused it
// stays refused.

#include "FuzzSupport.h"

#include "RequestFraming.h"

namespace {
constexpr qint64 MaxBody = 4096;

RequestFraming::Verdict framed(QByteArrayView bytes, qsizetype pieceSize, bool* between)
{
    RequestFraming framing(MaxBody);
    RequestFraming::Verdict verdict = RequestFraming::Verdict::Fine;
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize) {
        const RequestFraming::Verdict now
            = framing.take(bytes.sliced(at, std::min(pieceSize, bytes.size() - at)));
        FUZZ_CHECK(verdict == RequestFraming::Verdict::Fine || now == verdict);
        verdict = now;
        FUZZ_CHECK(framing.verdict() == verdict);
    }
    *between = framing.isBetweenRequests();
    return verdict;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype pieceSize = data[0] % 17 + 1;
    bool wholeBetween = false;
    bool piecesBetween = false;
    const RequestFraming::Verdict whole = framed(bytes, std::max<qsizetype>(bytes.size(), 1), &wholeBetween);
    const RequestFraming::Verdict pieces = framed(bytes, pieceSize, &piecesBetween);
    FUZZ_CHECK(whole == pieces);
    FUZZ_CHECK(whole != RequestFraming::Verdict::Fine || wholeBetween == piecesBetween);
    return 0;
}
