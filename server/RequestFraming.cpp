// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestFraming.h"

#include <algorithm>

namespace {
// A line of a head or of a chunked body's framing may not be longer; the
// size of the whole request is bounded elsewhere.
constexpr qsizetype MaxLineBytes = 64 * 1024;
// More digits than a 64-bit length can hold.
constexpr qsizetype MaxLengthDigits = 18;

bool isTokenCharacter(char c)
{
    // RFC 9110 5.6.2
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
        return true;
    return c != 0 && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenCharacter);
}

// Visible ASCII, as in every request target the archive answers.
bool isTarget(QByteArrayView text)
{
    return !text.isEmpty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// Field values may hold spaces, tabs and 8-bit bytes, no other control.
bool isFieldValue(QByteArrayView text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = quint8(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

// A decimal number without sign, spaces or list; -1 when it is none.
qint64 plainNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > MaxLengthDigits)
        return -1;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

qint64 hexNumber(QByteArrayView text)
{
    if (text.isEmpty() || text.size() > MaxLengthDigits - 3)
        return -1;
    qint64 value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}
}

RequestFraming::Verdict RequestFraming::take(QByteArrayView bytes)
{
    qsizetype i = 0;
    while (m_verdict == Verdict::Fine && i < bytes.size()) {
        if (m_state == State::Body || m_state == State::ChunkData) {
            const qsizetype taken = qsizetype(std::min<qint64>(m_left, bytes.size() - i));
            m_left -= taken;
            i += taken;
            if (m_left == 0)
                m_state = m_state == State::Body ? State::Head : State::ChunkDataEnd;
            continue;
        }
        const qsizetype end = bytes.indexOf('\n', i);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        m_line.append(bytes.sliced(i, stop - i));
        if (m_line.size() > MaxLineBytes) {
            fail(Verdict::TooLarge);
            break;
        }
        if (end < 0)
            break;
        i = end + 1;
        // A line ends with CR LF; a bare LF is taken as well, as most
        // servers do.
        QByteArrayView line(m_line);
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
        m_line.clear();
    }
    return m_verdict;
}

void RequestFraming::takeLine(QByteArrayView line)
{
    switch (m_state) {
    case State::Head:
        headLine(line);
        break;
    case State::ChunkSize:
        chunkSizeLine(line);
        break;
    case State::ChunkDataEnd:
        if (!line.isEmpty())
            fail(Verdict::Malformed);
        m_state = State::ChunkSize;
        break;
    case State::Trailer:
        // Trailer fields until an empty line; none of them frames anything.
        if (line.isEmpty())
            m_state = State::Head;
        else if (!isFieldValue(line))
            fail(Verdict::Malformed);
        break;
    case State::Body:
    case State::ChunkData:
        break;
    }
}

void RequestFraming::headLine(QByteArrayView line)
{
    if (m_headLines == 0) {
        // Empty lines before a request are to be ignored (RFC 9112 2.2).
        if (line.isEmpty())
            return;
        m_contentLengths = 0;
        m_contentLength = 0;
        m_transferEncodings = 0;
        m_chunked = false;
        const qsizetype first = line.indexOf(' ');
        const qsizetype second = first < 0 ? -1 : line.indexOf(' ', first + 1);
        if (first < 0 || second < 0 || line.indexOf(' ', second + 1) >= 0 || !isToken(line.first(first))
            || !isTarget(line.sliced(first + 1, second - first - 1))
            || (line.sliced(second + 1) != "HTTP/1.1" && line.sliced(second + 1) != "HTTP/1.0")) {
            fail(Verdict::Malformed);
            return;
        }
        ++m_headLines;
        return;
    }
    if (line.isEmpty()) {
        headEnded();
        return;
    }
    ++m_headLines;
    // A line that starts with white space continues the last one, a form
    // that RFC 9112 5.2 makes a server refuse.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0 || !isToken(line.first(colon)) || !isFieldValue(line.sliced(colon + 1))) {
        fail(Verdict::Malformed);
        return;
    }
    const QByteArrayView name = line.first(colon);
    const QByteArrayView value = line.sliced(colon + 1).trimmed();
    if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
        ++m_contentLengths;
        m_contentLength = plainNumber(value);
        if (m_contentLength < 0)
            fail(Verdict::Malformed);
    } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
        ++m_transferEncodings;
        m_chunked = value.compare("chunked", Qt::CaseInsensitive) == 0;
        if (!m_chunked)
            fail(Verdict::Malformed);
    }
}

void RequestFraming::headEnded()
{
    m_headLines = 0;
    if (m_contentLengths > 1 || m_transferEncodings > 1
        || (m_contentLengths > 0 && m_transferEncodings > 0)) {
        fail(Verdict::Malformed);
        return;
    }
    if (m_chunked) {
        m_state = State::ChunkSize;
        return;
    }
    if (m_contentLength > m_maxBodyBytes) {
        fail(Verdict::TooLarge);
        return;
    }
    m_left = m_contentLength;
    m_state = m_left > 0 ? State::Body : State::Head;
}

void RequestFraming::chunkSizeLine(QByteArrayView line)
{
    // The size in hexadecimal, maybe followed by extensions after ";".
    const qsizetype extension = line.indexOf(';');
    const qint64 size = hexNumber((extension < 0 ? line : line.first(extension)).trimmed());
    if (size < 0 || !isFieldValue(line)) {
        fail(Verdict::Malformed);
        return;
    }
    if (size > m_maxBodyBytes) {
        fail(Verdict::TooLarge);
        return;
    }
    m_left = size;
    m_state = size == 0 ? State::Trailer : State::ChunkData;
}
