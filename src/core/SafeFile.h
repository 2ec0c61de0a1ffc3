#pragma once

#include <QByteArray>
#include <QString>

// Replaces a file only once the new bytes are completely on disk, so a crash
// or a full disk never leaves a half-written file in place of the old one.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);
