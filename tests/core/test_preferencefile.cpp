// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PreferenceFile.h"

#include "FailingWrites.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

// Pins down the format of an INI-style settings file, both as it is read and as it is written.
// Reading goes through openForReading(), selectGroup() and then readNumber() or readText() with a
// default; writing goes through createForWriting(), selectGroup(), the write calls and close(),
// whose result tells whether the file was saved. The selected group is state inside the object and
// applies to every call that follows. The reading tests feed in raw bytes, and the writing tests
// compare the exact bytes on disk.
class TestPreferenceFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readNumber_data();
    void readNumber();
    void readText_data();
    void readText();
    void missingFileGivesDefaults();
    void writesCanonicalLines();
    void groupSelectedAgainKeepsOneHeader();
    void writtenFileReadsBack();
    void openingAnotherFileSavesTheWrittenOne();
    void writeToDirectoryPathFails();
    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
};

void TestPreferenceFile::readNumber_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArray>("key");
    // The test asks with a default of 600, a value no row contains, so 600 here means that the key
    // was not found.
    QTest::addColumn<int>("expected");

    const QByteArray g("Window");
    const QByteArray k("Width");
    QTest::newRow("plain") << QByteArray("[Window]\r\nWidth = 800\r\n") << g << k << 800;
    // Group and key names match without regard to letter case.
    QTest::newRow("names in other letter case, no spaces around =")
        << QByteArray("[misc]\r\nrememberwindowsize=0\r\n") << QByteArray("Misc")
        << QByteArray("RememberWindowSize") << 0;
    QTest::newRow("number followed by text") << QByteArray("[Window]\r\nWidth = 800 px\r\n") << g << k << 800;
    QTest::newRow("no digits reads 0") << QByteArray("[Window]\r\nWidth = wide\r\n") << g << k << 0;
    // A key that is present but has no usable number gives 0; the default is only for a key that
    // is absent.
    QTest::newRow("no equals sign reads 0, not the default")
        << QByteArray("[Window]\r\nWidth\r\n") << g << k << 0;
    QTest::newRow("empty value reads 0") << QByteArray("[Window]\r\nWidth =\r\n") << g << k << 0;
    QTest::newRow("negative") << QByteArray("[Window]\r\nWidth = -12\r\n") << g << k << -12;
    QTest::newRow("plus sign") << QByteArray("[Window]\r\nWidth=+7\r\n") << g << k << 7;
    // A digit has to follow the sign directly; the blank ends the number before it has begun.
    QTest::newRow("sign without digits") << QByteArray("[Window]\r\nWidth=- 7\r\n") << g << k << 0;
    QTest::newRow("blanks before the key and around =")
        << QByteArray("[Window]\r\n \t Width \t=\t 640\r\n") << g << k << 640;
    QTest::newRow("blanks before the header") << QByteArray("  \t[Window]\r\nWidth=5\r\n") << g << k << 5;
    QTest::newRow("key absent") << QByteArray("[Window]\r\nHeight=5\r\n") << g << k << 600;
    QTest::newRow("group absent") << QByteArray("[Misc]\r\nWidth=5\r\n") << g << k << 600;
    QTest::newRow("key only in a later group")
        << QByteArray("[Window]\r\nHeight=1\r\n[Misc]\r\nWidth=5\r\n") << g << k << 600;
    // A line above the first header belongs to no group and is not found through a later one.
    QTest::newRow("key before any header") << QByteArray("Width=5\r\n[Window]\r\n") << g << k << 600;
    QTest::newRow("first key wins") << QByteArray("[Window]\r\nWidth=1\r\nwidth=2\r\n") << g << k << 1;
    // Groups of the same name are not merged when read: only the first [Window] is searched, and
    // it has no Width.
    QTest::newRow("first header wins")
        << QByteArray("[Window]\r\nHeight=1\r\n[Misc]\r\n[WINDOW]\r\nWidth=2\r\n") << g << k << 600;
    QTest::newRow("commented key") << QByteArray("[Window]\r\n;Width=5\r\n  ; Width=6\r\n") << g << k << 600;
    // The commented header does not end the group, so Width still belongs to Window.
    QTest::newRow("commented header is no header")
        << QByteArray("[Window]\r\n;[Misc]\r\nWidth=5\r\n") << g << k << 5;
    QTest::newRow("text after ] ignored") << QByteArray("[Window] old ; stuff\r\nWidth=5\r\n") << g << k << 5;
    // Without the closing bracket, the name runs to the end of the line.
    QTest::newRow("header without ]") << QByteArray("[Window\r\nWidth=5\r\n") << g << k << 5;
    QTest::newRow("blanks inside brackets belong to the name")
        << QByteArray("[ Window ]\r\nWidth=5\r\n") << g << k << 600;
    QTest::newRow("name with inner space") << QByteArray("[Settings]\r\nWMP Version = 2\r\n")
                                           << QByteArray("settings") << QByteArray("wmp version") << 2;
    QTest::newRow("LF line ends") << QByteArray("[Window]\nWidth=5\n") << g << k << 5;
    // A lone carriage return ends a line too, and the last line needs no line break.
    QTest::newRow("CR line ends") << QByteArray("[Window]\rWidth=5") << g << k << 5;
    QTest::newRow("runs of line breaks")
        << QByteArray("\r\n\r\n[Window]\n\r\r\nWidth=5\r\n\r\n") << g << k << 5;
    QTest::newRow("byte-order mark skipped")
        << QByteArray("\xEF\xBB\xBF[Window]\r\nWidth=5\r\n") << g << k << 5;
    // Anywhere but at the start of the file, the three bytes are part of the key's name, so Width
    // is not found.
    QTest::newRow("mark only at the very start")
        << QByteArray("[Window]\r\n\xEF\xBB\xBFWidth=5\r\n") << g << k << 600;
}

