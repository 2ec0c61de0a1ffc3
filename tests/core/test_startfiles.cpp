// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/startfiles/StartFiles.h"
#include "core/ProgramVersion.h"

#include "FileSizeLimit.h"
#include "TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <unistd.h>

namespace {
// Checks the files that are put into a data folder at the program's start. One group of tests
// looks only at the bytes from startFileBytes() and startPageBytes(): readGif() takes the pictures
// apart, and the page is searched as text. The other group calls writeStartFiles() or
// rewriteStartPage() on a folder and compares what lies there with those same bytes, also when
// entries exist already or writing fails. Each test that writes makes a TempDataDir of its own, so
// the tests share only the constants and may run in any order.
const QString PageName = QStringLiteral("start.html");
const QByteArray MakerSite = QByteArrayLiteral(TELVORAN_MAKER_SITE_URL);

// What a GIF reader needs to know about a file, read block by block so that
// a damaged file shows up as not well formed instead of passing by accident.
struct GifInfo
{
    bool wellFormed = false;
    int width = 0;
    int height = 0;
    int frames = 0;
    // In hundredths of a second, one entry for each graphic control extension met.
    QList<int> delays;
    // Set when the NETSCAPE2.0 extension is there, whatever repeat count it holds.
    bool loops = false;
};

// Walks the header, the optional global colour table and then block after block up to the trailer.
// Every early return leaves wellFormed false but keeps the fields read so far, so a caller has to
// check wellFormed before it trusts the rest.
GifInfo readGif(const QByteArray& data)
{
    GifInfo info;
    // The signature takes 6 bytes and the screen descriptor 7, so from 13 bytes on the fixed
    // offsets 6 to 10 below can be read.
    if (data.size() < 13 || !data.startsWith("GIF89a"))
        return info;
    // Through quint8, because a plain char may be signed: a byte such as 0xC7 would turn negative
    // and spoil lengths and words.
    auto byte = [&](qsizetype at) { return static_cast<int>(static_cast<quint8>(data.at(at))); };
    // The low byte comes first: 0x40 0x01 gives 0x140, a width of 320.
    auto word = [&](qsizetype at) { return byte(at) | (byte(at + 1) << 8); };
    info.width = word(6);
    info.height = word(8);
    qsizetype pos = 13;
    // The top bit announces a colour table. The low three bits n stand for 2 << n entries of 3
    // bytes, so n = 7 skips 256 entries, 768 bytes.
    if (byte(10) & 0x80)
        pos += 3 * (2 << (byte(10) & 7));
    // Moves pos over a chain of length-prefixed sub-blocks, past the zero length that ends it. A
    // length that points beyond the data ends the loop and gives false, which is how a cut-off
    // file is noticed.
    auto skipSubBlocks = [&]() {
        while (pos < data.size()) {
            const int length = byte(pos++);
            if (length == 0)
                return true;
            pos += length;
        }
        return false;
    };
    while (pos < data.size()) {
        const int introducer = byte(pos++);
        if (introducer == 0x3B) {
            // pos is already past the trailer here, so bytes after it make the file not well
            // formed.
            info.wellFormed = pos == data.size();
            return info;
        }
        if (introducer == 0x21 && pos < data.size()) {
            const int label = byte(pos++);
            // pos stands on the block's size byte; the flags follow it, then the delay at pos + 2
            // and pos + 3. pos itself stays put, since skipSubBlocks() has to start at the size
            // byte.
            if (label == 0xF9 && pos + 4 < data.size())
                info.delays << word(pos + 2);
            // mid() returns fewer bytes near the end of the data, so a cut-off name simply does
            // not match.
            if (label == 0xFF && data.mid(pos + 1, 11) == "NETSCAPE2.0")
                info.loops = true;
        } else if (introducer == 0x2C && pos + 9 < data.size()) {
            // Position and size of the image take 8 bytes after the introducer, then come the
            // flags. A local colour table is measured like the global one.
            const int flags = byte(pos + 8);
            pos += 9;
            if (flags & 0x80)
                pos += 3 * (2 << (flags & 7));
            ++pos; // LZW minimum code size
            ++info.frames;
        } else {
            // An unknown introducer, or a block without room for its fixed part, ends the walk as
            // not well formed.
            return info;
        }
        if (!skipSubBlocks())
            return info;
    }
    return info;
}

// QFileInfo gives 0 for a missing file, so a file that was not written fails the size comparison.
qint64 fileSize(const TempDataDir& dir, const QString& name)
{
    return QFileInfo(dir.filePath(name)).size();
}
}

class TestStartFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void freshFolderGetsEveryFile_data();
    void freshFolderGetsEveryFile();
    void pictures_data();
    void pictures();
    void startPageForm();
    void startPagePadding_data();
    void startPagePadding();
    void unknownNameHasNoBytes();
    void existingEntriesStay_data();
    void existingEntriesStay();
    void unwritableFolderIsSkippedSilently_data();
    void unwritableFolderIsSkippedSilently();
    void fullDiskLeavesNoCutOffFile();
    void rewriteReplacesEditedPage();
    void rewriteReportsFailure();
};

void TestStartFiles::freshFolderGetsEveryFile_data()
{
    QTest::addColumn<QString>("name");
    // The rows wrap their sizes in qint64() because QTest demands exactly the column's type.
    QTest::addColumn<qint64>("size");
    QTest::newRow("background") << QStringLiteral("background.gif") << qint64(1025);
    QTest::newRow("connecting") << QStringLiteral("connecting.gif") << qint64(36088);
    QTest::newRow("connecting failed") << QStringLiteral("connecting_failed.gif") << qint64(8395);
    QTest::newRow("mp1") << QStringLiteral("mp1.gif") << qint64(2340);
    QTest::newRow("mp2") << QStringLiteral("mp2.gif") << qint64(2214);
    QTest::newRow("rp1") << QStringLiteral("rp1.gif") << qint64(2341);
    QTest::newRow("rp2") << QStringLiteral("rp2.gif") << qint64(2273);
    // Together with startPageForm() this ties StartPageSize to 1757 bytes.
    QTest::newRow("start page") << PageName << qint64(1757);
}

void TestStartFiles::freshFolderGetsEveryFile()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    TempDataDir dir;
    QVERIFY(dir.isValid());
    writeStartFiles(dir.path(), MakerSite);
    QCOMPARE(fileSize(dir, name), size);
    QCOMPARE(dir.readFile(name), startFileBytes(name, MakerSite));
    // The count catches a file too many, which the comparison by name would miss.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), startFileNames().size());
}

void TestStartFiles::pictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("frames");
    QTest::newRow("background") << QStringLiteral("background.gif") << 1 << 199 << 1;
    QTest::newRow("connecting") << QStringLiteral("connecting.gif") << 320 << 240 << 4;
    QTest::newRow("connecting failed") << QStringLiteral("connecting_failed.gif") << 320 << 240 << 1;
    QTest::newRow("mp1") << QStringLiteral("mp1.gif") << 88 << 65 << 1;
    QTest::newRow("mp2") << QStringLiteral("mp2.gif") << 88 << 65 << 1;
    QTest::newRow("rp1") << QStringLiteral("rp1.gif") << 88 << 65 << 1;
    QTest::newRow("rp2") << QStringLiteral("rp2.gif") << 88 << 65 << 1;
}

void TestStartFiles::pictures()
{
    QFETCH(QString, name);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, frames);
    const GifInfo gif = readGif(startFileBytes(name, MakerSite));
    QVERIFY(gif.wellFormed);
    QCOMPARE(gif.width, width);
    QCOMPARE(gif.height, height);
    QCOMPARE(gif.frames, frames);
    // The connecting animation runs once, 0.4 s a frame, and then stays on
    // its last frame while the stream starts.
    QVERIFY(!gif.loops);
    // One delay of 40 for every frame: the four frames of connecting.gif need the list 40, 40, 40,
    // 40.
    if (frames > 1)
        QCOMPARE(gif.delays, QList<int>(frames, 40));
}

