// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchiveProcess.h"

#include "../ui/MainWindowFixture.h"

#include "archiveclient/HttpTransport.h"
#include "core/EightBitText.h"
#include "ui/PlaylistActions.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTreeView>

namespace {
// Exports one country's view from the main window as a playlist, imports that into a new archive
// database, and compares the archive's own export with the view. The rows shown are recorded
// before the export dialog opens, and sharedFields reduces both sides to the same decoded fields.
// Each data row repeats the whole path, once with a sorted view and once without sorting, because
// the order must survive as well as the content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A channel as a player and an archive both keep it: everything but the
// id, which a fresh archive gives anew, and the votes, which stay behind.
QStringList sharedFields(const QList<QByteArray>& fields)
{
    QStringList shared;
    // Position 0, the id, is skipped, and so is everything after 8. value() gives an empty array
    // for a position past the end, so a short line shows up as a mismatch and not as an invalid
    // access.
    for (int field : { 1, 2, 3, 4, 5, 6, 7, 8 }) // name to comment
        shared << decodeEightBitText(fields.value(field));
    return shared;
}
}

// A view exported from the program and imported into a fresh archive:
// the archive's list holds the same channels, in the same order.
class TestPlaylistRoundTrip : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;

private Q_SLOTS:
    void exportedViewSeedsAFreshArchive_data()
    {
        QTest::addColumn<QByteArray>("country");
        QTest::addColumn<int>("sortedColumn");
        QTest::newRow("a country sorted by name") << QByteArray("Germany") << 0;
        // A negative column means that sortByColumn is not called.
        QTest::newRow("a country as listed") << QByteArray("Austria") << -1;
    }
    void exportedViewSeedsAFreshArchive()
    {
        QFETCH(QByteArray, country);
        QFETCH(int, sortedColumn);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(m_fixture.start({}, readAll(QStringLiteral(TELVORAN_CATALOGUE))));
        AppCore& core = *m_fixture.core;
        ChannelList& list = core.channelList();
        const int entry = int(list.selectorEntries().indexOf(country));
        QVERIFY(entry > ChannelList::AllCountriesEntry);
        m_fixture.window->countrySelector()->setCurrentIndex(entry);
        // QComboBox emits activated only when a user chooses, not on setCurrentIndex, so the
        // signal is sent by hand.
        Q_EMIT m_fixture.window->countrySelector()->activated(entry);
        // The stored setting shows that the choice was taken up; rows read earlier could belong to
        // another view.
        QTRY_COMPARE(core.settings().LastCountry, entry);
        if (sortedColumn >= 0)
            list.sortByColumn(sortedColumn);
        // Guards against an empty or tiny view, for which the comparison would prove little.
        QVERIFY(list.rowCount() > 10);
        QList<QStringList> shown;
        for (qsizetype row = 0; row < list.rowCount(); ++row) {
            const Channel channel = list.catalogue().channel(list.catalogueIndex(row));
            // The values stand in the order of a catalogue line, so the id has to fill position 0
            // although sharedFields drops it. Bitrate becomes text to match the exported line.
            shown << sharedFields({ channel.id, channel.name, channel.streamUrl,
                QByteArray::number(channel.bitrate), channel.mediaType, channel.homepage, channel.country,
                channel.category, channel.comment });
        }

        QNetworkAccessManager network;
        HttpTransport transport(network, *m_fixture.prompt, core.texts());
        PlaylistActions actions(core, transport, *m_fixture.window);
        // Qt's own dialog is built from widgets, which findChild can reach; a native one is not.
        actions.setNativeFileDialogs(false);
        actions.setFolder(folder.path());
        actions.exportPlaylist();
        QTRY_VERIFY(actions.fileDialog() && actions.fileDialog()->isVisible());
        auto* field = actions.fileDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        field->setText(QStringLiteral("exported.m3u"));
        QTest::keyClick(field, Qt::Key_Return);
        // The dialog has to be gone before the file is looked for.
        QTRY_VERIFY(!actions.fileDialog());
        const QString playlist = folder.filePath(QStringLiteral("exported.m3u"));
        QVERIFY(QFile::exists(playlist));

        const QString archive = folder.filePath(QStringLiteral("fresh.db"));
        const ArchiveRun imported = runArchive(
            { QStringLiteral("import"), QStringLiteral("--db"), archive, QStringLiteral("--m3u"), playlist });
        QCOMPARE(imported.err, QByteArray());
        QCOMPARE(imported.exitCode, 0);
        const ArchiveRun exported
            = runArchive({ QStringLiteral("export"), QStringLiteral("--db"), archive, QStringLiteral("-") });
        QCOMPARE(exported.exitCode, 0);
        QList<QStringList> archived;
        // Splitting after the last newline leaves an empty piece, which is no channel.
        for (const QByteArray& line : exported.out.split('\n')) {
            if (!line.isEmpty())
                archived << sharedFields(line.split('|'));
        }
        // Equal sizes are established first, which keeps archived[i] within range below.
        QCOMPARE(archived.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i)
            QCOMPARE(archived[i], shown[i]);
    }

    // Qt Test calls this after each data row, also a failed one, so the next row starts with a
    // fresh fixture.
    void cleanup() { m_fixture.reset(); }
};

QTEST_MAIN(TestPlaylistRoundTrip)
#include "test_playlistroundtrip.moc"
