// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/Settings.h"

#include "FailingWrites.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

#include <unistd.h>

namespace {
// Runs loadSettings and saveSettings on a config file in a temporary directory and checks either
// single fields or the exact bytes on disk. A typical test writes an old file or leaves it out,
// loads it, changes some fields, saves them with a WindowSnapshot, then reads the file back and
// often loads it again. Tests with many cases take their rows from the function of the same name
// ending in _data. DefaultFile is the yardstick for whole-file checks, so a change to the written
// format or to a default has to be made there too. The tests share constants but no state, because
// each one makes its own TempDataDir.
const QString ConfigName = QStringLiteral("config.ini");

// The file a first run writes: every setting at its default, window normal.
const QByteArray DefaultFile = QByteArrayLiteral("[Misc]\r\n"
                                                 "RememberWindowSize = 1\r\n"
                                                 "RememberColumnWidth = 1\r\n"
                                                 "RememberCountry = 1\r\n"
                                                 "LastCountry = 1\r\n"
                                                 "LastDownload = 0\r\n"
                                                 "[AdultOptions]\r\n"
                                                 "AdultEnabled = 0\r\n"
                                                 "[Settings]\r\n"
                                                 "Language = English\r\n"
                                                 "WMP Version = 0\r\n"
                                                 "GUI Mode = 0\r\n"
                                                 "UseVLC = 0\r\n"
                                                 "UseWinamp = 0\r\n"
                                                 "ResizeableWidth = 340\r\n"
                                                 "HideableWidth = 4\r\n"
                                                 "[Window]\r\n"
                                                 "Maximized = 0\r\n"
                                                 "Width = 600\r\n"
                                                 "Height = 400\r\n"
                                                 "[Column widths]\r\n"
                                                 "Column1 = 80\r\n"
                                                 "Column2 = 70\r\n"
                                                 "Column3 = 44\r\n"
                                                 "Column4 = 42\r\n"
                                                 "Column5 = 180\r\n"
                                                 "[Filter]\r\n"
                                                 "New = 0\r\n"
                                                 "WorksFine = 0\r\n"
                                                 "NotWorking = 0\r\n"
                                                 "WrongInfo = 0\r\n"
                                                 "Duplicate = 0\r\n"
                                                 "Spam = 0\r\n"
                                                 "[GetCategories]\r\n"
                                                 "Unknown = 1\r\n"
                                                 "Business = 1\r\n"
                                                 "Cable = 1\r\n"
                                                 "Children = 1\r\n"
                                                 "Documentary = 1\r\n"
                                                 "Educational = 1\r\n"
                                                 "General = 1\r\n"
                                                 "Government = 1\r\n"
                                                 "Lifestyle = 1\r\n"
                                                 "Local = 1\r\n"
                                                 "Movies = 1\r\n"
                                                 "Music = 1\r\n"
                                                 "News = 1\r\n"
                                                 "Religious = 1\r\n"
                                                 "Shopping = 1\r\n"
                                                 "Sports = 1\r\n"
                                                 "Weather = 1\r\n"
                                                 "Web TV = 1\r\n");

// Lets one table check any numeric field by name; nothing for a name the
// table does not know.
std::optional<qint32> numericField(const Settings& s, const QByteArray& name)
{
    // The table copies the values and widens the byte-sized ones to qint32 with their sign, so a
    // stored -1 is still -1 here. A field has to be listed before a row can name it. Indexes 0 and
    // 17 are the first and last of the 18 categories, in the order DefaultFile lists them.
    const QHash<QByteArray, qint32> fields {
        { "RememberWindowSize", s.RememberWindowSize },
        { "RememberColumnWidth", s.RememberColumnWidth },
        { "RememberCountry", s.RememberCountry },
        { "LastCountry", s.LastCountry },
        { "LastDownload", s.LastDownload },
        { "AdultEnabled", s.AdultEnabled },
        { "WMPVersion", s.WMPVersion },
        { "GUIMode", s.GUIMode },
        { "ResizeableWidth", s.ResizeableWidth },
        { "HideableWidth", s.HideableWidth },
        { "hideablePanelWidth", s.hideablePanelWidth },
        { "UseVLC", s.UseVLC },
        { "UseWinamp", s.UseWinamp },
        { "Maximized", s.Maximized },
        { "Width", s.Width },
        { "Height", s.Height },
        { "restoredWidth", s.restoredWidth },
        { "restoredHeight", s.restoredHeight },
        { "Filter.New", s.Filter.New },
        { "Filter.Spam", s.Filter.Spam },
        { "GetCategories.Unknown", s.GetCategories[0] },
        { "GetCategories.Web TV", s.GetCategories[17] },
        { "Volume", s.Volume },
        { "Muted", s.Muted },
        { "ResumeLastChannel", s.ResumeLastChannel },
    };
    // A lookup through value() would give 0 for an unknown name, which many rows expect as a real
    // result. Searching with an iterator keeps the two apart.
    const auto found = fields.constFind(name);
    if (found == fields.cend())
        return std::nullopt;
    return *found;
}

// Splits at the line feed alone, so a line ended by CRLF keeps its carriage return, and a file
// that ends in a line break gives one empty last element.
QList<QByteArray> fileLines(const QByteArray& bytes)
{
    return bytes.split('\n');
}

// True only for a whole line ended by CRLF. "Width = 600" is therefore not found inside
// "ResizeableWidth = 600", nor "Width = 80" inside "Width = 800", as a plain contains() on the
// bytes would do.
bool hasLine(const QByteArray& bytes, const QByteArray& line)
{
    return fileLines(bytes).contains(line + '\r');
}
}

