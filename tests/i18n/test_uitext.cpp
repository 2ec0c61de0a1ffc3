// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/UiText.h"

#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Checks the table of interface texts, the loading of language files into it, and the choice of a
// language from folders and desktop locales. A slot ending in _data fills a table of rows, and Qt
// Test runs the slot of the same name once per row. The tests that load files first call
// fillDefaults, so a slot the file did not reach shows its built-in text and can be told from a
// replaced one. Since applyLanguageFile may also change the language name handed to it, those
// tests check the result, the name and the table after a single call.
class TestUiText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults_data();
    void defaults();
    void startsEmptyAndIgnoresBadIndexes();
    void languageFile_data();
    void languageFile();
    void missingFileKeepsTexts();
    void shippedGermanFileFillsEverySlot();
    void availableLanguages_data();
    void availableLanguages();
    void installedFolderAfterTheOneBesideTheProgram_data();
    void installedFolderAfterTheOneBesideTheProgram();
    void languagesOfBothFoldersAreOffered();
    void languageForLocales_data();
    void languageForLocales();
    void localeOfLanguage_data();
    void localeOfLanguage();
};

namespace {
// A program folder bin/ below a temporary root, with language files beside
// the program and in the folder an installation puts them in.
struct InstalledTree
{
    // Must stay the first member: members are initialised in declaration order, and the three
    // paths below are built from root and from each other.
    TempDataDir root;
    QString programDir = root.filePath(QStringLiteral("bin"));
    // value() yields an empty string for a missing entry instead of asserting, so a shorter folder
    // list shows up as a failed check in the test rather than a crash.
    QString besideFolder = languageFolders(programDir).value(0);
    QString installedFolder = languageFolders(programDir).value(1);

    // Creates the folder on demand, so a folder that no test writes to does not exist at all.
    // Returns false when either the folder or the file cannot be made.
    bool put(const QString& folder, const QString& name, const QByteArray& content) const
    {
        return QDir().mkpath(folder) && writeWholeFile(QDir(folder).filePath(name), content);
    }
};
}

void TestUiText::defaults_data()
{
    // QFETCH finds columns by name and type at run time, so a renamed column must also be renamed
    // in the matching test.
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("0") << 0 << QByteArray("File");
    QTest::newRow("4") << 4 << QByteArray("Search");
    // The comparison is byte for byte; trimming the text would fail this row.
    QTest::newRow("5 keeps its three trailing spaces") << 5 << QByteArray("Search   ");
    QTest::newRow("11") << 11 << QByteArray("Online help...");
    QTest::newRow("44") << 44
                        << QByteArray(
                               "If you have compatibility issues you might want to try another version of "
                               "Windows Media Player:");
    QTest::newRow("46") << 46 << QByteArray("6.4");
    QTest::newRow("79") << 79 << QByteArray("Couldn't create file...");
    // Pins the text exactly as it stands in the table, so changing its spelling there means
    // changing this row too.
    QTest::newRow("105 with its spelling")
        << 105 << QByteArray("Update successfylly downloaded, program will restart now!");
    QTest::newRow("107") << 107 << QByteArray("Enable adult content");
    // These eleven slots hold no text but still take up indexes. Dropping them would move "User
    // interface" from 119 to 108.
    for (int i = 108; i <= 118; ++i)
        QTest::addRow("%d is an empty placeholder", i) << i << QByteArray();
    QTest::newRow("119 follows the placeholders") << 119 << QByteArray("User interface");
    QTest::newRow("134") << 134
                         << QByteArray(
                                "Original channel is marked in red. Help moderators by recommending the "
                                "update/fix you like the most.");
    QTest::newRow("141") << 141 << QByteArray("Open NSV streams in Winamp");
    QTest::newRow("142 is empty") << 142 << QByteArray();
}

void TestUiText::defaults()
{
    QFETCH(int, index);
    QFETCH(QByteArray, text);

    UiText texts;
    texts.fillDefaults();
    // Reads the same default in two ways, through a filled table and through the static lookup, so
    // the two cannot drift apart.
    QCOMPARE(texts[TextId(index)], text);
    QCOMPARE(UiText::defaultText(TextId(index)), text);
}

