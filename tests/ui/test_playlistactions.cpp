// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/CommandDispatcher.h"
#include "ui/PlaylistActions.h"

#include "FailingWrites.h"
#include "MainWindowFixture.h"
#include "TestHttpServer.h"

#include "archiveclient/HttpTransport.h"
#include "catalogue/M3uPlaylist.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTreeView>

#include <utility>

// Drives the export and import of M3U playlists through real dialogs, against a catalogue of four
// channels, and checks the files written, the favourites gained and the messages recorded by the
// scripted prompt. A test first calls start(), which builds a fresh window, transport and
// PlaylistActions; helpers then pick a view, fill in a dialog or read the report, and cleanup()
// takes the objects down again. The temporary folder alone is shared by all tests, so files
// written by one row are still there for the next. The two metatype declarations let these types
// be used as columns of test data.
Q_DECLARE_METATYPE(TestHttpServer::Reply)
Q_DECLARE_METATYPE(MessageIcon)

namespace {
// The expected results further down depend on these rows. Peru holds Zeta, Beta and Gamma, Chile
// only alpha; the tenth field (2, -4, 4, 0) gives the order Beta, Zeta, Gamma, alpha when the best
// rated come first. Gamma has the only file address, so it is the one channel an export leaves
// out.
QByteArray channels()
{
    return "1|Zeta|http://z.example/live|100|mp|http://zeta.example/|Peru|News|c|2|0|0|0|0|0|0\n"
           "2|alpha|https://a.example/x.m3u8|300|mp||Chile|Music|b|-4|0|3|0|0|0|0\n"
           "3|Beta|rtsp://b.example/live|200|mp||Peru|Sports|a|4|0|0|0|2|0|0\n"
           "4|Gamma|file:///etc/passwd|50|mp||Peru|News|d|0|0|0|0|0|0|6\n";
}

// A file that cannot be opened gives the same empty result as an empty file, so compare with
// content that is not empty.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A playlist from elsewhere, with what must not come in.
QByteArray hostilePlaylist()
{
    // The name alone is 52,428,800 bytes long. The address under it is well formed, yet it must
    // not come in either, since the report counts this whole entry as one broken line.
    QByteArray list = "#EXTM3U\n#EXTINF:-1," + QByteArray(50 * 1024 * 1024, 'x')
        + "\nhttp://huge.example/\n"
          "#EXTINF:-1 group-title=\"News\" tvg-country=\"Peru\",Fresh\nhttp://fresh.example/live\n"
          "#EXTINF:-1,Zeta elsewhere\nhttp://z.example/live\n"
          "#EXTINF:-1,Disk\nfile:///etc/shadow\n"
          "#EXTINF:-1,Script\njavascript:alert(1)\n"
          "#EXTINF:-1,Broken \xff name\nhttp://broken.example/\n";
    // Fresh has already come in above, so each of these repeats meets an address that is known by
    // then and adds no second favourite.
    for (int i = 0; i < 3000; ++i)
        list += "#EXTINF:-1,Fresh again\nhttp://fresh.example/live\n";
    return list;
}
}

// The File menu's playlist commands, through the dialogs the user sees.
class TestPlaylistActions : public QObject
{
    Q_OBJECT

    MainWindowFixture m_fixture;
    // Declared after the fixture and in the order of use: members are destroyed in reverse, so the
    // actions go before the transport, the transport before the network manager, and the fixture
    // last.
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<HttpTransport> m_transport;
    std::unique_ptr<PlaylistActions> m_actions;
    QTemporaryDir m_files;

    // Builds everything anew for one test row, with the given configuration and the four channels.
    // On false the actions are null, so a test must stop there, which is why callers wrap the call
    // in QVERIFY.
    bool start(const QByteArray& config = {})
    {
        // The old actions and transport were built on objects of the fixture, so they must be gone
        // before the fixture starts again and replaces those objects.
        m_actions.reset();
        m_transport.reset();
        if (!m_fixture.start(config, channels()))
            return false;
        m_network = std::make_unique<QNetworkAccessManager>();
        m_transport = std::make_unique<HttpTransport>(*m_network, *m_fixture.prompt, m_fixture.core->texts());
        m_actions = std::make_unique<PlaylistActions>(*m_fixture.core, *m_transport, *m_fixture.window);
        // The tests look up the file name field as a child widget and send it keys. That works
        // only with Qt's own dialog, as a native one has no such widget.
        m_actions->setNativeFileDialogs(false);
        m_actions->setFolder(m_files.path());
        return true;
    }

