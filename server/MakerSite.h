// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The pages of the maker's website that the program opens: the home page,
// the help page, the languages page, and the short message that the start
// page shows in a frame.
class MakerSite
{
public:
    // Where version.txt and the program file are published.
    static QString updatePath() { return QStringLiteral("/updates/telvoran_beta/"); }

    // The page or style sheet at a path, with the "page" parameter of the
    // query that the program's addresses carry; empty when there is none.
    static QByteArray page(const QString& path, const QByteArray& pageParameter, QByteArray* contentType);

    // The framed message: the text, shown as plain text, in the colours of
    // the start page around it.
    static QByteArray messagePage(const QByteArray& message);
    static QByteArray defaultMessage() { return QByteArrayLiteral("Welcome to Telvoran!"); }
};