void TestUiText::startsEmptyAndIgnoresBadIndexes()
{
    // Without fillDefaults even slot 0 must read as empty, not as "File".
    UiText texts;
    QCOMPARE(texts[TextId(0)], QByteArray());
    // Count is the first index past the end and -1 the last one before the start. Writing to
    // either must be ignored, and reading either gives an empty text.
    texts.set(TextId(UiText::Count), "beyond");
    texts.set(TextId(-1), "before");
    QCOMPARE(texts[TextId(UiText::Count)], QByteArray());
    QCOMPARE(texts[TextId(-1)], QByteArray());
    // A valid slot can also read as empty, so only writing to 142 and reading it back shows that
    // it is a real slot and not an ignored index.
    texts.set(TextId(142), "last");
    QCOMPARE(texts[TextId(142)], QByteArray("last"));
    QCOMPARE(UiText::defaultText(TextId(UiText::Count)), QByteArray());
}

void TestUiText::languageFile_data()
{
    QTest::addColumn<QByteArray>("language");
    QTest::addColumn<QString>("fileName"); // file placed in languages/
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<LanguageResult>("result");
    QTest::addColumn<QByteArray>("languageAfter");
    // Runs parallel to the next column: after loading, slot slots[i] must hold texts[i].
    QTest::addColumn<QList<int>>("slots");
    QTest::addColumn<QList<QByteArray>>("texts");

    const QString english = QStringLiteral("English.txt");
    // A file of that name does exist here with "Datei" in it, yet slot 0 stays "File" and the
    // result is BuiltIn.
    QTest::newRow("English never opens a file")
        << QByteArray("English") << english << QByteArray("Datei\r\n") << LanguageResult::BuiltIn
        << QByteArray("English") << QList<int> { 0 } << QList<QByteArray> { "File" };
    // The check for the built-in language is case-sensitive. The file's single line fills slot 0,
    // and slot 1 keeps its default.
    QTest::newRow("lower-case english is a file name")
        << QByteArray("english") << QStringLiteral("english.txt") << QByteArray("Fyle\r\n")
        << LanguageResult::Applied << QByteArray("english") << QList<int> { 0, 1 }
        << QList<QByteArray> { "Fyle", "Update channel list" };
    // On a file system that ignores case, simply opening english.txt would find English.txt. The
    // expected FileMissing means the exact file name has to match there as well.
    QTest::newRow("lower-case english does not fall back to English.txt")
        << QByteArray("english") << english << QByteArray("Fyle\r\n") << LanguageResult::FileMissing
        << QByteArray("English") << QList<int> { 0 } << QList<QByteArray> { "File" };
    // Neither the comment nor the empty line uses up a slot: "Datei" goes to 0, "Neu" to 1, and 2
    // keeps its default.
    QTest::newRow("leading comment and empty line")
        << QByteArray("Test") << QStringLiteral("Test.txt") << QByteArray("; header\r\n\r\nDatei\r\nNeu\r\n")
        << LanguageResult::Applied << QByteArray("Test") << QList<int> { 0, 1, 2 }
        << QList<QByteArray> { "Datei", "Neu", "Media links" };
    // A lone semicolon is a comment too, so B follows A directly into slot 1.
    QTest::newRow("comments anywhere")
        << QByteArray("Test") << QStringLiteral("Test.txt") << QByteArray("A\r\n;x\r\n;\r\nB\r\n")
        << LanguageResult::Applied << QByteArray("Test") << QList<int> { 0, 1 }
        << QList<QByteArray> { "A", "B" };
    // Only a line with no characters is skipped. Trimming before that check would pull C from slot
    // 2 down to slot 1.
    QTest::newRow("line of spaces fills its slot")
        << QByteArray("Test") << QStringLiteral("Test.txt") << QByteArray("A\r\n   \r\nC\r\n")
        << LanguageResult::Applied << QByteArray("Test") << QList<int> { 0, 1, 2 }
        << QList<QByteArray> { "A", "   ", "C" };
    // A semicolon starts a comment only as the very first character. The backslash and n stay two
    // characters, and spaces at the end survive. A, B and C take slots 2 to 4, which puts "Suchen
    // " in 5 and the UTF-8 bytes of Ü in 6.
    QTest::newRow("lines taken verbatim")
        << QByteArray("Test") << QStringLiteral("Test.txt")
        << QByteArray(" ;not a comment\r\n\tTab\\n \r\nA\r\nB\r\nC\r\nSuchen   \r\n\xC3\x9C\r\n")
        << LanguageResult::Applied << QByteArray("Test") << QList<int> { 0, 1, 5, 6 }
        << QList<QByteArray> { " ;not a comment", "\tTab\\n ", "Suchen   ", "\xC3\x9C" };
    // The last line counts even without a line end, so B still reaches slot 1.
    QTest::newRow("short file keeps the remaining defaults")
        << QByteArray("Test") << QStringLiteral("Test.txt") << QByteArray("A\r\nB") << LanguageResult::Applied
        << QByteArray("Test") << QList<int> { 1, 2, 141 }
        << QList<QByteArray> { "B", "Media links", "Open NSV streams in Winamp" };
    QTest::newRow("CR line ends") << QByteArray("Test") << QStringLiteral("Test.txt")
                                  << QByteArray("A\rB\rC\r") << LanguageResult::Applied << QByteArray("Test")
                                  << QList<int> { 0, 1, 2, 3 } << QList<QByteArray> { "A", "B", "C", "Exit" };
    QTest::newRow("CR LF line ends") << QByteArray("Test") << QStringLiteral("Test.txt")
                                     << QByteArray("A\r\nB\r\nC\r\n") << LanguageResult::Applied
                                     << QByteArray("Test") << QList<int> { 0, 1, 2, 3 }
                                     << QList<QByteArray> { "A", "B", "C", "Exit" };
    // The doubled LF makes an empty line, which is skipped, so C lands in slot 2 and not 3.
    QTest::newRow("LF line ends") << QByteArray("Test") << QStringLiteral("Test.txt")
                                  << QByteArray("A\nB\n\nC") << LanguageResult::Applied << QByteArray("Test")
                                  << QList<int> { 0, 1, 2, 3 } << QList<QByteArray> { "A", "B", "C", "Exit" };
    // An empty file is not a missing one: the result is Applied and the language name stays,
    // although every text is still a default.
    QTest::newRow("empty file") << QByteArray("Test") << QStringLiteral("Test.txt") << QByteArray()
                                << LanguageResult::Applied << QByteArray("Test") << QList<int> { 0 }
                                << QList<QByteArray> { "File" };

    // More lines than slots: the lines past the last slot are dropped.
    QByteArray longFile(";too many lines\r\n");
    // The comment line takes no slot, so line "L" plus i belongs in slot i. The last seven lines
    // have no slot to go to.
    for (int i = 0; i < UiText::Count + 7; ++i)
        longFile += "L" + QByteArray::number(i) + "\r\n";
    const int lastSlot = UiText::Count - 1;
    // Slots 108 and 142 are empty by default, so this also shows that a file can fill them. The
    // final empty text belongs to index Count, which must stay unreadable.
    QTest::newRow("long file fills every slot and no more")
        << QByteArray("Test") << QStringLiteral("Test.txt") << longFile << LanguageResult::Applied
        << QByteArray("Test") << QList<int> { 0, 108, 142, lastSlot, UiText::Count }
        << QList<QByteArray> { "L0", "L108", "L142", "L" + QByteArray::number(lastSlot), "" };
    // The languages folder exists here and holds a file for another name, unlike in
    // missingFileKeepsTexts, where there is no folder.
    QTest::newRow("missing file") << QByteArray("Klingon") << QStringLiteral("Test.txt")
                                  << QByteArray("A\r\n") << LanguageResult::FileMissing
                                  << QByteArray("English") << QList<int> { 0 }
                                  << QList<QByteArray> { "File" };
}

