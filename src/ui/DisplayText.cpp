// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayText.h"

#include "core/EightBitText.h"

#include <QTextDocument>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {
bool isUtf8Continuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// A UTF-8 character takes up to four bytes: at most three may follow the cut.
constexpr int MaxContinuationBytes = 3;

constexpr int MaxUnbrokenRun = 40;
constexpr QChar ZeroWidthSpace(0x200B);
}

QString displayText(QByteArrayView bytes)
{
    return decodeEightBitText(bytes);
}

QString displayLine(QByteArrayView bytes)
{
    if (bytes.size() <= MaxLineBytes)
        return displayText(bytes);
    // Cut before a character that the cut would split, so that UTF-8 text
    // stays valid and is not taken for Windows-1252.
    qsizetype cut = MaxLineBytes;
    for (int step = 0; step < MaxContinuationBytes && isUtf8Continuation(bytes[cut]); ++step)
        --cut;
    return displayText(bytes.first(cut)) + QChar(0x2026);
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A tool tip wraps its lines where a line may break; a long run without
    // one gets an invisible place to break now and then, or the tip would
    // grow wider than the screen.
    QString breakable;
    breakable.reserve(text.size() + text.size() / MaxUnbrokenRun);
    int run = 0;
    for (const QChar c : text) {
        breakable.append(c);
        run = c.isSpace() ? 0 : run + 1;
        if (run == MaxUnbrokenRun) {
            breakable.append(ZeroWidthSpace);
            run = 0;
        }
    }
    return Qt::convertFromPlainText(breakable, Qt::WhiteSpaceNormal);
}

QByteArray typedText(const QString& text)
{
    return text.toUtf8();
}

QString clockTimeText(qint64 secondsSinceEpoch)
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // Some locales' short form still shows the seconds.
    format.remove(QRegularExpression(QStringLiteral("[:.]ss?")));
    return locale.toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toLocalTime().time(), format);
}

QString programmeTimesText(qint64 start, qint64 stop)
{
    return clockTimeText(start) + QStringLiteral("\u2013") + clockTimeText(stop);
}
