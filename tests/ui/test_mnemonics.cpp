// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/Mnemonics.h"

#include <QKeySequence>
#include <QTest>

namespace {
// Decodes each literal as UTF-8, so that "Älter" arrives as five characters and not as the bytes
// of the source file.
QStringList texts(std::initializer_list<const char*> utf8)
{
    QStringList list;
    for (const char* text : utf8)
        list << QString::fromUtf8(text);
    return list;
}
}

// The data rows hold labels and the marked labels expected for them. The test marks the labels,
// then takes the marks off again and lets Qt read the keys back, so a marker Qt would not
// understand fails too.
class TestMnemonics : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withMnemonics_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("menu bar") << texts({ "File", "Search", "Options", "Help" })
                                  << texts({ "&File", "&Search", "&Options", "&Help" });
        QTest::newRow("German menu bar") << texts({ "Datei", "Suchen", "Optionen", "Hilfe" })
                                         << texts({ "&Datei", "&Suchen", "&Optionen", "&Hilfe" });
        // V went to "Visit homepage" and U to "Update channel", so both words of "View updates"
        // have lost their first letter and the mark moves on to the i.
        QTest::newRow("a later word when the first is taken")
            << texts({ "Watch", "Visit homepage", "Add to favorites", "Rate", "Flag", "Update channel",
                   "View updates" })
            << texts({ "&Watch", "&Visit homepage", "&Add to favorites", "&Rate", "&Flag", "&Update channel",
                   "V&iew updates" });
        QTest::newRow("a second word")
            << texts({ "Sender", "Sender korrigieren" }) << texts({ "&Sender", "Sender &korrigieren" });
        QTest::newRow("letter case does not make another key")
            << texts({ "Exit", "exit" }) << texts({ "&Exit", "e&xit" });
        // The third label has just an F before its tab, which "Find next" took; the F of F4 is no
        // candidate.
        QTest::newRow("shortcut column left alone") << texts({ "Search   \tF2", "Find next\tF3", "F\tF4" })
                                                    << texts({ "&Search   \tF2", "&Find next\tF3", "F\tF4" });
        QTest::newRow("ampersand shown as it is")
            << texts({ "& Co", "Rock & Roll" }) << texts({ "&& &Co", "&Rock && Roll" });
        // The first two labels use up a and b, so the third stays unmarked, as does the empty one.
        QTest::newRow("no free letter")
            << texts({ "ab", "ba", "ab", "" }) << texts({ "&ab", "&ba", "ab", "" });
        QTest::newRow("digits and letters beyond ASCII") << texts(
            { "7 and newer", "6.4", "Älter", "Alt" }) << texts({ "&7 and newer", "&6.4", "&Älter", "&Alt" });
    }
    void withMnemonics()
    {
        QFETCH(QStringList, texts);
        QFETCH(QStringList, expected);
        // The leading :: is needed: inside the class the plain name means this test method.
        const QStringList marked = ::withMnemonics(texts);
        QCOMPARE(marked, expected);
        QStringList shown;
        for (const QString& text : marked)
            shown << withoutMnemonic(text);
        QCOMPARE(shown, texts);
        // Qt finds each key where the marker put it, and no key twice.
        QList<QKeySequence> keys;
        for (const QString& text : marked) {
            const QKeySequence key = QKeySequence::mnemonic(text);
            // Labels without a marker give an empty sequence, which may repeat.
            QVERIFY2(key.isEmpty() || !keys.contains(key), qPrintable(text));
            keys << key;
        }
    }
};

QTEST_MAIN(TestMnemonics)
#include "test_mnemonics.moc"