// Qt Test calls the private slots in turn, and a slot ending in _data runs before its partner to
// fill the table that the partner reads with QFETCH. The column names and types there must match
// the QFETCH lines, or the test fails at run time.
class TestSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingFileGivesDefaults();
    void defaultsWriteTheReferenceFile();
    void loadField_data();
    void loadField();
    void loadLanguage_data();
    void loadLanguage();
    void columnWidths_data();
    void columnWidths();
    void byteSizedValueWrittenSignExtended();
    void forgottenWindowSizeIsNotWritten();
    void forgottenCountryIsNotWritten();
    void forgottenColumnWidthsAreNotWritten();
    void optionalColumns_data();
    void optionalColumns();
    void lastDownloadCarriedOver_data();
    void lastDownloadCarriedOver();
    void windowState_data();
    void windowState();
    void oldContentIsDropped();
    void playerChoicesSurviveARun_data();
    void playerChoicesSurviveARun();
    void failedWriteKeepsOldFile();
    void writeFailureKeepsOldFile_data();
    void writeFailureKeepsOldFile();
};

// A first run has no file, and loading must then give usable values, not an error.
void TestSettings::missingFileGivesDefaults()
{
    TempDataDir dir;
    const Settings s = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(s.Language, QByteArray("English"));
    QCOMPARE(s.ColumnWidths, (std::array<qint32, 5> { 80, 70, 44, 42, 180 }));
    // The panel width follows from the step: 100 for step 0 and 25 more for each step, so the
    // default step 4 gives 100 + 4 * 25 = 200.
    QCOMPARE(s.hideablePanelWidth, 200);
    // The restored size starts equal to the default Width and Height, so there is a normal size to
    // save even if the window is never seen in its normal state.
    QCOMPARE(s.restoredWidth, 600);
    QCOMPARE(s.restoredHeight, 400);
    for (qint8 flag : s.GetCategories)
        QCOMPARE(flag, qint8(1));
}

// Compares the whole file byte by byte, so group order, key spelling, the blanks around the equals
// sign and the line ends are all fixed by this test.
void TestSettings::defaultsWriteTheReferenceFile()
{
    TempDataDir dir;
    Settings s = loadSettings(dir.filePath(ConfigName));
    // No file exists yet, so there is no earlier LastDownload to carry over and 0 is written. The
    // untouched snapshot must yield the default window size and column widths.
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    QCOMPARE(dir.readFile(ConfigName), DefaultFile);

    // A default file must read back to the same file.
    Settings again = loadSettings(dir.filePath(ConfigName));
    QVERIFY(saveSettings(again, WindowSnapshot {}, dir.filePath(ConfigName)));
    QCOMPARE(dir.readFile(ConfigName), DefaultFile);
}