void TestPreferenceFile::readNumber()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, group);
    QFETCH(QByteArray, key);
    QFETCH(int, expected);

    TempDataDir dir;
    QVERIFY(dir.writeFile(QStringLiteral("test.ini"), content));
    PreferenceFile file;
    // The file is opened before the group is selected, since opening a file drops the earlier
    // selection.
    QVERIFY(file.openForReading(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup(group);
    QCOMPARE(file.readNumber(key, 600), expected);
}

void TestPreferenceFile::readText_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("blanks around the value removed")
        << QByteArray("[S]\r\nName = \t Deutsch \t \r\n") << QByteArray("Deutsch");
    QTest::newRow("inner blanks kept") << QByteArray("[S]\r\nName=a  b\r\n") << QByteArray("a  b");
    // A semicolon starts a comment only as the first character of a line that is not a blank;
    // after the equals sign it is ordinary text.
    QTest::newRow("semicolon belongs to the value")
        << QByteArray("[S]\r\nName = x ; not a comment\r\n") << QByteArray("x ; not a comment");
    QTest::newRow("second = belongs to the value")
        << QByteArray("[S]\r\nName = a=b\r\n") << QByteArray("a=b");
    // As with numbers, a key without a value is still present: it gives an empty text, not the
    // default.
    QTest::newRow("empty value is not the default") << QByteArray("[S]\r\nName =   \r\n") << QByteArray();
    QTest::newRow("no equals sign is an empty value") << QByteArray("[S]\r\nName\r\n") << QByteArray();
    QTest::newRow("absent key gives the default")
        << QByteArray("[S]\r\nOther=1\r\n") << QByteArray("fallback");
    QTest::newRow("UTF-8 value after the mark")
        << QByteArray("\xEF\xBB\xBF[S]\r\nName = \xC3\x9C\r\n") << QByteArray("\xC3\x9C");
    // Neither byte is valid UTF-8 here, so the value has to be returned without decoding.
    QTest::newRow("8-bit bytes kept as they are")
        << QByteArray("[S]\r\nName = \xE4\xF6\r\n") << QByteArray("\xE4\xF6");
}

