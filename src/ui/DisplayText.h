#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The one place where the program's 8-bit texts meet Qt's strings. Texts
// from files and servers are UTF-8 when they are valid UTF-8; older files
// written on Windows are read as Windows-1252 instead of showing
// replacement characters.
QString displayText(QByteArrayView bytes);

// Text the user typed, as the 8-bit text the program stores and sends.
QByteArray typedText(const QString& text);