// Each row gives the file content, the name of one field as numericField() knows it, and the value
// it must have after loading. A field missing from the content shows its default.
void TestSettings::loadField_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<int>("expected");

    QTest::newRow("lower-case group and key, no spaces")
        << QByteArray("[misc]\r\nrememberwindowsize=0\r\n") << QByteArray("RememberWindowSize") << 0;
    // Reading stops at the first character that is not part of the number, so the unit is dropped.
    QTest::newRow("width with unit") << QByteArray("[Window]\r\nWidth = 800 px\r\n") << QByteArray("Width")
                                     << 800;
    // A key that is present with an unreadable value gives 0. The default of 600 is for a key that
    // is missing.
    QTest::newRow("width without digits")
        << QByteArray("[Window]\r\nWidth = big\r\n") << QByteArray("Width") << 0;
    // A key without an equals sign still counts as present, so it gives 0 like a value without
    // digits.
    QTest::newRow("width without equals sign")
        << QByteArray("[Window]\r\nWidth\r\n") << QByteArray("Width") << 0;
    // Both restored sizes take the loaded size, not the defaults, so a run that ends maximized can
    // write back the size from the file.
    QTest::newRow("restored width follows width")
        << QByteArray("[Window]\r\nWidth = 1024\r\nHeight = 700\r\n") << QByteArray("restoredWidth") << 1024;
    QTest::newRow("restored height follows height")
        << QByteArray("[Window]\r\nWidth = 1024\r\nHeight = 700\r\n") << QByteArray("restoredHeight") << 700;
    // The field is one byte wide: 258 is 256 + 2, and the 2 is what stays.
    QTest::newRow("WMP Version keeps the low 8 bits")
        << QByteArray("[Settings]\r\nWMP Version = 258\r\n") << QByteArray("WMPVersion") << 2;
    // All eight bits are set in 255, which reads as -1 in a signed byte.
    QTest::newRow("WMP Version 255 is -1")
        << QByteArray("[Settings]\r\nWMP Version = 255\r\n") << QByteArray("WMPVersion") << -1;
    // The same 258 as in the row for the byte-sized field, to show that the cut to 8 bits does not
    // reach the wider fields.
    QTest::newRow("32-bit field keeps all bits")
        << QByteArray("[Settings]\r\nResizeableWidth = 258\r\n") << QByteArray("ResizeableWidth") << 258;
    QTest::newRow("GUI Mode key with space")
        << QByteArray("[Settings]\r\nGUI Mode = 1\r\n") << QByteArray("GUIMode") << 1;
    // The widest panel: 100 + 10 * 25 = 350.
    QTest::newRow("panel width from step")
        << QByteArray("[Settings]\r\nHideableWidth = 10\r\n") << QByteArray("hideablePanelWidth") << 350;
    QTest::newRow("panel width from step 0")
        << QByteArray("[Settings]\r\nHideableWidth = 0\r\n") << QByteArray("hideablePanelWidth") << 100;
    // The step is held between 0 and 10. Without that limit, multiplying 2147483647 by 25 would
    // overflow 32 bits when the panel width is worked out.
    QTest::newRow("panel step beyond the widest")
        << QByteArray("[Settings]\r\nHideableWidth = 2147483647\r\n") << QByteArray("HideableWidth") << 10;
    // Checks that the width is worked out from the limited step 10, not from the number in the
    // file.
    QTest::newRow("panel width from a step beyond the widest")
        << QByteArray("[Settings]\r\nHideableWidth = 2147483647\r\n") << QByteArray("hideablePanelWidth")
        << 350;
    // The smallest 32-bit number is raised to step 0, and the next row expects the matching width
    // of 100.
    QTest::newRow("negative panel step")
        << QByteArray("[Settings]\r\nHideableWidth = -2147483648\r\n") << QByteArray("HideableWidth") << 0;
    QTest::newRow("panel width from a negative step")
        << QByteArray("[Settings]\r\nHideableWidth = -2147483648\r\n") << QByteArray("hideablePanelWidth")
        << 100;
    // Loading leaves the field at 0, which saveSettings() takes as "no download in this run". The
    // stored time is picked up from the old file when saving; see lastDownloadCarriedOver().
    QTest::newRow("last download not read at start")
        << QByteArray("[Misc]\r\nLastDownload = 1234567\r\n") << QByteArray("LastDownload") << 0;
    QTest::newRow("last country") << QByteArray("[Misc]\r\nLastCountry = 7\r\n") << QByteArray("LastCountry")
                                  << 7;
    QTest::newRow("adult option") << QByteArray("[AdultOptions]\r\nAdultEnabled = 1\r\n")
                                  << QByteArray("AdultEnabled") << 1;
    QTest::newRow("filter") << QByteArray("[Filter]\r\nSpam = 1\r\n") << QByteArray("Filter.Spam") << 1;
    // A key counts in its own group alone, so Spam under Misc leaves the filter at 0.
    QTest::newRow("filter key in wrong group")
        << QByteArray("[Misc]\r\nSpam = 1\r\n") << QByteArray("Filter.Spam") << 0;
    QTest::newRow("category with space")
        << QByteArray("[GetCategories]\r\nweb tv=0\r\n") << QByteArray("GetCategories.Web TV") << 0;
    // Naming one category in the file does not switch the others off; each absent one keeps its
    // default of 1.
    QTest::newRow("category defaults to requested")
        << QByteArray("[GetCategories]\r\nBusiness=0\r\n") << QByteArray("GetCategories.Unknown") << 1;
    QTest::newRow("unknown keys and comments ignored")
        << QByteArray("; old comment\r\n[Window]\r\nColour = red\r\nMaximized = 1\r\n[Old]\r\nWidth = 5\r\n")
        << QByteArray("Maximized") << 1;
    QTest::newRow("volume") << QByteArray("[Player]\r\nVolume = 35\r\n") << QByteArray("Volume") << 35;
    // The volume is held between 0 and 100, so 250 becomes 100 and the -5 of the next row becomes
    // 0.
    QTest::newRow("volume above the loudest")
        << QByteArray("[Player]\r\nVolume = 250\r\n") << QByteArray("Volume") << 100;
    QTest::newRow("negative volume") << QByteArray("[Player]\r\nVolume = -5\r\n") << QByteArray("Volume")
                                     << 0;
    // An unreadable volume gives 0, while the next row, where the key is missing, gives the
    // default of 100.
    QTest::newRow("volume without digits is silence")
        << QByteArray("[Player]\r\nVolume = loud\r\n") << QByteArray("Volume") << 0;
    QTest::newRow("volume defaults to the loudest")
        << QByteArray("[Player]\r\nMuted = 1\r\n") << QByteArray("Volume") << 100;
    QTest::newRow("muted") << QByteArray("[player]\r\nmuted=1\r\n") << QByteArray("Muted") << 1;
    QTest::newRow("resume") << QByteArray("[Player]\r\nResumeLastChannel = 1\r\n")
                            << QByteArray("ResumeLastChannel") << 1;
    QTest::newRow("resume off by default")
        << QByteArray("[Settings]\r\nResumeLastChannel = 1\r\n") << QByteArray("ResumeLastChannel") << 0;
    // The three bytes of the mark stand before the first bracket. If they were not skipped, the
    // group line would not be recognised and Height would stay at 400.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Window]\r\nHeight = 512\r\n")
                                     << QByteArray("Height") << 512;
}

