// SPDX-License-Identifier: GPL-3.0-or-later
// A language file from the languages folder: positional text lines that
// replace the built-in texts. Read in memory, as the loader reads the file
// it opened: every text it takes is one line of the file, and every slot
// keeps a text.

#include "FuzzSupport.h"

#include "i18n/UiText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const UiText defaults = [] {
        UiText texts;
        texts.fillDefaults();
        return texts;
    }();
    UiText texts = defaults;
    applyLanguageText(texts, QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (int slot = 0; slot < UiText::Count; ++slot) {
        const QByteArray& text = texts[TextId(slot)];
        FUZZ_CHECK(!text.contains('\r') && !text.contains('\n'));
    }
    return 0;
}