void TestStartFiles::startPageForm()
{
    const QByteArray page = startFileBytes(PageName, MakerSite);
    QCOMPARE(page.size(), StartPageSize);
    // The page has to be ASCII with CR and LF only as pairs. The index is tested before each look
    // at a neighbour, so a lone CR or LF at either end fails without reading outside the page.
    for (qsizetype i = 0; i < page.size(); ++i) {
        const char c = page.at(i);
        QVERIFY2(c > 0, qPrintable(QStringLiteral("byte %1 is not ASCII").arg(i)));
        if (c == '\n')
            QVERIFY2(i > 0 && page.at(i - 1) == '\r', qPrintable(QStringLiteral("bare LF at %1").arg(i)));
        if (c == '\r')
            QVERIFY2(i + 1 < page.size() && page.at(i + 1) == '\n',
                qPrintable(QStringLiteral("bare CR at %1").arg(i)));
    }
    QVERIFY(page.startsWith("<html>\r\n"));
    QVERIFY(page.endsWith("\r\n</html>"));
    QVERIFY(
        page.contains("<iframe src=\"" TELVORAN_MAKER_SITE_URL "/message.php\" width=\"255\" height=\"72\""));
    QVERIFY(page.contains("href=\"" TELVORAN_MAKER_SITE_URL "\" target=\"_blank\""));
    QVERIFY(page.contains(">Tavrin's Telvoran<"));
    QVERIFY(page.contains("v" TELVORAN_VERSION "<br>"));
    QVERIFY(page.contains("You may need the latest versions of:"));
    QVERIFY(page.contains(">Or VLC Media Player (read more)</a>"));
    QCOMPARE(page.count("target=\"_blank\""), 4);
    for (const char* picture : { "mp1.gif", "mp2.gif", "rp1.gif", "rp2.gif", "background.gif" })
        QVERIFY2(page.contains(picture), picture);
}

void TestStartFiles::startPagePadding_data()
{
    QTest::addColumn<QByteArray>("site");
    QTest::addColumn<bool>("fits");
    QTest::newRow("short address") << QByteArrayLiteral("http://a.b") << true;
    QTest::newRow("trailing slash") << QByteArrayLiteral("http://a.b/") << true;
    // This makes 7 + 40 + 4 = 51 characters, the next row 7 + 300 + 4 = 311.
    QTest::newRow("long address that still fits") << "http://" + QByteArray(40, 'x') + ".org" << true;
    QTest::newRow("address too long to fit") << "http://" + QByteArray(300, 'x') + ".org" << false;
}

void TestStartFiles::startPagePadding()
{
    QFETCH(QByteArray, site);
    QFETCH(bool, fits);
    const QByteArray page = startPageBytes(site);
    QVERIFY(page.endsWith("</html>"));
    const QByteArray expectedSite = site.endsWith('/') ? site.chopped(1) : site;
    QVERIFY(page.contains("<iframe src=\"" + expectedSite + "/message.php\""));
    if (fits) {
        QCOMPARE(page.size(), StartPageSize);
    } else {
        // An address too long makes the page grow; it is not cut, and no filling space may follow
        // a closing brace.
        QVERIFY(page.size() > StartPageSize);
        QVERIFY(!page.contains("} \r\n"));
    }
    // The padding sits where a browser ignores it: inside the style block.
    const qsizetype styleEnd = page.indexOf("</style>");
    QVERIFY(page.indexOf("  ", styleEnd) < 0);
}

void TestStartFiles::unknownNameHasNoBytes()
{
    // Names have to match exactly, case included; anything else yields an empty array.
    QVERIFY(startFileBytes(QStringLiteral("other.gif"), MakerSite).isEmpty());
    QVERIFY(startFileBytes(QString(), MakerSite).isEmpty());
    QVERIFY(startFileBytes(QStringLiteral("START.HTML"), MakerSite).isEmpty());
}

void TestStartFiles::existingEntriesStay_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asDirectory");
    QTest::addColumn<QByteArray>("content");
    // An empty file counts as present: existence decides, not the content.
    QTest::newRow("empty start page") << PageName << false << QByteArray();
    QTest::newRow("edited start page") << PageName << false << QByteArrayLiteral("<html>mine</html>");
    QTest::newRow("replaced picture") << QStringLiteral("mp1.gif") << false << QByteArrayLiteral("GIF89a");
    QTest::newRow("directory named like a picture")
        << QStringLiteral("connecting.gif") << true << QByteArray();
}