void TestSettings::loadField()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, field);
    QFETCH(int, expected);

    TempDataDir dir;
    QVERIFY(dir.writeFile(ConfigName, content));
    const std::optional<qint32> loaded = numericField(loadSettings(dir.filePath(ConfigName)), field);
    // A misspelt field name in a row stops the test here and prints the name, before the empty
    // optional is dereferenced.
    QVERIFY2(loaded, field.constData());
    QCOMPARE(*loaded, expected);
}

void TestSettings::loadLanguage_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("plain") << QByteArray("[Settings]\r\nLanguage = Deutsch\r\n") << QByteArray("Deutsch");
    // Spaces and tabs are stripped from both ends of the value.
    QTest::newRow("blanks around the name")
        << QByteArray("[Settings]\r\nLanguage =  \tDeutsch \t \r\n") << QByteArray("Deutsch");
    QTest::newRow("empty value") << QByteArray("[Settings]\r\nLanguage =\r\n") << QByteArray("");
    QTest::newRow("absent") << QByteArray("[Settings]\r\nUseVLC = 1\r\n") << QByteArray("English");
    // The name is kept as raw UTF-8 bytes, with no conversion to another encoding. The mark before
    // the group must not hide the group either.
    QTest::newRow("UTF-8 name after the mark")
        << QByteArray("\xEF\xBB\xBF[Settings]\r\nLanguage = T\xC3\xBCrk\r\n") << QByteArray("T\xC3\xBCrk");
}

