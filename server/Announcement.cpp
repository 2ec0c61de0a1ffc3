// SPDX-License-Identifier: GPL-3.0-or-later
#include "Announcement.h"

#include "ArchiveChannel.h"
#include "update/ReleaseStatement.h"

#include <QCryptographicHash>

Announcement Announcement::of(
    const QByteArray& version, const QByteArray& program, const QByteArray& signature)
{
    Announcement a;
    a.version = version;
    a.md5 = QCryptographicHash::hash(program, QCryptographicHash::Md5).toHex();
    // The program fills its progress bar at (bytes received / 1000), so the
    // rounded-down size is the value at which the bar is full.
    a.sizeKb = program.size() / 1000;
    a.program = program;
    a.signature = signature;
    return a;
}

std::optional<Announcement> Announcement::fromInput(const Input& input, QString* error)
{
    // version.txt is one line of "|"-separated fields.
    const QByteArray& version = input.version;
    if (version.isEmpty() || version.size() > 100 || cleanText(version) != version) {
        *error = QStringLiteral("the version \"%1\" must be a short text without \"|\" or line ends")
                     .arg(input.versionArgument);
        return std::nullopt;
    }
    if (input.program.isEmpty() || input.signature.isEmpty()) {
        *error = QStringLiteral("%1 is empty")
                     .arg(input.program.isEmpty() ? input.programName : input.signatureName);
        return std::nullopt;
    }
    Announcement announcement = of(version, input.program, input.signature);
    if (!input.release)
        return announcement;
    // A statement of another release would make every program refuse the
    // update: better said now.
    const std::optional<ReleaseStatement> statement = ReleaseStatement::read(*input.release);
    if (!statement) {
        *error = QStringLiteral("%1 is no signed statement of a release").arg(input.releaseName);
        return std::nullopt;
    }
    if (statement->version != version || statement->size != input.program.size()
        || statement->sha256 != QCryptographicHash::hash(input.program, QCryptographicHash::Sha256).toHex()) {
        *error = QStringLiteral("%1 states the release of version %2 in another file, not of %3 in %4")
                     .arg(input.releaseName, QString::fromUtf8(statement->version), input.versionArgument,
                         input.programName);
        return std::nullopt;
    }
    announcement.release = *input.release;
    return announcement;
}