void TestUiText::languageFile()
{
    QFETCH(QByteArray, language);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, content);
    QFETCH(LanguageResult, result);
    QFETCH(QByteArray, languageAfter);
    // The name slots compiles only with Qt's lower-case keywords switched off, for instance by
    // QT_NO_KEYWORDS; otherwise it is a macro that expands to nothing. The class uses Q_SLOTS for
    // the same reason.
    QFETCH(QList<int>, slots);
    QFETCH(QList<QByteArray>, texts);

    TempDataDir programDir;
    QVERIFY(QDir(programDir.path()).mkdir(QStringLiteral("languages")));
    QVERIFY(programDir.writeFile(QStringLiteral("languages/") + fileName, content));

    UiText table;
    table.fillDefaults();
    // Changes the local copy of language in place, so the name can be compared only after this
    // call.
    QCOMPARE(applyLanguageFile(table, language, programDir.path()), result);
    QCOMPARE(language, languageAfter);
    for (int i = 0; i < slots.size(); ++i)
        QCOMPARE(table[TextId(slots[i])], texts[i]);
}

void TestUiText::missingFileKeepsTexts()
{
    TempDataDir programDir; // not even a languages folder
    UiText table;
    table.fillDefaults();
    // A value that differs from the default "Exit" tells a table left alone from one that was
    // refilled with defaults.
    table.set(TextId(3), "kept");
    QByteArray language("Deutsch");
    QCOMPARE(applyLanguageFile(table, language, programDir.path()), LanguageResult::FileMissing);
    QCOMPARE(language, QByteArray("English"));
    QCOMPARE(table[TextId(3)], QByteArray("kept"));
    QCOMPARE(table[TextId(0)], QByteArray("File"));
    QCOMPARE(QByteArray(LanguageFileWarningText),
        QByteArray("Error loading language file!\nDefault language will then be used instead."));
}