void TestSettings::loadLanguage()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, expected);

    TempDataDir dir;
    QVERIFY(dir.writeFile(ConfigName, content));
    QCOMPARE(loadSettings(dir.filePath(ConfigName)).Language, expected);
}

void TestSettings::columnWidths_data()
{
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QList<int>>("expected");

    // Five zeros would leave a list with no visible column, so the defaults are used instead.
    QTest::newRow("all zero falls back") << QByteArray("0,0,0,0,0") << QList<int> { 80, 70, 44, 42, 180 };
    // One width above zero is enough to keep all five as read, including the four columns at 0.
    QTest::newRow("one non-zero kept") << QByteArray("0,0,0,0,1") << QList<int> { 0, 0, 0, 0, 1 };
    QTest::newRow("all read") << QByteArray("10,20,30,40,50") << QList<int> { 10, 20, 30, 40, 50 };
    // The trailing comma makes an empty fifth part. All five parts read as 0, so this row ends in
    // the same fallback as the first.
    QTest::newRow("text reads as zero") << QByteArray("x,y,z,none,") << QList<int> { 80, 70, 44, 42, 180 };
}

void TestSettings::columnWidths()
{
    QFETCH(QByteArray, values);
    QFETCH(QList<int>, expected);

    QByteArray content("[Column widths]\r\n");
    // The parts become Column1 to Column5 in order: the values "10,20,30,40,50" give "Column1 =
    // 10" up to "Column5 = 50".
    const QList<QByteArray> parts = values.split(',');
    for (int i = 0; i < parts.size(); ++i)
        content += "Column" + QByteArray::number(i + 1) + " = " + parts[i] + "\r\n";
    TempDataDir dir;
    QVERIFY(dir.writeFile(ConfigName, content));

    const Settings s = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(QList<int>(s.ColumnWidths.begin(), s.ColumnWidths.end()), expected);
}

// The file gets the value as it is held in memory, not the text that was read: 255 comes back as
// -1 and 258 as 2.
void TestSettings::byteSizedValueWrittenSignExtended()
{
    TempDataDir dir;
    QVERIFY(dir.writeFile(ConfigName, "[Settings]\r\nWMP Version = 255\r\nGUI Mode = 258\r\n"));
    Settings s = loadSettings(dir.filePath(ConfigName));
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    const QByteArray written = dir.readFile(ConfigName);
    QVERIFY(hasLine(written, "WMP Version = -1"));
    QVERIFY(hasLine(written, "GUI Mode = 2"));
}

// With the option off, the Window group and the two width keys of the Settings group are left out,
// so the next start falls back to the defaults. The values set here all differ from the defaults,
// so any that leaked into the file would show in the second load.
void TestSettings::forgottenWindowSizeIsNotWritten()
{
    TempDataDir dir;
    Settings s;
    s.RememberWindowSize = 0;
    s.ResizeableWidth = 500;
    s.HideableWidth = 9;
    WindowSnapshot window;
    window.innerSize = QSize(1000, 800);
    QVERIFY(saveSettings(s, window, dir.filePath(ConfigName)));

    const QByteArray written = dir.readFile(ConfigName);
    QVERIFY(hasLine(written, "RememberWindowSize = 0"));
    QVERIFY(!written.contains("[Window]"));
    QVERIFY(!written.contains("ResizeableWidth"));
    QVERIFY(!written.contains("HideableWidth"));
    QVERIFY(hasLine(written, "[Column widths]")); // the other option still applies

    const Settings next = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(next.RememberWindowSize, qint8(0));
    QCOMPARE(next.Width, 600);
    QCOMPARE(next.Height, 400);
    QCOMPARE(next.ResizeableWidth, 340);
    QCOMPARE(next.HideableWidth, 4);
}

