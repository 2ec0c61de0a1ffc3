// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/HtmlEscape.h"

#include <QTest>

// Checks that text placed in an HTML attribute has its ampersands, quotes and angle brackets
// replaced by references, while other bytes pass through unchanged.
class TestHtmlEscape : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escaping_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("escaped");

        QTest::newRow("plain") << QByteArray("http://h/a?b=1") << QByteArray("http://h/a?b=1");
        QTest::newRow("ampersand") << QByteArray("a?x=1&y=2") << QByteArray("a?x=1&amp;y=2");
        QTest::newRow("quotes") << QByteArray("a'b\"c") << QByteArray("a&#39;b&quot;c");
        QTest::newRow("angle brackets") << QByteArray("<script>") << QByteArray("&lt;script&gt;");
        // Existing references are not recognised, so escaping a text twice changes it twice; it
        // should be escaped exactly once.
        QTest::newRow("reference escaped again") << QByteArray("&amp;") << QByteArray("&amp;amp;");
        // These bytes are not valid UTF-8, so decoding the text on the way would damage them.
        QTest::newRow("8-bit bytes kept") << QByteArray("\xe9t\xe9") << QByteArray("\xe9t\xe9");
    }
    void escaping()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, escaped);
        QCOMPARE(escapeAttribute(text), escaped);
    }
};

QTEST_MAIN(TestHtmlEscape)
#include "test_htmlescape.moc"
