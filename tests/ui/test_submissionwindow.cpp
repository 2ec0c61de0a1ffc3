// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/MessageBox.h"
#include "ui/SubmissionWindow.h"

#include "ArchiveFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestSubmissionWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<ArchiveFixture> m_fixture;
    // Filled by the first callback in open(), media type first and address second. init() empties
    // it, so a test can compare the whole list and thereby notice a surplus call too.
    QList<WatchCall> m_watched;
    // Links the form asked to have opened. They are only recorded, so no mail program starts
    // during a test.
    QList<QUrl> m_opened;
    // A QPointer turns null by itself when the form is deleted. The tests wait for that to see
    // that the form has closed, and cleanup() can delete through it whether or not the form is
    // still there.
    QPointer<SubmissionWindow> m_window;

    // Without a row the form is for a new channel; with one it is a correction of that channel,
    // taken from the client. Use it once per fixture, since m_window follows only the latest form.
    // The result is false if the window does not appear in time.
    bool open(std::optional<qsizetype> correctedRow = std::nullopt)
    {
        std::optional<ArchiveClient::CorrectionTarget> target;
        if (correctedRow)
            target = m_fixture->client->correctionTarget(*correctedRow);
        m_window = new SubmissionWindow(
            m_fixture->mainWindow.get(), *m_fixture->core, *m_fixture->client, target,
            [this](const QByteArray& type, const QByteArray& address) {
                m_watched.append({ type, address });
                // The answer is true for each address, so the tests here cover only that answer of
                // the callback.
                return true;
            },
            [this](const QUrl& url) { m_opened.append(url); });
        // QDialog::open() shows the form and returns at once, so the test can go on driving it.
        // exec() would block here until the form was closed.
        m_window->open();
        return QTest::qWaitForWindowExposed(m_window);
    }
    // Searches all descendants of the form. Both the object name and the type must fit, though a
    // base class will do: click() asks for QAbstractButton and so reaches push buttons and check
    // boxes alike. If nothing fits, it warns with the name and returns null.
    template <typename T> T* child(const char* name) const
    {
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        if (!widget)
            qWarning("no %s", name);
        return widget;
    }
    void click(const char* name) { QTest::mouseClick(child<QAbstractButton>(name), Qt::LeftButton); }
    void type(const char* field, const QString& text)
    {
        // The field is emptied first, so the text replaces the old content instead of joining it.
        // Key events then enter it as a user would, passing any validator, which setText() would
        // bypass.
        QLineEdit* edit = child<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    QString chosen(const char* list) const { return child<QComboBox>(list)->currentText(); }
    // Tests the stream and ticks the rules box, as the user must before sending.
    void testAndConfirm()
    {
        // The order matters: the rules box is disabled until a stream has been tested, and click()
        // on a disabled button does nothing. The stream field must therefore hold an address the
        // form accepts before this helper is called.
        click("testChannelButton");
        child<QCheckBox>("rulesCheckBox")->click();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        // The window's own boxes (the note after a submission) answer at once.
        MessageBox::setAutoAnswer(QMessageBox::Ok);
    }
    void init()
    {
        m_fixture = std::make_unique<ArchiveFixture>();
        QVERIFY(m_fixture->start("[AdultOptions]\r\nAdultEnabled=1\r\n"));
        m_watched.clear();
        m_opened.clear();
        MessageBox::clearLastShown();
    }
    void cleanup()
    {
        delete m_window;
        m_fixture.reset();
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("channel frame") << "channelFrame" << QRect(10, 5, 350, 225) << "Channel information";
        const char* labels[]
            = { "label60", "label61", "label62", "label63", "label64", "label35", "label65", "label37" };
        const char* labelTexts[] = { "Channel name:", "Description:", "Homepage:", "Stream URL:", "Country:",
            "Category:", "Media type:", "Bitrate:" };
        for (int i = 0; i < 8; ++i)
            QTest::newRow(labels[i]) << QString::fromLatin1(labels[i]) << QRect(25, 25 + 25 * i, 85, 20)
                                     << QString::fromLatin1(labelTexts[i]);
        QTest::newRow("name") << "nameField" << QRect(110, 25, 240, 20) << "";
        QTest::newRow("description") << "descriptionField" << QRect(110, 50, 240, 20) << "";
        QTest::newRow("homepage") << "homepageField" << QRect(110, 75, 240, 20) << "";
        QTest::newRow("stream URL") << "streamUrlField" << QRect(110, 100, 240, 20) << "";
        QTest::newRow("country") << "countryList" << QRect(110, 125, 135, 20) << "";
        QTest::newRow("category") << "categoryList" << QRect(110, 150, 135, 20) << "";
        QTest::newRow("media type") << "mediaTypeList" << QRect(110, 175, 135, 20) << "";
        QTest::newRow("bitrate") << "bitrateField" << QRect(110, 200, 45, 20) << "";
        QTest::newRow("request country")
            << "requestCountryButton" << QRect(250, 125, 100, 20) << "Request country";
        QTest::newRow("test channel") << "testChannelButton" << QRect(250, 200, 100, 20) << "Test channel";
        QTest::newRow("submit frame") << "submitFrame" << QRect(10, 235, 350, 75) << "Submit";
        QTest::newRow("rules") << "rulesCheckBox" << QRect(20, 250, 330, 30)
                               << "I have read the rules and can confirm that the channel is working!";
        QTest::newRow("submit") << "submitToDatabaseButton" << QRect(20, 280, 185, 20)
                                << "Submit to online database";
        QTest::newRow("cancel") << "cancelButton" << QRect(210, 280, 90, 20) << "Cancel";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QVERIFY(open());
        QCOMPARE(m_window->size(), QSize(369, 318));
        QCOMPARE(m_window->windowTitle(), QStringLiteral(" Submit channel"));
        QWidget* widget = m_window->findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QCOMPARE(label->text(), text);
            QVERIFY2(label->sizeHint().width() <= label->width(), "the label is cut off");
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            QCOMPARE(button->text(), text);
        else if (auto* frame = qobject_cast<QGroupBox*>(widget))
            QCOMPARE(frame->title(), text);
        QVERIFY(!widget->accessibleName().isEmpty());
    }

    void correctionTitleAndModality()
    {
        QVERIFY(open(m_fixture->rowOf("Alpha")));
        QCOMPARE(m_window->windowTitle(), QStringLiteral(" Submit update"));
        QVERIFY(m_window->isModal() || m_window->windowModality() == Qt::WindowModal);
        QVERIFY(!(m_window->windowFlags() & Qt::WindowCloseButtonHint));
    }

    void listEntries()
    {
        QVERIFY(open());
        QComboBox* media = child<QComboBox>("mediaTypeList");
        QCOMPARE(media->count(), 2);
        QCOMPARE(media->itemText(0), QStringLiteral("Media Player"));
        QCOMPARE(media->itemText(1), QStringLiteral("Real Player"));
        QCOMPARE(media->currentIndex(), 0);
        QComboBox* countries = child<QComboBox>("countryList");
        // The archive's 144 names, the adult country, and the catalogue's
        // Atlantis in its sorted place; its "peru" is the archive's "Peru".
        QCOMPARE(countries->count(), 147);
        QCOMPARE(countries->itemText(0), QStringLiteral("Unknown"));
        QCOMPARE(countries->itemText(1), QStringLiteral("18+ Adult (Porno)"));
        QCOMPARE(countries->itemText(2), QStringLiteral("Afghanistan"));
        QCOMPARE(countries->itemText(9), QStringLiteral("Atlantis"));
        QCOMPARE(countries->itemText(10), QStringLiteral("Australia"));
        QCOMPARE(countries->itemText(146), QStringLiteral("Zimbabwe"));
        QCOMPARE(
            countries->findText(QStringLiteral("peru"), Qt::MatchFixedString | Qt::MatchCaseSensitive), -1);
        QComboBox* categories = child<QComboBox>("categoryList");
        QCOMPARE(categories->count(), 19);
        QCOMPARE(categories->itemText(1), QStringLiteral("Porno"));
    }

    void choicesAtOpening_data()
    {
        QTest::addColumn<QByteArray>("shownCountry"); // the country chosen in the main window; "-" for none
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("category");
        QTest::newRow("all countries") << QByteArrayLiteral("All countries") << "Unknown"
                                       << "Unknown";
        QTest::newRow("Peru") << QByteArrayLiteral("Peru") << "Peru"
                              << "Unknown";
        QTest::newRow("letter case ignored") << QByteArrayLiteral("peru") << "Peru"
                                             << "Unknown";
        // The adult country is the one choice in this table that also presets the category.
        QTest::newRow("adult country") << QByteArrayLiteral("18+ Adult (Porno)") << "18+ Adult (Porno)"
                                       << "Porno";
        QTest::newRow("country only the catalogue knows") << QByteArrayLiteral("Atlantis") << "Atlantis"
                                                          << "Unknown";
        QTest::newRow("empty country name") << QByteArrayLiteral("-") << ""
                                            << "Unknown";
    }
    void choicesAtOpening()
    {
        QFETCH(QByteArray, shownCountry);
        QFETCH(QString, country);
        QFETCH(QString, category);
        ChannelList& list = m_fixture->core->channelList();
        // For "-" the index lies past the end of the selector: with 10 entries it would be 15. The
        // other names are looked up byte for byte, so "Peru" and "peru" are different entries
        // there, although the form shows both as "Peru".
        const int entry = shownCountry == "-" ? int(list.selectorEntries().size()) + 5
                                              : int(list.selectorEntries().indexOf(shownCountry));
        // indexOf() gives -1 for a name the selector lacks. Stopping here keeps a mistyped row
        // from being tested as some other choice. The entry must be chosen before open(), because
        // the form takes its starting country when it is opened.
        QVERIFY(entry >= 0);
        list.chooseEntry(entry);
        QVERIFY(open());
        QCOMPARE(chosen("countryList"), country);
        QCOMPARE(chosen("categoryList"), category);
    }

    void correctionStartsWithTheChannel_data()
    {
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("mediaType");
        QTest::addColumn<QString>("bitrate");
        QTest::newRow("winamp channel") << QByteArrayLiteral("Beta") << "Peru"
                                        << "Music"
                                        << "Media Player"
                                        << "100";
        QTest::newRow("country only the catalogue knows, empty category")
            << QByteArrayLiteral("Odd one") << "Atlantis"
            << ""
            << "Real Player"
            << "64";
        QTest::newRow("country in other letter case") << QByteArrayLiteral("Small") << "Peru"
                                                      << "News"
                                                      << "Media Player"
                                                      << "64";
    }
    void correctionStartsWithTheChannel()
    {
        QFETCH(QByteArray, channel);
        QFETCH(QString, country);
        QFETCH(QString, category);
        QFETCH(QString, mediaType);
        QFETCH(QString, bitrate);
        QVERIFY(open(m_fixture->rowOf(channel)));
        QCOMPARE(child<QLineEdit>("nameField")->text(), QString::fromLatin1(channel));
        QCOMPARE(chosen("countryList"), country);
        QCOMPARE(chosen("categoryList"), category);
        QCOMPARE(chosen("mediaTypeList"), mediaType);
        QCOMPARE(child<QLineEdit>("bitrateField")->text(), bitrate);
    }

    void sendingNeedsATestAndTheRules()
    {
        QVERIFY(open());
        QCheckBox* rules = child<QCheckBox>("rulesCheckBox");
        QPushButton* submit = child<QPushButton>("submitToDatabaseButton");
        QVERIFY(!rules->isEnabled());
        QVERIFY(!submit->isEnabled());

        // One slash is missing after the scheme, which is enough for the form to refuse the
        // address. The answer to the warning is set before the click, as nobody is there to close
        // the box.
        type("streamUrlField", QStringLiteral("mms:/x"));
        MessageBox::setNextAnswer(QMessageBox::Ok);
        click("testChannelButton");
        QVERIFY(MessageBox::lastShown());
        QCOMPARE(MessageBox::lastShown()->icon, MessageIcon::Warning);
        QCOMPARE(MessageBox::lastShown()->title, QStringLiteral("Warning!"));
        QCOMPARE(MessageBox::lastShown()->text, QStringLiteral("Error, invalid stream url."));
        QVERIFY(m_watched.isEmpty());
        QVERIFY(!rules->isEnabled());

        // Tried exactly as typed, spaces and all.
        type("streamUrlField", QStringLiteral(" mms://x "));
        child<QComboBox>("mediaTypeList")->setCurrentIndex(1);
        click("testChannelButton");
        // Index 1 of the media list arrives as "rp". The test enables the rules box but not yet
        // the submit button, which also needs the tick.
        QCOMPARE(m_watched, (QList<WatchCall> { { "rp", " mms://x " } }));
        QVERIFY(rules->isEnabled());
        QVERIFY(!submit->isEnabled());

        rules->click();
        QVERIFY(submit->isEnabled());
        // The sentence goes on over a second line, which takes clicks too.
        QTest::mouseClick(rules, Qt::LeftButton, {}, QPoint(rules->width() - 10, rules->height() - 4));
        QVERIFY(!submit->isEnabled());

        // The box stays usable even after the stream field became invalid again.
        type("streamUrlField", QStringLiteral("nothing"));
        QVERIFY(rules->isEnabled());
    }

    void invalidFormStaysOpen()
    {
        QVERIFY(open());
        // A name made of spaces alone counts as missing, whereas spaces around a real name are
        // accepted and kept, as the " Spaced " row further down shows.
        type("nameField", QStringLiteral("   "));
        type("streamUrlField", QStringLiteral("mms://x"));
        testAndConfirm();
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());
        QCOMPARE(m_fixture->prompt.messages.size(), 1);
        QCOMPARE(
            m_fixture->prompt.messages[0].text, QByteArrayLiteral("The entered information is NOT valid."));
        // The pointer is tested first because it would be null if the form had closed. The form
        // has to keep its input for another try, and nothing may have reached the server.
        QVERIFY(m_window && m_window->isVisible());
        QCOMPARE(child<QLineEdit>("streamUrlField")->text(), QStringLiteral("mms://x"));
        QCOMPARE(m_fixture->server.requests().size(), 0);
    }

    void submitNewChannel()
    {
        QVERIFY(open());
        QSignalSpy accepted(m_window, &QDialog::accepted);
        type("nameField", QStringLiteral("New TV"));
        type("descriptionField", QStringLiteral("news|all day"));
        type("streamUrlField", QStringLiteral("mms://x/a b"));
        type("bitrateField", QStringLiteral("300k"));
        child<QComboBox>("countryList")->setCurrentText(QStringLiteral("Peru"));
        m_fixture->server.enqueue(TestHttpServer::ok("Thank you"));
        testAndConfirm();
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());

        QCOMPARE(m_fixture->server.lastRequest().target, QByteArrayLiteral("/scripts/tv/submit.php"));
        QCOMPARE(m_fixture->server.lastRequest().body,
            QByteArrayLiteral(
                "name=New%20TV&stream=mms%3A%2F%2Fx%2Fa%20b&bitrate=300&type=mp&homepage=&country=Peru"
                "&genre=Unknown&comment=newsall%20day"));
        QCOMPARE(m_fixture->prompt.messages.last().text, QByteArrayLiteral("Thank you"));
        // Then the word that the channel waits for a moderator.
        QVERIFY(MessageBox::lastShown());
        QCOMPARE(MessageBox::lastShown()->icon, MessageIcon::Information);
        QCOMPARE(MessageBox::lastShown()->text,
            QStringLiteral("The channel shows in the channel list once a moderator has approved it."));
        QCOMPARE(accepted.size(), 1);
        QTRY_VERIFY(!m_window);
        const ChannelList& list = m_fixture->core->channelList();
        QCOMPARE(list.catalogue().text(list.catalogueIndex(list.rowCount() - 1), ChannelCatalogue::Name),
            "New TV");
    }

    // The form stays on screen, greyed so that it cannot be sent twice, until
    // the server's answer is in; only then does the channel join the list.
    void formWaitsForTheAnswer()
    {
        QVERIFY(open());
        type("nameField", QStringLiteral("Slow TV"));
        type("streamUrlField", QStringLiteral("mms://slow"));
        m_fixture->server.enqueue(TestHttpServer::slow("Thank you", 1, 50));
        testAndConfirm();
        const ChannelList& list = m_fixture->core->channelList();
        const qsizetype rows = list.rowCount();
        click("submitToDatabaseButton");
        // From here until waitForRequests() the request has arrived but the answer is still
        // outstanding. The greyed form and the unchanged row count can be observed only in this
        // gap.
        QTRY_COMPARE(m_fixture->server.requests().size(), 1);
        QVERIFY(m_window && m_window->isVisible());
        QVERIFY(!m_window->isEnabled());
        QCOMPARE(list.rowCount(), rows);
        QVERIFY(m_fixture->waitForRequests());
        QTRY_VERIFY(!m_window);
        QCOMPARE(m_fixture->prompt.lastText(), QByteArrayLiteral("Thank you"));
        QCOMPARE(list.rowCount(), rows + 1);
    }

    void unchangedCorrectionSendsNothingAndCloses()
    {
        QVERIFY(open(m_fixture->rowOf("Alpha")));
        testAndConfirm();
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());
        QTRY_VERIFY(!m_window);
        QCOMPARE(m_fixture->server.requests().size(), 0);
        QVERIFY(m_fixture->prompt.messages.isEmpty());
        // Submitting marks the catalogue as changed even though no field differed and nothing was
        // sent. Cancelling does not, as cancelChangesNothing() checks.
        QVERIFY(m_fixture->core->isCatalogueChanged());
    }

    void changedCorrectionIsSent()
    {
        QVERIFY(open(m_fixture->rowOf("Odd one")));
        type("homepageField", QStringLiteral("http://odd.example"));
        testAndConfirm();
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());
        // Corrections go to a different script from new channels, and their body ends with the
        // channel's id.
        QCOMPARE(m_fixture->server.lastRequest().target, QByteArrayLiteral("/scripts/tv/update.php"));
        QCOMPARE(m_fixture->server.lastRequest().body,
            QByteArrayLiteral("name=Odd%20one&stream=rtsp%3A%2F%2Fodd&bitrate=64&type=rp&homepage=http%3A%2F%"
                              "2Fodd%2Eexample"
                              "&country=Atlantis&genre=&comment=&id=57"));
    }

    // A correction sends and stores what the user changed and nothing else,
    // also where the form cannot show a value as the catalogue holds it.
    void correctionKeepsWhatTheUserLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("channel");
        QTest::addColumn<QByteArray>("field"); // the one field the user types into; empty for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body"); // what is sent; empty when nothing is
        QTest::addColumn<QByteArray>("storedLine"); // the channel's line in the channel file afterwards
        const QByteArray guatemala
            = "5062|Amigos TV Chiquimula|https://antmedia.cablevisionrobles.com:5443/LiveApp/"
              "streams/CqwAgRagMvBNYN8c1731608980342.m3u8|0|mp|https://amigostv.com.gt/"
              "|Guatemala|Religious|480p, Spanish|0|0|0|0|0|0|0";
        QTest::newRow("real country outside the archive's names, unchanged")
            << QByteArrayLiteral("Amigos TV Chiquimula") << QByteArray() << QString() << QByteArray()
            << guatemala;
        QTest::newRow("real country outside the archive's names, new homepage")
            << QByteArrayLiteral("Amigos TV Chiquimula") << QByteArrayLiteral("homepageField")
            << "https://amigos.example/"
            << QByteArrayLiteral(
                   "name=Amigos%20TV%20Chiquimula&stream=https%3A%2F%2Fantmedia%2Ecablevisionrobles%2E"
                   "com%3A5443%2FLiveApp%2Fstreams%2FCqwAgRagMvBNYN8c1731608980342%2Em3u8&bitrate=0"
                   "&type=mp&homepage=https%3A%2F%2Famigos%2Eexample%2F&country=Guatemala"
                   "&genre=Religious&comment=480p%2C%20Spanish&id=5062")
            << QByteArray(guatemala).replace("https://amigostv.com.gt/", "https://amigos.example/");
        QTest::newRow("Winamp channel, new comment")
            << QByteArrayLiteral("Beta") << QByteArrayLiteral("descriptionField") << "new"
            << QByteArrayLiteral("name=Beta&stream=mms%3A%2F%2Fb&bitrate=100&type=wa&homepage=&country=Peru"
                                 "&genre=Music&comment=new&id=124")
            << QByteArrayLiteral("124|Beta|mms://b|100|wa||Peru|Music|new|-4|0|1|0|0|0|0");
        QTest::newRow("country in other letter case, unchanged")
            << QByteArrayLiteral("Small") << QByteArray() << QString() << QByteArray()
            << QByteArrayLiteral("59|Small|mms://s|64|mp||peru|News||0|0|0|0|0|0|0");
        QTest::newRow("spaces around the name, new bitrate")
            << QByteArrayLiteral(" Spaced ") << QByteArrayLiteral("bitrateField") << "128"
            << QByteArrayLiteral(
                   "name=%20Spaced%20&stream=mms%3A%2F%2Fsp&bitrate=128&type=mp&homepage=&country=Peru"
                   "&genre=News&comment=&id=60")
            << QByteArrayLiteral("60| Spaced |mms://sp|128|mp||Peru|News||0|0|0|0|0|0|0");
        QTest::newRow("name typed back as it was")
            << QByteArrayLiteral("Alpha") << QByteArrayLiteral("nameField") << "Alpha" << QByteArray()
            << QByteArrayLiteral("123|Alpha|mms://a|300|mp|http://a|Peru|News|ca|2|7|0|0|0|0|0");
    }
    void correctionKeepsWhatTheUserLeftAlone()
    {
        QFETCH(QByteArray, channel);
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, storedLine);
        cleanup();
        m_fixture = std::make_unique<ArchiveFixture>();
        QVERIFY(m_fixture->start("[AdultOptions]\r\nAdultEnabled=1\r\n", {},
            ArchiveFixture::channels()
                + "5062|Amigos TV Chiquimula|https://antmedia.cablevisionrobles.com:5443/LiveApp/streams/"
                  "CqwAgRagMvBNYN8c1731608980342.m3u8|0|mp|https://amigostv.com.gt/|Guatemala|Religious"
                  "|480p, Spanish|0|0|0|0|0|0|0\n"
                  "60| Spaced |mms://sp|0|mp||Peru|News||0|0|0|0|0|0|0\n"));
        ChannelList& list = m_fixture->core->channelList();
        QVERIFY(open(m_fixture->rowOf(channel)));
        if (!field.isEmpty())
            type(field.constData(), typed);
        m_fixture->server.enqueue(TestHttpServer::ok("Thanks"));
        testAndConfirm();
        click("submitToDatabaseButton");
        QTRY_VERIFY(!m_window);
        if (body.isEmpty()) {
            QCOMPARE(m_fixture->server.requests().size(), 0);
        } else {
            QCOMPARE(m_fixture->server.requests().size(), 1);
            QCOMPARE(m_fixture->server.lastRequest().target, QByteArrayLiteral("/scripts/tv/update.php"));
            QCOMPARE(m_fixture->server.lastRequest().body, body);
        }
        const QList<QByteArray> lines = m_fixture->core->catalogue().serialize().split('\n');
        QVERIFY2(lines.contains(storedLine), m_fixture->core->catalogue().serialize().constData());
        // The channel still lists under its own country.
        const QByteArray country = storedLine.split('|')[6];
        const qsizetype entry = list.selectorEntries().indexOf(country);
        QVERIFY(entry >= 0);
        list.chooseEntry(int(entry));
        QVERIFY(m_fixture->rowOf(channel) >= 0);
    }

    void newChannelForACountryOnlyTheCatalogueKnows()
    {
        cleanup();
        m_fixture = std::make_unique<ArchiveFixture>();
        QVERIFY(m_fixture->start({}, {},
            "5063|Aurora Media Films|https://cdn.streamhispanatv.net:3417/live/auroramflive.m3u8|0|mp"
            "|https://www.playgt.net/auroramediafilms|Guatemala|Movies|720p, Spanish|0|0|0|0|0|0|0\n"));
        QVERIFY(open());
        QComboBox* countries = child<QComboBox>("countryList");
        const int guatemala = countries->findText(QStringLiteral("Guatemala"));
        // The country that only the catalogue knows must be sorted in among the archive's names,
        // not appended, so its two neighbours are checked.
        QCOMPARE(countries->itemText(guatemala - 1), QStringLiteral("Guadaloupe"));
        QCOMPARE(countries->itemText(guatemala + 1), QStringLiteral("Haiti"));
        type("nameField", QStringLiteral("Canal 3"));
        type("streamUrlField", QStringLiteral("http://canal3.example/live"));
        countries->setCurrentIndex(guatemala);
        m_fixture->server.enqueue(TestHttpServer::ok("Thanks"));
        testAndConfirm();
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());
        // The ampersands on both sides make sure that the complete value is matched and not merely
        // the start of a longer one.
        QVERIFY(m_fixture->server.lastRequest().body.contains("&country=Guatemala&"));
    }

    void cancelChangesNothing()
    {
        QVERIFY(open(m_fixture->rowOf("Alpha")));
        // Taken before typing, so the comparison after Cancel would reveal any edit that had
        // reached the catalogue early.
        const QByteArray before = m_fixture->core->catalogue().serialize();
        type("nameField", QStringLiteral("Changed"));
        click("cancelButton");
        QTRY_VERIFY(!m_window);
        QCOMPARE(m_fixture->server.requests().size(), 0);
        QCOMPARE(m_fixture->core->catalogue().serialize(), before);
        QVERIFY(!m_fixture->core->isCatalogueChanged());
    }

    void requestCountry_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("info");
        QTest::newRow("yes")
            << true
            << "Your mail program will now open, give me all information I need and I will add the "
               "channel and country.";
        QTest::newRow("no") << false << "You can only request a country if you want to add a channel to it.";
    }
    void requestCountry()
    {
        QFETCH(bool, yes);
        QFETCH(QString, info);
        QVERIFY(open());
        // Two boxes follow each other, so two answers are queued in that order: Yes or No for the
        // question, then Ok for the information. lastShown() therefore describes the second box.
        MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        MessageBox::setNextAnswer(QMessageBox::Ok);
        click("requestCountryButton");
        QCOMPARE(MessageBox::lastShown()->icon, MessageIcon::Information);
        QCOMPARE(MessageBox::lastShown()->title, QStringLiteral("Info!"));
        QCOMPARE(MessageBox::lastShown()->text, info);
        if (yes) {
            QCOMPARE(m_opened.size(), 1);
            QCOMPARE(m_opened[0].scheme(), QStringLiteral("mailto"));
            QCOMPARE(m_opened[0].path(), QStringLiteral("support@tv.example"));
            // The query is compared in decoded form, where an encoded space is a plain space
            // again.
            QCOMPARE(m_opened[0].query(QUrl::FullyDecoded), QStringLiteral("subject=Country request"));
        } else {
            QVERIFY(m_opened.isEmpty());
        }
        QVERIFY(m_window->isVisible());
    }

    // A stream the catalogue has already: the warning, and the form stays
    // open with everything typed, ready to be changed.
    void refusedSubmissionKeepsTheForm()
    {
        QVERIFY(open());
        type("nameField", QStringLiteral("Beta again"));
        type("descriptionField", QStringLiteral("typed with care"));
        type("streamUrlField", QStringLiteral("mms://b")); // Beta's
        testAndConfirm();
        const qsizetype channels = m_fixture->core->catalogue().size();
        click("submitToDatabaseButton");
        QCOMPARE(m_fixture->prompt.messages.last().text,
            QByteArrayLiteral(
                "A channel with the exact same stream URL exist, we don't want duplicates submitted!"));
        QVERIFY(m_window && m_window->isVisible());
        QVERIFY(m_window->isEnabled());
        QCOMPARE(child<QLineEdit>("nameField")->text(), QStringLiteral("Beta again"));
        QCOMPARE(child<QLineEdit>("descriptionField")->text(), QStringLiteral("typed with care"));
        QCOMPARE(m_fixture->core->catalogue().size(), channels);
        QVERIFY(m_fixture->server.requests().isEmpty());

        // Another stream goes out from the same form.
        type("streamUrlField", QStringLiteral("mms://b-hd"));
        m_fixture->server.enqueue(TestHttpServer::ok("Thank you"));
        click("submitToDatabaseButton");
        QVERIFY(m_fixture->waitForRequests());
        QTRY_VERIFY(!m_window);
        QCOMPARE(m_fixture->core->catalogue().size(), channels + 1);
    }

    void enterInAFieldPressesNoButton()
    {
        QVERIFY(open());
        type("streamUrlField", QStringLiteral("mms://x"));
        // In a QDialog, Return normally presses a default button, and push buttons there qualify
        // by themselves. An empty record rules out the stream test, no message rules out the
        // country request, and a visible form rules out Cancel.
        QTest::keyClick(child<QLineEdit>("streamUrlField"), Qt::Key_Return);
        QVERIFY(m_watched.isEmpty());
        QVERIFY(MessageBox::lastShown() == std::nullopt);
        QVERIFY(m_window->isVisible());
    }
};

// Provides main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSubmissionWindow)
#include "test_submissionwindow.moc"