// The switch itself is still written, otherwise the next start would turn remembering on again.
// The country goes back to 1, not to the 5 used in this run.
void TestSettings::forgottenCountryIsNotWritten()
{
    TempDataDir dir;
    Settings s;
    s.RememberCountry = 0;
    s.LastCountry = 5;
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));

    const QByteArray written = dir.readFile(ConfigName);
    QVERIFY(hasLine(written, "RememberCountry = 0"));
    QVERIFY(!written.contains("LastCountry"));

    const Settings next = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(next.RememberCountry, qint8(0));
    QCOMPARE(next.LastCountry, 1);
}

void TestSettings::forgottenColumnWidthsAreNotWritten()
{
    TempDataDir dir;
    Settings s;
    s.RememberColumnWidth = 0;
    WindowSnapshot window;
    window.columnWidths = { 1, 2, 3, 4, 5 };
    QVERIFY(saveSettings(s, window, dir.filePath(ConfigName)));

    const QByteArray written = dir.readFile(ConfigName);
    QVERIFY(hasLine(written, "RememberColumnWidth = 0"));
    // The search text has a blank in it, so it does not match the RememberColumnWidth key, which
    // stays in the file.
    QVERIFY(!written.contains("Column widths"));
    QVERIFY(!written.contains("Column1"));
    QVERIFY(hasLine(written, "[Window]"));
}

// The optional columns of the list: hidden until the user shows them, kept
// only where they differ from that, which columns show kept whether or not
// the widths are.
void TestSettings::optionalColumns_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("shown"); // the country column, as read
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("rememberWidths");
    QTest::addColumn<QByteArray>("written"); // what the groups hold after a run
    QTest::newRow("never touched") << QByteArray() << 0 << 90 << 1 << QByteArray();
    // The expected text runs from the last fixed column to the next group. It thus proves that
    // Country is the only optional width written and that the new group stands just before Filter.
    QTest::newRow("shown and widened")
        << QByteArray("[Column widths]\r\nCountry = 120\r\n[Shown columns]\r\nCountry = 1\r\n") << 1 << 120
        << 1 << QByteArray("Column5 = 180\r\nCountry = 120\r\n[Shown columns]\r\nCountry = 1\r\n[Filter]");
    // The width of 120 is read in this run but not saved, so the second load gives the default of
    // 90 with the column still shown.
    QTest::newRow("widths forgotten, the choice kept")
        << QByteArray("[Column widths]\r\nCountry = 120\r\n[Shown columns]\r\nCountry = 1\r\n") << 1 << 120
        << 0 << QByteArray("[Shown columns]\r\nCountry = 1\r\n");
    // A width of 0 would make a shown column invisible, so loading replaces it with 90. That is
    // the default, so no Country width is written.
    QTest::newRow("a collapsed column comes back at its default width")
        << QByteArray("[Column widths]\r\nCountry = 0\r\n[Shown columns]\r\nCountry = 1\r\n") << 1 << 90 << 1
        << QByteArray("Column5 = 180\r\n[Shown columns]\r\nCountry = 1\r\n[Filter]");
    // An explicit 0 equals the default and is not written back, which leaves the plain default
    // file.
    QTest::newRow("hidden again") << QByteArray("[Shown columns]\r\nCountry = 0\r\n") << 0 << 90 << 1
                                  << QByteArray();
}

void TestSettings::optionalColumns()
{
    QFETCH(QByteArray, content);
    QFETCH(int, shown);
    QFETCH(int, width);
    QFETCH(int, rememberWidths);
    QFETCH(QByteArray, written);
    TempDataDir dir;
    dir.writeFile(ConfigName, content);
    Settings s = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(int(s.ShownColumns[0]), shown);
    QCOMPARE(s.OptionalColumnWidths[0], width);
    // Set after loading, because the rows do not put this option in their content.
    s.RememberColumnWidth = qint8(rememberWidths);
    WindowSnapshot window;
    // Plays the part of a window whose optional columns still have the widths they were loaded
    // with.
    window.optionalColumnWidths = s.OptionalColumnWidths;
    QVERIFY(saveSettings(s, window, dir.filePath(ConfigName)));
    const QByteArray file = dir.readFile(ConfigName);
    // A row with no expected text means that nothing may be added, which the comparison with the
    // full default file checks more strictly than a search could.
    if (written.isEmpty()) {
        QCOMPARE(file, DefaultFile);
    } else {
        QVERIFY2(file.contains(written), file.constData());
        const Settings again = loadSettings(dir.filePath(ConfigName));
        QCOMPARE(int(again.ShownColumns[0]), shown);
        QCOMPARE(again.OptionalColumnWidths[0], rememberWidths ? width : 90);
    }
}

