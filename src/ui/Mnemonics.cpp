// SPDX-License-Identifier: GPL-3.0-or-later
#include "Mnemonics.h"

#include <QSet>

namespace {
// Marks one character per text with an ampersand so that no two texts of one call share a key.
// withMnemonics goes through the texts in order, sets the shortcut column aside and notes each
// picked character in a set, so earlier entries choose first; withoutMnemonic turns a marked text
// back into what is shown.
constexpr QChar Marker = QLatin1Char('&');
constexpr QChar ShortcutColumn = QLatin1Char('\t');

bool startsWord(const QString& label, qsizetype i)
{
    return i == 0 || !label[i - 1].isLetterOrNumber();
}

// The position of the character that becomes the mnemonic, or -1.
qsizetype pickMnemonic(const QString& label, const QSet<QChar>& taken)
{
    // The second pass runs only when every word start is taken: after "File", "Filter" becomes
    // "F&ilter".
    for (const bool wordStartsOnly : { true, false }) {
        for (qsizetype i = 0; i < label.size(); ++i) {
            const QChar c = label[i];
            if (c.isLetterOrNumber() && !taken.contains(c.toLower())
                && (!wordStartsOnly || startsWord(label, i)))
                return i;
        }
    }
    return -1;
}

QString escaped(QString text)
{
    return text.replace(Marker, QStringLiteral("&&"));
}
}

QStringList withMnemonics(const QStringList& texts)
{
    QSet<QChar> taken;
    QStringList result;
    result.reserve(texts.size());
    for (const QString& text : texts) {
        const qsizetype tab = text.indexOf(ShortcutColumn);
        const QString label = tab < 0 ? text : text.left(tab);
        const QString shortcut = tab < 0 ? QString() : text.mid(tab);
        const qsizetype pick = pickMnemonic(label, taken);
        if (pick < 0) {
            result.append(escaped(label) + shortcut);
            continue;
        }
        taken.insert(label[pick].toLower());
        // The halves are escaped after the split, since doubling ampersands first would shift the
        // picked position. "Save & Exit" becomes "&Save && Exit".
        result.append(escaped(label.left(pick)) + Marker + escaped(label.mid(pick)) + shortcut);
    }
    return result;
}

QString withoutMnemonic(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a marker is copied unchecked, which turns "&&" into "&"; a lone
        // marker at the very end stays.
        if (text[i] == Marker && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}
