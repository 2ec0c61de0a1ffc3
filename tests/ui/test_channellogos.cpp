// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/ChannelLogos.h"
#include "ui/ChannelTableModel.h"
#include "ui/DisplayText.h"

#include "MainWindowFixture.h"
#include "ProgramCore.h"
#include "TestHttpServer.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

Q_DECLARE_METATYPE(TestHttpServer::Reply)

namespace {
constexpr int ShortTimeout = 300; // stands in for the ten seconds of a stalled logo

QByteArray pngOf(const QSize& size, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

quint32 crc32Of(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray out(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        out[i] = char(value >> (24 - 8 * i));
    return out;
}

QByteArray chunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

// A PNG whose header claims 40,000 x 40,000 pixels, a few hundred bytes on
// the wire and gigabytes once decoded.
QByteArray decompressionBomb()
{
    const QByteArray header = bigEndian(40000) + bigEndian(40000) + QByteArray("\x08\x02\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header)
        + chunk("IDAT", qCompress(QByteArray(4096, '\0')).mid(4)) + chunk("IEND", {});
}
}

// The logos of the list, from a local server that is quick, slow, stalls or
// sends what no logo is: each one arrives or is left out, and nothing of it
// is held beyond its limits.
class TestChannelLogos : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::unique_ptr<QTemporaryDir> m_cache;
    MainWindowFixture m_fixture;

    std::unique_ptr<ChannelLogos> makeLogos()
    {
        auto logos = std::make_unique<ChannelLogos>(*m_network, m_cache->filePath(QStringLiteral("logos")));
        ChannelLogos::Limits limits;
        limits.transferTimeout = ShortTimeout;
        limits.deadline = 5000;
        limits.maxBytes = 256 * 1024;
        logos->setLimits(limits);
        return logos;
    }
    QByteArray url(const QByteArray& path) const { return "http://" + m_server->hostAndPort() + path; }

    // Asks until the logo is at hand or given up on.
    static QPixmap waitForLogo(ChannelLogos& logos, const QByteArray& address, QSize size = { 32, 16 })
    {
        QPixmap picture = logos.logo(address, size);
        // The callers judge the picture, a null one included.
        (void)QTest::qWaitFor(
            [&] {
                if (picture.isNull() && !logos.hasFailed(address))
                    picture = logos.logo(address, size);
                return !picture.isNull() || logos.hasFailed(address);
            },
            10000);
        return picture;
    }

private Q_SLOTS:
    void init()
    {
        m_server = std::make_unique<TestHttpServer>();
        QVERIFY(m_server->listen());
        m_network = std::make_unique<QNetworkAccessManager>();
        m_cache = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        m_fixture.reset();
        m_network.reset();
        m_server.reset();
    }

    void logosFromAServer_data()
    {
        QTest::addColumn<TestHttpServer::Reply>("reply");
        QTest::addColumn<QSize>("size"); // the logo as drawn, or empty: none
        const QByteArray wide = pngOf({ 160, 90 });
        QTest::newRow("a logo") << TestHttpServer::ok(wide) << QSize(28, 16);
        QTest::newRow("a slow server") << TestHttpServer::slow(wide, 64, 5) << QSize(28, 16);
        QTest::newRow("a small logo stays small") << TestHttpServer::ok(pngOf({ 10, 10 })) << QSize(10, 10);
        QTest::newRow("a server that stalls") << TestHttpServer::stallInBody(wide, 20) << QSize();
        QTest::newRow("a server that breaks off") << TestHttpServer::breakOff(wide, 50) << QSize();
        QTest::newRow("an endless answer")
            << TestHttpServer::unannounced(TestHttpServer::ok(wide + QByteArray(4 * 1024 * 1024, 'x')))
            << QSize();
        QTest::newRow("too long an answer") << TestHttpServer::ok(QByteArray(300 * 1024, 'x')) << QSize();
        QTest::newRow("40,000 x 40,000 pixels") << TestHttpServer::ok(decompressionBomb()) << QSize();
        QTest::newRow("no picture") << TestHttpServer::ok("<html><body>Not found</body></html>") << QSize();
        QTest::newRow("not found") << TestHttpServer::status(404, wide) << QSize();
        QTest::newRow("a redirect to a local file") << TestHttpServer::raw(
            "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n")
                                                    << QSize();
    }
    void logosFromAServer()
    {
        QFETCH(TestHttpServer::Reply, reply);
        QFETCH(QSize, size);
        std::unique_ptr<ChannelLogos> logos = makeLogos();
        m_server->enqueueFor("/logo.png", reply);
        QElapsedTimer clock;
        clock.start();
        const QPixmap picture = waitForLogo(*logos, url("/logo.png"));
        QCOMPARE(picture.isNull(), size.isEmpty());
        if (!size.isEmpty())
            QCOMPARE(picture.size(), size);
        QCOMPARE(logos->hasFailed(url("/logo.png")), size.isEmpty());
        QVERIFY2(clock.elapsed() < 5000, "a logo never takes the deadline's time");
        // A logo that failed is not asked for again in this run; one that
        // came is kept on disk, and only then.
        QVERIFY(logos->logo(url("/logo.png"), { 32, 16 }).isNull() == size.isEmpty());
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(QFile::exists(logos->cacheFileOf(url("/logo.png"))), !size.isEmpty());
    }

    void onlyWebAddressesAreAsked_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("a script") << QByteArray("javascript:alert(1)");
        QTest::newRow("a local file") << QByteArray("file:///etc/passwd");
        QTest::newRow("data") << QByteArray("data:image/png;base64,iVBORw0KGgo=");
        QTest::newRow("ftp") << QByteArray("ftp://logos.example/a.png");
    }
    void onlyWebAddressesAreAsked()
    {
        QFETCH(QByteArray, address);
        std::unique_ptr<ChannelLogos> logos = makeLogos();
        QVERIFY(logos->logo(address, { 32, 16 }).isNull());
        QVERIFY(logos->hasFailed(address));
        QTest::qWait(50); // nothing may go out meanwhile
        QVERIFY(m_server->requests().isEmpty());
    }

    // The next run takes a logo from the disk, asking nobody; the disk
    // holds no more than its bound.
    void logosOutliveTheRunWithinTheirBound()
    {
        {
            std::unique_ptr<ChannelLogos> logos = makeLogos();
            m_server->enqueueFor("/kept.png", TestHttpServer::ok(pngOf({ 64, 32 }, Qt::blue)));
            QCOMPARE(waitForLogo(*logos, url("/kept.png")).size(), QSize(32, 16));
        }
        m_server->clearRequests();
        {
            std::unique_ptr<ChannelLogos> logos = makeLogos();
            const QPixmap picture = waitForLogo(*logos, url("/kept.png"), { 64, 32 });
            QCOMPARE(picture.size(), QSize(64, 32));
            QCOMPARE(picture.toImage().pixelColor(10, 10), QColor(Qt::blue));
            QVERIFY(m_server->requests().isEmpty());
        }

        std::unique_ptr<ChannelLogos> logos = makeLogos();
        ChannelLogos::Limits limits = logos->limits();
        const QByteArray big = pngOf({ 400, 300 }) + QByteArray(); // a few kilobytes each
        limits.diskBytes = big.size() * 5 / 2;
        logos->setLimits(limits);
        for (int i = 0; i < 12; ++i) {
            const QByteArray path = "/many/" + QByteArray::number(i) + ".png";
            m_server->enqueueFor(path, TestHttpServer::ok(pngOf({ 400, 300 }, QColor(i * 20, 0, 0))));
            QVERIFY(!waitForLogo(*logos, url(path)).isNull());
        }
        // A new run trims what the last one left, once its event loop turns.
        logos = makeLogos();
        logos->setLimits(limits);
        const auto cacheBytes = [this] {
            qint64 total = 0;
            for (const QFileInfo& file :
                QDir(m_cache->filePath(QStringLiteral("logos"))).entryInfoList(QDir::Files))
                total += file.size();
            return total;
        };
        QTRY_VERIFY2(cacheBytes() <= limits.diskBytes, qPrintable(QString::number(cacheBytes())));
    }

    // Wishes beyond a few wait; a row scrolled past long ago is wished for
    // no longer, and the newest wish goes first.
    void aFewAtATimeTheNewestFirst()
    {
        std::unique_ptr<ChannelLogos> logos = makeLogos();
        ChannelLogos::Limits limits = logos->limits();
        limits.atOnce = 2;
        limits.waiting = 3;
        logos->setLimits(limits);
        for (int i = 0; i < 8; ++i)
            m_server->enqueueFor(
                "/" + QByteArray::number(i) + ".png", TestHttpServer::slow(pngOf({ 20, 10 }), 40, 20));
        for (int i = 0; i < 8; ++i)
            logos->logo(url("/" + QByteArray::number(i) + ".png"), { 32, 16 });
        QTRY_VERIFY(!logos->logo(url("/0.png"), { 32, 16 }).isNull());
        QTRY_VERIFY(!logos->logo(url("/7.png"), { 32, 16 }).isNull());
        QTRY_VERIFY(!logos->logo(url("/5.png"), { 32, 16 }).isNull());
        QList<QByteArray> asked;
        for (const TestHttpServer::Request& request : m_server->requests())
            asked << request.target;
        // 0 and 1 at once, then 7, 6 and 5 of the last three wishes; 0
        // asked again above was already at hand.
        QCOMPARE(asked.mid(0, 2), (QList<QByteArray> { "/0.png", "/1.png" }));
        QCOMPARE(asked.mid(2, 3), (QList<QByteArray> { "/7.png", "/6.png", "/5.png" }));
        QVERIFY(!asked.contains("/2.png"));
    }

    // In the list, logos are asked for the rows on screen only, arrive as
    // they come, and a row without one looks as it always did.
    void listAsksForTheRowsInView()
    {
        QByteArray channels;
        QByteArray details = "id\tlogo\n";
        for (int i = 1; i <= 2000; ++i) {
            const QByteArray id = QByteArray::number(i);
            channels += id + "|Channel " + id.rightJustified(4, '0') + "|http://s/" + id
                + "|0|mp||Peru|News||0|0|0|0|0|0|0\n";
            if (i != 2)
                details += id + '\t' + url("/logo/" + id + ".png") + '\n';
            m_server->enqueueFor(
                "/logo/" + id + ".png", TestHttpServer::ok(pngOf({ 48, 16 }, QColor(0, 0, i % 256))));
        }
        QVERIFY(m_fixture.start({}, channels));
        QVERIFY(
            m_fixture.core->details().read(details, ChannelDetailsStore::Source::Archive).channels == 1999);
        std::unique_ptr<ChannelLogos> logos = makeLogos();
        m_fixture.window->setLogos(logos.get());
        QTreeView* view = m_fixture.window->channelView();
        const QAbstractItemModel* model = view->model();
        QTRY_VERIFY(!model->index(0, ChannelList::LogoColumn).data(Qt::DecorationRole).isNull());
        const QPixmap first
            = model->index(0, ChannelList::LogoColumn).data(Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(first.size(), QSize(32, 10));
        QVERIFY(model->index(1, ChannelList::LogoColumn).data(Qt::DecorationRole).isNull());
        const qsizetype onScreen = m_server->requests().size();
        QVERIFY2(onScreen > 3 && onScreen < 100, qPrintable(QString::number(onScreen)));
        // The logo goes beside the name, after the country and the health.
        QCOMPARE(view->header()->visualIndex(ChannelList::LogoColumn), 3);

        view->scrollToBottom();
        QTRY_VERIFY(!model->index(1999, ChannelList::LogoColumn).data(Qt::DecorationRole).isNull());
        QVERIFY(m_server->requests().size() < 200);
        QVERIFY(!m_server->hasRequest("/logo/1000.png"));
        QCOMPARE(view->visualRect(model->index(1999, ChannelList::NameColumn)).height(),
            view->visualRect(model->index(1999, ChannelList::LogoColumn)).height());
    }

    // A row's tool tip says what the details know; the rows of a channel
    // with several streams say how many, and in the German interface too.
    void rowsTellTheirDetails_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("streams");
        QTest::newRow("English")
            << QByteArray()
            << QStringLiteral("Zeta\nLanguages: Spanish, Quechua\nQuality: 720p\nGeo-blocked\n3 streams")
            << QStringLiteral("\u00D73");
        QTest::newRow("German")
            << QByteArray("[Settings]\r\nLanguage = Deutsch\r\n")
            << QStringLiteral("Zeta\nSprachen: Spanish, Quechua\nQualit\u00E4t: 720p\nGeo-blocked\n3 Streams")
            << QStringLiteral("\u00D73");
    }
    void rowsTellTheirDetails()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, tip);
        QFETCH(QString, streams);
        QVERIFY(m_fixture.start(config));
        QCOMPARE(
            m_fixture.core->details()
                .read("id\ttvg_id\tlanguages\tquality\tlabels\n1\tZeta.pe@SD\tspa;que\t720p\tGeo-blocked\n"
                      "3\tZeta.pe@SD\t\t\t\n4\tZeta.pe@SD\t\t\t\n",
                    ChannelDetailsStore::Source::Archive)
                .channels,
            3);
        const QAbstractItemModel* model = m_fixture.window->channelView()->model();
        const int zeta = int(rowShowing(m_fixture.core->channelList(), "Zeta"));
        const int alpha = int(rowShowing(m_fixture.core->channelList(), "alpha"));
        QCOMPARE(
            model->index(zeta, ChannelList::NameColumn).data(Qt::ToolTipRole).toString(), plainToolTip(tip));
        QCOMPARE(model->index(zeta, ChannelList::LogoColumn).data().toString(), streams);
        QCOMPARE(model->index(alpha, ChannelList::NameColumn).data(Qt::ToolTipRole).toString(),
            plainToolTip(QStringLiteral("alpha")));
        QVERIFY(model->index(alpha, ChannelList::LogoColumn).data().toString().isEmpty());
        QVERIFY(model->index(alpha, ChannelList::LogoColumn).data(Qt::DecorationRole).isNull());
    }
};

QTEST_MAIN(TestChannelLogos)
#include "test_channellogos.moc"