void TestUiText::shippedGermanFileFillsEverySlot()
{
    // The folder is fixed at compile time by a macro, so this test needs the source tree to be
    // present when it runs.
    const QString sourceDir = QStringLiteral(TELVORAN_SOURCE_DIR);
    QFile file(sourceDir + QStringLiteral("/languages/Deutsch.txt"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    // Replaces CR LF pairs first so that each becomes one break, then any lone CR. Extra breaks
    // would not change the count, as empty lines are left out below.
    content.replace("\r\n", "\n").replace('\r', '\n');
    qsizetype textLines = 0;
    for (const QByteArray& line : content.split('\n')) {
        // Mirrors the loader's own rule for which lines take a slot, so a line of spaces counts as
        // text.
        if (!line.isEmpty() && !line.startsWith(';'))
            ++textLines;
    }
    // One more line would shift nothing but be lost; one less would shift
    // every later text into the wrong place.
    QCOMPARE(textLines, qsizetype(UiText::Count));

    UiText table;
    table.fillDefaults();
    QByteArray language("Deutsch");
    // The source tree can stand in for a program folder because languages/ lies directly below it.
    QCOMPARE(applyLanguageFile(table, language, sourceDir), LanguageResult::Applied);
    QCOMPARE(table[TextId(0)], QByteArray("Datei"));
    QCOMPARE(table[TextId(5)], QByteArray("Suchen   "));
    QCOMPARE(table[TextId(46)], QByteArray("6.4"));
    QCOMPARE(table[TextId(75)], QByteArray("Warnung!"));
    // The literal is split because f is a hexadecimal digit: written in one piece, the escape
    // would run on as \xB6ff.
    QCOMPARE(table[TextId(141)],
        QByteArray("NSV-Streams in Winamp \xC3\xB6"
                   "ffnen"));
}

void TestUiText::availableLanguages_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QList<QByteArray>>("expected");

    // With an empty list the test creates no languages folder at all; the built-in English must
    // still be offered.
    QTest::newRow("no languages folder") << QStringList() << QList<QByteArray> { "English" };
    // English stays in front, outside the sorting. "notes.txt.bak" contains .txt but does not end
    // in it, so it is left out.
    QTest::newRow("name up to its first dot, sorted, only .txt files") << QStringList {
        QStringLiteral("Svenska.txt"), QStringLiteral("Deutsch.txt"), QStringLiteral("Francais.v2.txt"),
        QStringLiteral("readme.md"), QStringLiteral("notes.txt.bak")
    } << QList<QByteArray> { "English", "Deutsch", "Francais", "Svenska" };
    // Plain byte order would put "Espanol" before "deutsch", since capitals sort before small
    // letters.
    QTest::newRow("order ignores letter case") << QStringList { QStringLiteral("Espanol.txt"),
        QStringLiteral("deutsch.txt") } << QList<QByteArray> { "English", "deutsch", "Espanol" };
    // The built-in entry is added whatever the folder holds, and a file of the same name is not
    // merged with it.
    QTest::newRow("English.txt gives a second English")
        << QStringList { QStringLiteral("English.txt") } << QList<QByteArray> { "English", "English" };
    QTest::newRow("two dots keep the part before the first")
        << QStringList { QStringLiteral("Pt.BR.txt") } << QList<QByteArray> { "English", "Pt" };
    QTest::newRow("upper-case extension cannot be loaded, so not offered")
        << QStringList { QStringLiteral("Dansk.TXT") } << QList<QByteArray> { "English" };
}

void TestUiText::availableLanguages()
{
    QFETCH(QStringList, files);
    QFETCH(QList<QByteArray>, expected);

    TempDataDir programDir;
    if (!files.isEmpty()) {
        // Makes the languages folder and, inside it, a directory named like a language file. It
        // must not turn up in the list as "folder".
        QVERIFY(QDir(programDir.path()).mkpath(QStringLiteral("languages/folder.txt")));
        for (const QString& name : files)
            QVERIFY(programDir.writeFile(QStringLiteral("languages/") + name, "x\r\n"));
    }
    // The leading :: is needed, as the plain name would find this test method instead of the free
    // function.
    QCOMPARE(::availableLanguages(programDir.path()), expected);
}

void TestUiText::installedFolderAfterTheOneBesideTheProgram_data()
{
    // An empty value in either column means that no file is written to that folder, so these rows
    // cannot describe an empty file.
    QTest::addColumn<QByteArray>("beside");
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<LanguageResult>("result");
    QTest::addColumn<QByteArray>("firstText");

    QTest::newRow("beside the program")
        << QByteArray("Datei\r\n") << QByteArray() << LanguageResult::Applied << QByteArray("Datei");
    QTest::newRow("installed only") << QByteArray() << QByteArray("Datei\r\n") << LanguageResult::Applied
                                    << QByteArray("Datei");
    QTest::newRow("the one beside the program wins") << QByteArray("Datei\r\n") << QByteArray("Fichier\r\n")
                                                     << LanguageResult::Applied << QByteArray("Datei");
    QTest::newRow("in neither") << QByteArray() << QByteArray() << LanguageResult::FileMissing
                                << QByteArray("File");
}

void TestUiText::installedFolderAfterTheOneBesideTheProgram()
{
    QFETCH(QByteArray, beside);
    QFETCH(QByteArray, installed);
    QFETCH(LanguageResult, result);
    QFETCH(QByteArray, firstText);

    const InstalledTree tree;
    QCOMPARE(tree.besideFolder, tree.programDir + QStringLiteral("/languages"));
    // An installation keeps nothing but programs in bin/.
    QVERIFY(!tree.installedFolder.startsWith(tree.programDir));
    // Makes sure the files written below stay inside the temporary root. The added slash matters:
    // without it, a root of /tmp/a would also accept /tmp/ab.
    QVERIFY(tree.installedFolder.startsWith(tree.root.path() + QLatin1Char('/')));
    if (!beside.isEmpty())
        QVERIFY(tree.put(tree.besideFolder, QStringLiteral("Test.txt"), beside));
    if (!installed.isEmpty())
        QVERIFY(tree.put(tree.installedFolder, QStringLiteral("Test.txt"), installed));

    UiText table;
    table.fillDefaults();
    QByteArray language("Test");
    QCOMPARE(applyLanguageFile(table, language, tree.programDir), result);
    QCOMPARE(table[TextId(0)], firstText);
    // The name follows the result: it survives when a file was applied from either folder and
    // falls back to English otherwise.
    QCOMPARE(language, result == LanguageResult::Applied ? QByteArray("Test") : QByteArray("English"));
}

void TestUiText::languagesOfBothFoldersAreOffered()
{
    const InstalledTree tree;
    for (const QString& name : { QStringLiteral("Deutsch.txt"), QStringLiteral("svenska.txt") })
        QVERIFY(tree.put(tree.besideFolder, name, "x\r\n"));
    for (const QString& name : { QStringLiteral("Deutsch.txt"), QStringLiteral("Espanol.txt") })
        QVERIFY(tree.put(tree.installedFolder, name, "x\r\n"));
    // Deutsch lies in both folders but is listed once, and the names are sorted as one list, so
    // svenska from the first folder comes after Espanol from the second. The extra parentheses
    // keep the commas in the braces from being taken as macro arguments.
    QCOMPARE(::availableLanguages(tree.programDir),
        (QList<QByteArray> { "English", "Deutsch", "Espanol", "svenska" }));
}

// The desktop's languages pick the language file of the first one that
// has a file, by the language's own name or its English one.
void TestUiText::languageForLocales_data()
{
    QTest::addColumn<QStringList>("desktop");
    QTest::addColumn<QList<QByteArray>>("available");
    QTest::addColumn<QByteArray>("chosen");
    // The spellings differ on purpose for the rows below: no cedilla in Francais, a small s in
    // svenska, and Polish under its English name.
    const QList<QByteArray> shipped { "English", "Deutsch", "Francais", "svenska", "Polish" };
    QTest::newRow("German by its own name")
        << QStringList { QStringLiteral("de-DE"), QStringLiteral("de") } << shipped << QByteArray("Deutsch");
    QTest::newRow("accents aside") << QStringList { QStringLiteral("fr-CA") } << shipped
                                   << QByteArray("Francais");
    QTest::newRow("letter case aside")
        << QStringList { QStringLiteral("sv-SE") } << shipped << QByteArray("svenska");
    QTest::newRow("by its English name")
        << QStringList { QStringLiteral("pl-PL") } << shipped << QByteArray("Polish");
    // Comparing with the full native name alone would miss this file, as that name says more than
    // the language. The file is added here because the shared list has no Spanish.
    QTest::newRow("by its own name, which Qt gives with a country")
        << QStringList { QStringLiteral("es-ES") } << (shipped + QList<QByteArray> { "Español" })
        << QByteArray("Español");
    // Italian has no file and is passed over. French then wins although Deutsch comes earlier
    // among the files, so the desktop's order decides.
    QTest::newRow("the first language with a file")
        << QStringList { QStringLiteral("it-IT"), QStringLiteral("fr-FR"), QStringLiteral("de-DE") }
        << shipped << QByteArray("Francais");
    // English counts as a match like the others and ends the search, so the German file is not
    // chosen.
    QTest::newRow("English before the rest") << QStringList { QStringLiteral("en-US"),
        QStringLiteral("de-DE") } << shipped << QByteArray("English");
    QTest::newRow("no file") << QStringList { QStringLiteral("ja-JP") } << shipped << QByteArray();
    QTest::newRow("the C locale") << QStringList { QStringLiteral("C") } << shipped << QByteArray();
    // An empty result means that nothing matched. It is not replaced by "English", so the two
    // cases stay distinct.
    QTest::newRow("nothing shipped") << QStringList { QStringLiteral("de-DE") }
                                     << QList<QByteArray> { "English" } << QByteArray();
}

void TestUiText::languageForLocales()
{
    QFETCH(QStringList, desktop);
    QFETCH(QList<QByteArray>, available);
    QFETCH(QByteArray, chosen);
    QCOMPARE(::languageForLocales(desktop, available), chosen);
}

// The language of a language file's name, for Qt's own texts; the names
// that languageForLocales picks lead back to their language.
void TestUiText::localeOfLanguage_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QLocale::Language>("language");
    QTest::newRow("by its own name") << QByteArray("Deutsch") << QLocale::German;
    QTest::newRow("by its English name") << QByteArray("Polish") << QLocale::Polish;
    QTest::newRow("accents and case aside") << QByteArray("francais") << QLocale::French;
    // The bytes have to be decoded as UTF-8; read as Latin-1, the ñ would become two characters
    // and match no language.
    QTest::newRow("in UTF-8") << QByteArray("Español") << QLocale::Spanish;
    QTest::newRow("English") << QByteArray("English") << QLocale::English;
    // QLocale::C is the answer for a name that matches no language, and an empty name must give it
    // as well.
    QTest::newRow("no language") << QByteArray("Piratensprache") << QLocale::C;
    QTest::newRow("empty") << QByteArray() << QLocale::C;
}

void TestUiText::localeOfLanguage()
{
    QFETCH(QByteArray, name);
    QFETCH(QLocale::Language, language);
    // Compares the language alone, so the country of the returned locale is left open.
    QCOMPARE(::localeOfLanguage(name).language(), language);
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUiText)
#include "test_uitext.moc"