    QList<ScriptedPrompt::Message>& messages() { return m_fixture.prompt->messages; }

    // Goes through the rows as the list shows them and maps each to its place in the catalogue, so
    // the result follows the current view, filter and sorting.
    QList<QByteArray> shownNames() const
    {
        const ChannelList& list = m_fixture.core->channelList();
        QList<QByteArray> names;
        for (qsizetype row = 0; row < list.rowCount(); ++row)
            names.append(
                list.catalogue().text(list.catalogueIndex(row), ChannelCatalogue::Name).toByteArray());
        return names;
    }

    // Switches the view as a user would and waits until the settings have taken it over. The QTRY
    // and QVERIFY macros return only from the function they stand in, so after a failure here the
    // calling test still runs on; the same holds for chooseFile().
    void showEntry(int entry)
    {
        m_fixture.window->countrySelector()->setCurrentIndex(entry);
        // Setting the index from code does not make a combo box emit activated(), which is kept
        // for choices by the user, so it is sent by hand.
        Q_EMIT m_fixture.window->countrySelector()->activated(entry);
        QTRY_COMPARE(m_fixture.core->settings().LastCountry, entry);
    }

    // Types a file name into the open file dialog and confirms it with Enter.
    void chooseFile(const QString& name)
    {
        QFileDialog* dialog = nullptr;
        // The dialog may appear only after events have been handled, so the pointer is fetched
        // again on each try.
        QTRY_VERIFY((dialog = m_actions->fileDialog()) != nullptr);
        QTRY_VERIFY(dialog->isVisible());
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        field->setText(name);
        QTest::keyClick(field, Qt::Key_Return);
        // The dialog being gone is the sign that the choice was accepted; a caller may look at the
        // results from here on.
        QTRY_VERIFY(!m_actions->fileDialog());
    }

    // Returns null when no dialog was made or when it did not get onto the screen in time, so
    // callers check the result before using it.
    ImportPlaylistDialog* openImportDialog()
    {
        m_actions->importPlaylist();
        ImportPlaylistDialog* dialog = m_actions->importDialog();
        if (dialog && !QTest::qWaitForWindowExposed(dialog))
            return nullptr;
        return dialog;
    }

    // The report of an import: its lines, once it is shown.
    QStringList importReport()
    {
        // Without a message the list is empty, so a comparison fails in the normal way instead of
        // last() being called on an empty list.
        if (messages().isEmpty())
            return {};
        return QString::fromUtf8(messages().last().text).split(QLatin1Char('\n'));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A proxy set in the environment could catch the requests that are meant for the local
        // test server.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        QVERIFY(m_files.isValid());
    }
    // Runs after each data row, also a failed one. The order is the same as in start(): users
    // first, then the fixture they were built on.
    void cleanup()
    {
        m_actions.reset();
        m_transport.reset();
        m_fixture.reset();
    }

