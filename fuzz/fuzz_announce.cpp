// SPDX-License-Identifier: GPL-3.0-or-later
// What "telvoran-archive announce" takes before the maker's site serves it:
// a version text, the program file, its signature and the signed statement
// of the release. The input holds the four, split at the first three
// "\n--\n" (the statement is left out where there are fewer). Whatever they
// are, an announcement made of them gives a version.txt of three fields on
// one line, and a statement it serves states the very version and file.

#include "FuzzSupport.h"

#include "Announcement.h"
#include "update/ReleaseStatement.h"

#include <QCryptographicHash>
#include <QList>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzzBytes(data, size);
    const QByteArrayView separator("\n--\n");
    QList<QByteArray> parts;
    qsizetype begin = 0;
    for (int i = 0; i < 3; ++i) {
        const qsizetype at = input.indexOf(separator, begin);
        if (at < 0)
            break;
        parts.append(input.sliced(begin, at - begin));
        begin = at + separator.size();
    }
    parts.append(input.sliced(begin));
    if (parts.size() < 3)
        return 0;

    Announcement::Input given;
    given.version = parts[0];
    given.program = parts[1];
    given.signature = parts[2];
    if (parts.size() == 4)
        given.release = parts[3];
    QString error;
    const std::optional<Announcement> made = Announcement::fromInput(given, &error);
    FUZZ_CHECK(made.has_value() == error.isEmpty());
    if (!made)
        return 0;
    const QByteArray versionText = made->versionText();
    FUZZ_CHECK(versionText.count('|') == 2 && !versionText.contains('\n') && !versionText.contains('\r'));
    FUZZ_CHECK(made->md5 == QCryptographicHash::hash(given.program, QCryptographicHash::Md5).toHex());
    if (given.release) {
        const std::optional<ReleaseStatement> statement = ReleaseStatement::read(made->release);
        FUZZ_CHECK(
            statement && statement->version == given.version && statement->size == given.program.size());
    }
    return 0;
}