void TestStartFiles::existingEntriesStay()
{
    QFETCH(QString, name);
    QFETCH(bool, asDirectory);
    QFETCH(QByteArray, content);
    TempDataDir dir;
    QVERIFY(dir.isValid());
    if (asDirectory)
        QVERIFY(QDir(dir.path()).mkdir(name));
    else
        QVERIFY(dir.writeFile(name, content));

    writeStartFiles(dir.path(), MakerSite);

    if (asDirectory) {
        QVERIFY(QFileInfo(dir.filePath(name)).isDir());
    } else {
        QCOMPARE(dir.readFile(name), content);
    }
    // An entry that is kept must not stop the files after it from being written.
    for (const QString& other : startFileNames()) {
        if (other != name)
            QCOMPARE(dir.readFile(other), startFileBytes(other, MakerSite));
    }
}

void TestStartFiles::unwritableFolderIsSkippedSilently_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("folder below a plain file") << false;
    QTest::newRow("read-only folder") << true;
}

void TestStartFiles::unwritableFolderIsSkippedSilently()
{
    QFETCH(bool, readOnly);
    TempDataDir dir;
    QVERIFY(dir.isValid());
    QString target;
    if (readOnly) {
        target = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner));
        // Permission bits do not bind root, so the row is skipped where the folder stays writable.
        if (::access(QFile::encodeName(target).constData(), W_OK) == 0)
            QSKIP("this user may write into read-only folders");
    } else {
        QVERIFY(dir.writeFile(QStringLiteral("plain"), "x"));
        target = dir.filePath(QStringLiteral("plain"));
    }
    // Set after the preparations: from here on any warning printed fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

    writeStartFiles(target, MakerSite);

    if (readOnly) {
        // Write permission returns before the check, which may leave the function early: a file
        // that did get in could not be deleted from a read-only folder.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir(target).isEmpty());
    } else {
        QCOMPARE(dir.readFile(QStringLiteral("plain")), QByteArray("x"));
    }
}

// The kernel refuses every byte past the limit, as on a full disk: the files
// that fit are written whole, the others not at all, so that the next start
// writes them again.
void TestStartFiles::fullDiskLeavesNoCutOffFile()
{
    // The limit lies between the page's 1757 bytes and the 2214 of mp2.gif, the smallest picture
    // that must fail.
    constexpr qint64 Limit = 2048; // the background and the page fit, the other pictures do not
    TempDataDir dir;
    {
        const FileSizeLimit fullDisk(Limit);
        QVERIFY(fullDisk.isActive());
        writeStartFiles(dir.path(), MakerSite);
    }
    for (const QString& name : startFileNames()) {
        const QByteArray bytes = startFileBytes(name, MakerSite);
        // A file cut off at the limit would still exist, and so fail here.
        QCOMPARE(dir.exists(name), bytes.size() <= Limit);
        if (dir.exists(name))
            QCOMPARE(dir.readFile(name), bytes);
    }
    // These two names make sure that both outcomes really occurred.
    QVERIFY(dir.exists(PageName));
    QVERIFY(!dir.exists(QStringLiteral("connecting.gif")));
}

void TestStartFiles::rewriteReplacesEditedPage()
{
    TempDataDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(dir.writeFile(PageName, "<html>an older version</html>"));
    QVERIFY(dir.writeFile(QStringLiteral("mp1.gif"), "mine"));

    QVERIFY(rewriteStartPage(dir.path(), MakerSite));

    QCOMPARE(dir.readFile(PageName), startFileBytes(PageName, MakerSite));
    QCOMPARE(dir.readFile(QStringLiteral("mp1.gif")), QByteArray("mine"));
    // The rewrite touches the page alone; it neither restores an edited picture nor adds a missing
    // one.
    QVERIFY(!dir.exists(QStringLiteral("background.gif")));
}

void TestStartFiles::rewriteReportsFailure()
{
    TempDataDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(dir.writeFile(QStringLiteral("plain"), "x"));
    QVERIFY(!rewriteStartPage(dir.filePath(QStringLiteral("plain")), MakerSite));
    // The second way to fail: a directory holds the page's name, and it has to survive the
    // attempt.
    QVERIFY(QDir(dir.path()).mkdir(PageName));
    QVERIFY(!rewriteStartPage(dir.path(), MakerSite));
    QVERIFY(QFileInfo(dir.filePath(PageName)).isDir());
}

QTEST_GUILESS_MAIN(TestStartFiles)
#include "test_startfiles.moc"