    // What the list shows goes out in the order shown, under the name of the
    // view; a channel that plays from a local file stays out, and the user
    // hears of it.
    void exportWritesTheShownRows_data()
    {
        QTest::addColumn<int>("entry");
        // A value of -1 means that the list is not sorted and keeps its own order.
        QTest::addColumn<int>("sortedColumn");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QStringList>("names");
        // Counts only channels of the shown view that are kept out of the file. In the filtered
        // row it is 0 although Gamma plays from a file, because the filter has hidden Gamma before
        // the export.
        QTest::addColumn<int>("leftOut");
        // Peru sorted by name is Beta, Gamma, Zeta; without Gamma two names remain and one is left
        // out.
        QTest::newRow("a country sorted by name")
            << 3 << 0 << QString() << QStringLiteral("Peru.m3u")
            << QStringList { QStringLiteral("Beta"), QStringLiteral("Zeta") } << 1;
        QTest::newRow("all countries, best rated first")
            << 1 << 2 << QString() << QStringLiteral("All countries.m3u")
            << QStringList { QStringLiteral("Beta"), QStringLiteral("Zeta"), QStringLiteral("alpha") } << 1;
        QTest::newRow("another country as listed") << 2 << -1 << QString() << QStringLiteral("Chile.m3u")
                                                   << QStringList { QStringLiteral("alpha") } << 0;
        // "b" starts Beta's name and alpha's comment; Zeta and Gamma are hidden.
        QTest::newRow("the filtered view")
            << 1 << 0 << QStringLiteral("b") << QStringLiteral("All countries.m3u")
            << QStringList { QStringLiteral("Beta"), QStringLiteral("alpha") } << 0;
    }
    void exportWritesTheShownRows()
    {
        QFETCH(int, entry);
        QFETCH(int, sortedColumn);
        QFETCH(QString, filter);
        QFETCH(QString, suggested);
        QFETCH(QStringList, names);
        QFETCH(int, leftOut);
        QVERIFY(start());
        showEntry(entry);
        if (sortedColumn >= 0)
            m_fixture.core->channelList().sortByColumn(sortedColumn);
        if (!filter.isEmpty()) {
            auto* field = m_fixture.window->findChild<QLineEdit*>(QStringLiteral("channelFilter"));
            QVERIFY(field);
            QTest::keyClicks(field, filter);
            // Waits for the filter to take effect, here from four rows to two. The comparison
            // holds only while no filtered row leaves a channel out; otherwise the list would show
            // more rows than the file gets names.
            QTRY_COMPARE(m_fixture.core->channelList().rowCount(), qsizetype(names.size()));
        }

        QFile::remove(m_files.filePath(QStringLiteral("view.m3u"))); // the dialog would ask to replace it
        m_actions->exportPlaylist();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = m_actions->fileDialog()) != nullptr);
        QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
        QTRY_COMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), suggested);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        chooseFile(QStringLiteral("view")); // the suffix comes by itself

        const QByteArray written = readAll(m_files.filePath(QStringLiteral("view.m3u")));
        QVERIFY(written.startsWith("#EXTM3U\n"));
        // Reading the file back with the program's own reader compares names and order without
        // tying the test to the exact text of each entry.
        const M3u::ReadResult read = M3u::read(written);
        QStringList exported;
        for (const M3u::Entry& entry : read.entries)
            exported << QString::fromUtf8(entry.name);
        QCOMPARE(exported, names);
        if (leftOut == 0) {
            QVERIFY(messages().isEmpty());
        } else {
            QCOMPARE(messages().size(), 1);
            QCOMPARE(messages()[0].icon, MessageIcon::Information);
            // For Peru this is "Exported channels: 2" and "Refused addresses: 1" on two lines.
            QCOMPARE(messages()[0].text,
                "Exported channels: " + QByteArray::number(names.size())
                    + "\nRefused addresses: " + QByteArray::number(leftOut));
        }
        // The next dialog opens where this one was left.
        m_actions->exportPlaylist();
        QTRY_VERIFY(m_actions->fileDialog());
        QCOMPARE(QDir(m_actions->fileDialog()->directory()), QDir(m_files.path()));
        m_actions->fileDialog()->reject();
    }

    // A playlist that cannot be written whole leaves the old file as it
    // was, and the user is told.
    void exportThatCannotBeWritten_data() { addWriteFailureRows(); }
    void exportThatCannotBeWritten()
    {
        QFETCH(WriteFailure, failure);
        QVERIFY(start());
        // A folder of its own, since the failure may concern the whole folder and must not touch
        // the one shared by the other tests.
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("kept.m3u"));
        QFile old(path);
        // The text is 8 bytes long; a shorter write would spoil the comparison at the end.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old list") == 8);
        old.close();
        {
            // Lives only for the export; the old file is read back after this block has ended.
            const FailingWrites failing(failure, folder.path());
            if (!failing.isPossible())
                QSKIP("this process writes into read-only folders");
            m_actions->setSaveFileMaker(failing.maker());
            m_actions->exportPlaylist();
            QTRY_VERIFY(m_actions->fileDialog());
            // Sending the signal directly passes by the dialog's own handling, such as its
            // question about replacing kept.m3u. The message is checked without waiting, so the
            // export has to be over when the signal returns.
            Q_EMIT m_actions->fileDialog()->fileSelected(path);
        }
        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages().last().icon, MessageIcon::Warning);
        QCOMPARE(messages().last().text, QByteArray("Couldn't create file..."));
        QCOMPARE(readAll(path), QByteArray("old list"));
    }

    // The user browses for a file; the channels it brings become favourites,
    // and the report names what came in and what stayed out and why.
    void importAFileChosenWithBrowse()
    {
        QVERIFY(start());
        const QString path = m_files.filePath(QStringLiteral("hostile.m3u"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(hostilePlaylist()) > 0);
        file.close();
        ImportPlaylistDialog* dialog = openImportDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Import playlist"));
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("browseButton")), Qt::LeftButton);
        QTRY_VERIFY(m_actions->fileDialog());
        QCOMPARE(m_actions->fileDialog()->acceptMode(), QFileDialog::AcceptOpen);
        chooseFile(path);
        QCOMPARE(dialog->sourceField()->text(), path);
        QVERIFY(messages().isEmpty()); // nothing is read before Ok
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
        QTRY_VERIFY(!m_actions->importDialog());

        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages()[0].icon, MessageIcon::Information);
        // The four counts below add up to 3006: six different entries and 3000 repeats, each
        // counted once.
        QCOMPARE(messages()[0].title, QByteArray("Done!"));
        // The 50 MB line is broken; the name that is not UTF-8 is read as
        // Windows-1252; the file and the script are refused; Zeta's address
        // and the 3000 repeats are known.
        QCOMPARE(importReport(),
            (QStringList { QStringLiteral("Added to favorites: 2"),
                QStringLiteral("Already in the catalogue: 3001"), QStringLiteral("Refused addresses: 2"),
                QStringLiteral("Broken lines: 1") }));
        QVERIFY(m_fixture.core->isCatalogueChanged());
        showEntry(ChannelList::FavoritesEntry);
        // The byte FF is ÿ in Windows-1252, which becomes C3 BF in UTF-8. The favourites stand in
        // the order of the playlist.
        QCOMPARE(shownNames(), (QList<QByteArray> { "Fresh", "Broken \xc3\xbf name" }));
    }

    // A web address is downloaded on the program's event loop, under the
    // progress display; what does not arrive as a playlist adds nothing.
    void importFromAnAddress_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QList<QByteArray>>("favorites");
        QTest::newRow("a playlist") << TestHttpServer::ok("#EXTM3U\n#EXTINF:-1,Remote\nhttp://r.example/\n")
                                    << MessageIcon::Information
                                    << QByteArray("Added to favorites: 1\nAlready in the catalogue: 0\n"
                                                  "Refused addresses: 0\nBroken lines: 0")
                                    << QList<QByteArray> { "Remote" };
        // The body is a proper playlist on purpose: if the status were ignored, a favourite named
        // Error would show up.
        QTest::newRow("not found") << TestHttpServer::status(
            404, "#EXTM3U\n#EXTINF:-1,Error\nhttp://e.example/\n")
                                   << MessageIcon::Warning << QByteArray("Contact with server failed...")
                                   << QList<QByteArray> {};
        // Arrives with success, so only the content can give it away, and the message differs from
        // that of a failed download.
        QTest::newRow("a web page") << TestHttpServer::ok(
            "<!DOCTYPE html>\n<html><body>Moved</body></html>\n")
                                    << MessageIcon::Warning << QByteArray("This is not an M3U playlist.")
                                    << QList<QByteArray> {};
        QTest::newRow("broken off") << TestHttpServer::breakOff(
            "#EXTM3U\n#EXTINF:-1,Half\nhttp://h.example/\n", 20)
                                    << MessageIcon::Warning << QByteArray("Contact with server failed...")
                                    << QList<QByteArray> {};
    }
    void importFromAnAddress()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(MessageIcon, icon);
        QFETCH(QByteArray, message);
        QFETCH(QList<QByteArray>, favorites);
        QVERIFY(start());
        TestHttpServer server;
        QVERIFY(server.listen());
        server.enqueue(reply);
        bool finished = false;
        m_actions->importFrom(
            QStringLiteral("http://%1/lists/peru.m3u").arg(QString::fromLatin1(server.hostAndPort())),
            [&finished] { finished = true; });
        // The callback must not run inside importFrom(): at this point the event loop has not
        // turned yet, so no answer can have been received.
        QVERIFY(!finished); // the window lives on while the server answers
        QTRY_VERIFY(finished);
        // One request also means that a failed download is not tried again.
        QCOMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests()[0].target, QByteArray("/lists/peru.m3u"));
        QCOMPARE(server.requests()[0].header("User-Agent"), QByteArray("TELVORAN"));
        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages()[0].icon, icon);
        QCOMPARE(messages()[0].text, message);
        showEntry(ChannelList::FavoritesEntry);
        QCOMPARE(shownNames(), favorites);
        // Nothing of the download stays behind in the data folder.
        QVERIFY(!QFile::exists(m_fixture.core->dataFile("playlist.download")));
    }

    void importOfWhatIsNoPlaylist_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("missing file")
            << QStringLiteral("/nonexistent/list.m3u") << QByteArray("Couldn't read the playlist.");
        // %DIR% stands for the temporary folder, which the test fills in before the import.
        QTest::newRow("a folder") << QStringLiteral("%DIR%") << QByteArray("Couldn't read the playlist.");
        QTest::newRow("empty file") << QStringLiteral("%DIR%/empty.m3u")
                                    << QByteArray("This is not an M3U playlist.");
        // A file URL is taken as a local path: the complaint is about the content, so the file was
        // found and read.
        QTest::newRow("a channel file")
            << QStringLiteral("file://%DIR%/channels.txt") << QByteArray("This is not an M3U playlist.");
        QTest::newRow("another scheme")
            << QStringLiteral("ftp://lists.example/peru.m3u") << QByteArray("Couldn't read the playlist.");
    }
    void importOfWhatIsNoPlaylist()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, message);
        QVERIFY(start());
        for (const auto& [name, content] :
            { std::pair { "empty.m3u", QByteArray() }, std::pair { "channels.txt", channels() } }) {
            // The file object ends with each pass of the loop, which flushes and closes the file
            // before the import reads it.
            QFile file(m_files.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        bool finished = false;
        m_actions->importFrom(
            source.replace(QStringLiteral("%DIR%"), m_files.path()), [&finished] { finished = true; });
        // Unlike the download test, this one does not check that the callback is still to come, so
        // an import that fails at once passes too.
        QTRY_VERIFY(finished);
        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages()[0].icon, MessageIcon::Warning);
        QCOMPARE(messages()[0].text, message);
        QVERIFY(!m_fixture.core->isCatalogueChanged());
        QCOMPARE(m_fixture.core->favorites().size(), 0);
    }

    // Enter in the address field imports, also while a channel is
    // selected in the list (where Enter elsewhere plays it), and Escape
    // closes the dialog without importing.
    void keysOfTheImportDialog()
    {
        QVERIFY(start());
        auto* dispatcher = new CommandDispatcher(*m_fixture.core, *m_fixture.window, *m_fixture.icons);
        QStringList watched;
        connect(dispatcher, &CommandDispatcher::watchRowRequested, this,
            [&watched](qsizetype row) { watched << QString::number(row); });
        QTreeView* view = m_fixture.window->channelView();
        view->setCurrentIndex(view->model()->index(0, 0));
        // Makes sure that a channel really is selected for the dispatcher; otherwise the empty
        // list of watched rows at the end would prove nothing.
        QCOMPARE(dispatcher->selectedRow(), 0);

        ImportPlaylistDialog* dialog = openImportDialog();
        QVERIFY(dialog);
        QTest::keyClick(dialog->sourceField(), Qt::Key_Escape);
        QTRY_VERIFY(!m_actions->importDialog());
        QVERIFY(messages().isEmpty());

        dialog = openImportDialog();
        QVERIFY(dialog);
        // The field must have the focus by itself. Keys sent by the test go straight to the widget
        // and would arrive even without it, so this is checked separately.
        QTRY_VERIFY(dialog->sourceField()->hasFocus());
        QTest::keyClicks(dialog->sourceField(), QStringLiteral("/nonexistent/list.m3u"));
        QTest::keyClick(dialog->sourceField(), Qt::Key_Return);
        QTRY_VERIFY(!m_actions->importDialog());
        // The one message about the missing file proves that Enter started the import, and that
        // the earlier Escape did not.
        QCOMPARE(messages().size(), 1);
        QCOMPARE(messages()[0].text, QByteArray("Couldn't read the playlist."));
        QVERIFY(watched.isEmpty());
    }
};

// Supplies main() with an application object that can show widgets. The moc output is included
// below because the test class is declared in this source file and not in a header.
QTEST_MAIN(TestPlaylistActions)
#include "test_playlistactions.moc"