void TestPreferenceFile::readText()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    TempDataDir dir;
    QVERIFY(dir.writeFile(QStringLiteral("test.ini"), content));
    PreferenceFile file;
    QVERIFY(file.openForReading(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup("S");
    const QByteArray text = file.readText("Name", QByteArrayLiteral("fallback"));
    QCOMPARE(text, expected);
}

void TestPreferenceFile::missingFileGivesDefaults()
{
    TempDataDir dir;
    PreferenceFile file;
    QVERIFY(!file.openForReading(dir.filePath(QStringLiteral("absent.ini"))));
    // The object stays usable after a failed open: groups can be selected, and each read gives its
    // default.
    file.selectGroup("Window");
    QCOMPARE(file.readNumber("Width", 600), 600);
    QCOMPARE(file.readText("Language", QByteArrayLiteral("English")), QByteArray("English"));
}

void TestPreferenceFile::writesCanonicalLines()
{
    TempDataDir dir;
    // The old content must be gone afterwards: writing starts from nothing and does not merge with
    // the existing file.
    QVERIFY(dir.writeFile(QStringLiteral("test.ini"), "[Old]\r\nGone=1\r\n"));
    PreferenceFile file;
    QVERIFY(file.createForWriting(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup("Empty"); // selected, but no key: no header either
    file.selectGroup("Misc");
    file.writeNumber("Count", -5);
    // Blanks are written as given, so three follow the equals sign in the file: one from the
    // format and two from the value. readText() strips blanks around a value, so this padding
    // would not survive being read back.
    file.writeText("Name", "  padded ; kept  ");
    file.selectGroup("Column widths");
    file.writeNumber("Column1", 80);
    QVERIFY(file.close());

    QCOMPARE(dir.readFile(QStringLiteral("test.ini")),
        QByteArray(
            "[Misc]\r\nCount = -5\r\nName =   padded ; kept  \r\n[Column widths]\r\nColumn1 = 80\r\n"));
}

void TestPreferenceFile::groupSelectedAgainKeepsOneHeader()
{
    TempDataDir dir;
    PreferenceFile file;
    QVERIFY(file.createForWriting(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup("A");
    file.writeNumber("x", 1);
    file.selectGroup("B");
    file.writeNumber("y", 2);
    // Finds group A in spite of the letter case, and z is written below x although B was selected
    // in between. The output is therefore ordered by group, not by the order of the calls.
    file.selectGroup("a");
    file.writeNumber("z", 3);
    // The key keeps its first spelling and its place: the file has "x = 4" ahead of "z = 3".
    file.writeNumber("X", 4); // the same key again replaces its value
    QVERIFY(file.close());

    QCOMPARE(
        dir.readFile(QStringLiteral("test.ini")), QByteArray("[A]\r\nx = 4\r\nz = 3\r\n[B]\r\ny = 2\r\n"));
}

void TestPreferenceFile::writtenFileReadsBack()
{
    TempDataDir dir;
    PreferenceFile file;
    QVERIFY(file.createForWriting(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup("Settings");
    file.writeText("Language", "Deutsch");
    file.writeNumber("WMP Version", -1);
    // The largest 32-bit signed number, to show that the upper end of the range survives writing
    // and reading.
    file.writeNumber("Big", 2147483647);
    QVERIFY(file.close());

    QVERIFY(file.openForReading(dir.filePath(QStringLiteral("test.ini"))));
    file.selectGroup("Settings");
    QCOMPARE(file.readText("Language", {}), QByteArray("Deutsch"));
    QCOMPARE(file.readNumber("WMP Version", 0), -1);
    QCOMPARE(file.readNumber("Big", 0), 2147483647);
}

void TestPreferenceFile::openingAnotherFileSavesTheWrittenOne()
{
    TempDataDir dir;
    QVERIFY(dir.writeFile(QStringLiteral("other.ini"), "[G]\r\nk=9\r\n"));
    PreferenceFile file;
    QVERIFY(file.createForWriting(dir.filePath(QStringLiteral("first.ini"))));
    file.selectGroup("G");
    file.writeNumber("k", 1);
    // There is no close() before this: opening the next file has to save the pending one, or the
    // value just written would be lost.
    QVERIFY(file.openForReading(dir.filePath(QStringLiteral("other.ini"))));
    QCOMPARE(dir.readFile(QStringLiteral("first.ini")), QByteArray("[G]\r\nk = 1\r\n"));

    // The group chosen while writing must not leak into the new file.
    QCOMPARE(file.readNumber("k", 0), 0);
    // The same key that gave the default a moment ago now gives 9, because a group of the new file
    // is selected.
    file.selectGroup("G");
    QCOMPARE(file.readNumber("k", 0), 9);
}

void TestPreferenceFile::writeToDirectoryPathFails()
{
    TempDataDir dir;
    // The folder inside keeps config.ini from being an empty directory, and finding it again at
    // the end shows that the attempt removed nothing.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config.ini/inside")));
    PreferenceFile file;
    QVERIFY(!file.createForWriting(dir.filePath(QStringLiteral("config.ini"))));
    // Writing after a failed creation is allowed and has no effect; close() reports the failure
    // again, so checking its result alone is enough.
    file.selectGroup("Misc");
    file.writeNumber("k", 1);
    QVERIFY(!file.close());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("config.ini/inside"))).isDir());
}

void TestPreferenceFile::writeFailureKeepsOldFile_data()
{
    addWriteFailureRows();
}

void TestPreferenceFile::writeFailureKeepsOldFile()
{
    QFETCH(WriteFailure, failure);
    TempDataDir dir;
    const QByteArray old("[Misc]\r\nLastDownload = 42\r\n");
    QVERIFY(dir.writeFile(QStringLiteral("config.ini"), old));

    // Both start as true, so the checks below cannot pass unless the calls really set them.
    bool created = true;
    bool saved = true;
    bool failsOnCreation = false;
    {
        const FailingWrites failing(failure, dir.path());
        if (!failing.isPossible())
            QSKIP("this user is not stopped this way");
        // Some failures show when the file is created and others only when it is saved. The value
        // is kept here because "failing" is gone by the time it is compared.
        failsOnCreation = failing.failsOnCreation();
        // Declared after "failing" and so destroyed before it: the file never outlives the object
        // whose maker it was given.
        PreferenceFile file;
        created = file.createForWriting(dir.filePath(QStringLiteral("config.ini")), failing.maker());
        file.selectGroup("Misc");
        file.writeNumber("LastDownload", 7);
        saved = file.close();
    }

    QCOMPARE(created, !failsOnCreation);
    QVERIFY(!saved);
    QCOMPARE(dir.readFile(QStringLiteral("config.ini")), old);
    // The failed attempt leaves no second file beside the old one; this filter does not list
    // hidden files.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("config.ini") });
}

QTEST_GUILESS_MAIN(TestPreferenceFile)
#include "test_preferencefile.moc"