// A time of 0 in memory means no download in this run, and the old file then supplies the time.
// Any other value replaces the stored one.
void TestSettings::lastDownloadCarriedOver_data()
{
    QTest::addColumn<QByteArray>("oldFile");
    QTest::addColumn<int>("inMemory");
    QTest::addColumn<int>("written");

    QTest::newRow("no download this run keeps the stored time")
        << QByteArray("[Misc]\r\nLastDownload = 1234567\r\n") << 0 << 1234567;
    QTest::newRow("stored time found in any letter case")
        << QByteArray("[MISC]\r\nlastdownload=99\r\n") << 0 << 99;
    QTest::newRow("download this run wins")
        << QByteArray("[Misc]\r\nLastDownload = 1234567\r\n") << 2000000 << 2000000;
    QTest::newRow("nothing stored") << QByteArray() << 0 << 0;
}

void TestSettings::lastDownloadCarriedOver()
{
    QFETCH(QByteArray, oldFile);
    QFETCH(int, inMemory);
    QFETCH(int, written);

    TempDataDir dir;
    // The row with nothing stored makes no file at all, so saving must also cope with having no
    // old file to look in.
    if (!oldFile.isEmpty())
        QVERIFY(dir.writeFile(ConfigName, oldFile));
    Settings s = loadSettings(dir.filePath(ConfigName));
    // Has to come after loading, which leaves this field at 0 whatever the file holds.
    s.LastDownload = inMemory;
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    QVERIFY(hasLine(dir.readFile(ConfigName), "LastDownload = " + QByteArray::number(written)));
    QCOMPARE(readStoredLastDownload(dir.filePath(ConfigName)), written);
}

// A normal window is saved at its present size. For a maximized or minimized one the last normal
// size is saved, since the present size is not one to return to. Minimized is written as not
// maximized.
void TestSettings::windowState_data()
{
    QTest::addColumn<WindowState>("state");
    QTest::addColumn<QByteArray>("maximized");
    QTest::addColumn<QByteArray>("width");
    QTest::addColumn<QByteArray>("height");

    // The last normal size was 900 x 650; the window now measures 1920 x 1050.
    QTest::newRow("normal") << WindowState::Normal << QByteArray("Maximized = 0")
                            << QByteArray("Width = 1920") << QByteArray("Height = 1050");
    QTest::newRow("maximized") << WindowState::Maximized << QByteArray("Maximized = 1")
                               << QByteArray("Width = 900") << QByteArray("Height = 650");
    QTest::newRow("minimized") << WindowState::Minimized << QByteArray("Maximized = 0")
                               << QByteArray("Width = 900") << QByteArray("Height = 650");
}

void TestSettings::windowState()
{
    QFETCH(WindowState, state);
    QFETCH(QByteArray, maximized);
    QFETCH(QByteArray, width);
    QFETCH(QByteArray, height);

    TempDataDir dir;
    Settings s;
    // The restored size and the measured size below share no number, so each written line shows
    // which of the two it came from.
    s.restoredWidth = 900;
    s.restoredHeight = 650;
    WindowSnapshot window;
    window.state = state;
    window.innerSize = QSize(1920, 1050);
    window.columnWidths = { 11, 22, 33, 44, 55 };
    QVERIFY(saveSettings(s, window, dir.filePath(ConfigName)));

    const QByteArray written = dir.readFile(ConfigName);
    QVERIFY(hasLine(written, maximized));
    QVERIFY(hasLine(written, width));
    QVERIFY(hasLine(written, height));
    // Column widths come from the window, not from what was read at start.
    QVERIFY(
        written.contains("Column1 = 11\r\nColumn2 = 22\r\nColumn3 = 33\r\nColumn4 = 44\r\nColumn5 = 55\r\n"));
}

