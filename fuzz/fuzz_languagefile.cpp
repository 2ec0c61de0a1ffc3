// SPDX-License-Identifier: GPL-3.0-or-later
// A language file from the languages folder: positional text lines that
// replace the built-in texts.

#include "FuzzSupport.h"

#include "i18n/UiText.h"

#include <QDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString programDirectory = [] {
        QDir(fuzzFolder()).mkpath(QStringLiteral("languages"));
        return fuzzFolder();
    }();
    writeFuzzInput(programDirectory + QStringLiteral("/languages/Fuzz.txt"), data, size);
    UiText texts;
    texts.fillDefaults();
    QByteArray language = QByteArrayLiteral("Fuzz");
    FUZZ_CHECK(applyLanguageFile(texts, language, programDirectory) == LanguageResult::Applied);
    for (int slot = 0; slot < UiText::Count; ++slot)
        (void)texts[TextId(slot)].size();
    return 0;
}
