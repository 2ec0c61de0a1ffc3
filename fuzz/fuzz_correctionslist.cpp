// SPDX-License-Identifier: GPL-3.0-or-later
// The corrections list the archive sends for a channel (updates.dat).

#include "FuzzSupport.h"

#include "archiveclient/CorrectionsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<Correction> corrections
        = parseCorrections(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const Correction& correction : corrections) {
        FUZZ_CHECK(!correction.name.contains('|') && !correction.comment.contains('\n'));
    }
    return 0;
}