// Saving builds the file anew and does not edit the old one. The mark, the comment, the unknown
// group, the unknown key and the blank line must all be gone.
void TestSettings::oldContentIsDropped()
{
    TempDataDir dir;
    QVERIFY(dir.writeFile(
        ConfigName, "\xEF\xBB\xBF; written by hand\r\n[Extra]\r\nKey = 1\r\n[Misc]\r\nColour = red\r\n\r\n"));
    Settings s = loadSettings(dir.filePath(ConfigName));
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    QCOMPARE(dir.readFile(ConfigName), DefaultFile);
}

// A player setting is written only where it differs from its default: volume 100, not muted, no
// resume. With all three at their defaults, even the group heading is left out.
void TestSettings::playerChoicesSurviveARun_data()
{
    QTest::addColumn<int>("volume");
    QTest::addColumn<int>("muted");
    QTest::addColumn<int>("resume");
    QTest::addColumn<QByteArray>("group"); // what follows the categories

    QTest::newRow("all chosen") << 35 << 1 << 1
                                << QByteArray(
                                       "[Player]\r\nVolume = 35\r\nMuted = 1\r\nResumeLastChannel = 1\r\n");
    // Volume 0 and muted are kept as separate facts, so silence must not come back as muted, nor
    // muting in the next row as volume 0.
    QTest::newRow("silent, not muted") << 0 << 0 << 0 << QByteArray("[Player]\r\nVolume = 0\r\n");
    QTest::newRow("muted at full volume") << 100 << 1 << 0 << QByteArray("[Player]\r\nMuted = 1\r\n");
    QTest::newRow("defaults add nothing") << 100 << 0 << 0 << QByteArray();
}

void TestSettings::playerChoicesSurviveARun()
{
    QFETCH(int, volume);
    QFETCH(int, muted);
    QFETCH(int, resume);
    QFETCH(QByteArray, group);

    TempDataDir dir;
    Settings s;
    s.Volume = volume;
    s.Muted = qint8(muted);
    s.ResumeLastChannel = qint8(resume);
    QVERIFY(saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    const QByteArray written = dir.readFile(ConfigName);
    // The file of the fixed groups is untouched; the new group comes last.
    QCOMPARE(written, DefaultFile + group);

    const Settings loaded = loadSettings(dir.filePath(ConfigName));
    QCOMPARE(loaded.Volume, volume);
    QCOMPARE(int(loaded.Muted), muted);
    QCOMPARE(int(loaded.ResumeLastChannel), resume);
}

void TestSettings::failedWriteKeepsOldFile()
{
    TempDataDir dir;
    // A directory that is not empty takes the place of the config file. A file cannot replace it,
    // whatever rights the user has, so the save must return false and leave the directory as it
    // was.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config.ini/keep")));
    Settings s;
    QVERIFY(!saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName)));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("config.ini/keep"))).isDir());
}

void TestSettings::writeFailureKeepsOldFile_data()
{
    addWriteFailureRows();
}

void TestSettings::writeFailureKeepsOldFile()
{
    QFETCH(WriteFailure, failure);
    TempDataDir dir;
    const QByteArray old("[Misc]\r\nLastCountry = 3\r\n");
    QVERIFY(dir.writeFile(ConfigName, old));
    Settings s;
    // Starts as true, so the check below passes only if saveSettings() itself reports the failure.
    bool saved = true;
    {
        // The inner block ends the life of this object before the old file is read back and
        // compared.
        const FailingWrites failing(failure, dir.path());
        // Where this kind of failure does not stop the user, the save would succeed and prove
        // nothing, so the row is skipped.
        if (!failing.isPossible())
            QSKIP("this user is not stopped this way");
        saved = saveSettings(s, WindowSnapshot {}, dir.filePath(ConfigName), failing.maker());
    }

    QVERIFY(!saved);
    QCOMPARE(dir.readFile(ConfigName), old);
}

// Runs without a GUI application, so no display is needed. The .moc file has to be included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
