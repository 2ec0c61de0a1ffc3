// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProgramOptions.h"

#include <QTest>

namespace {
// Builds the argument lists from plain literals, read as Latin-1, to keep the data rows short.
QStringList words(std::initializer_list<const char*> texts)
{
    QStringList list;
    for (const char* text : texts)
        list.append(QString::fromLatin1(text));
    return list;
}
}

// The tests hand argument lists to ProgramOptions::parse() and compare its fields, then check the
// help text for width and content. The lists hold no program name: the first element is already
// the first parameter, which matters because "update" counts only there.
class TestProgramOptions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parse_data()
    {
        // The values of each row below are streamed in the order of these columns: arguments,
        // help, version, unknown.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::addColumn<QStringList>("unknown");

        QTest::newRow("nothing") << QStringList() << false << false << QStringList();
        QTest::newRow("--help") << words({ "--help" }) << true << false << QStringList();
        QTest::newRow("-h") << words({ "-h" }) << true << false << QStringList();
        QTest::newRow("--version") << words({ "--version" }) << false << true << QStringList();
        QTest::newRow("-v") << words({ "-v" }) << false << true << QStringList();
        // /portable is recognised, so it is not listed as unknown, and parsing goes on to the
        // options after it.
        QTest::newRow("after /portable")
            << words({ "/portable", "--version" }) << false << true << QStringList();
        QTest::newRow("after an ignored word")
            << words({ "channels", "--help" }) << true << false << QStringList();
        // Neither option ends the parsing or cancels the other; both flags are set whatever their
        // order.
        QTest::newRow("both") << words({ "--version", "--help" }) << true << true << QStringList();
        QTest::newRow("a mistyped /portable")
            << words({ "--portable" }) << false << false << words({ "--portable" });
        // Only what looks like an option is reported: "word" is passed over, and the other two
        // keep their order and full text, "=red" included.
        QTest::newRow("unknown ones in order")
            << words({ "-x", "word", "--colour=red" }) << false << false << words({ "-x", "--colour=red" });
        QTest::newRow("a lone dash is a word") << words({ "-" }) << false << false << QStringList();
        // Without a leading dash a misspelt parameter counts as an ordinary word, so it is ignored
        // rather than reported.
        QTest::newRow("/portable in capitals is a word")
            << words({ "/PORTABLE" }) << false << false << QStringList();
        // A leading "update" takes the next argument as its path whatever it looks like, so
        // "--help" here neither sets help nor counts as unknown.
        QTest::newRow("the path after update is no option")
            << words({ "update", "--help" }) << false << false << QStringList();
        QTest::newRow("after update's path")
            << words({ "update", "/opt/telvoran", "--version" }) << false << true << QStringList();
        // Here "update" is an ordinary word, takes no path, and leaves "--help" to be read as an
        // option.
        QTest::newRow("update not first names no path")
            << words({ "/portable", "update", "--help" }) << true << false << QStringList();
        QTest::newRow("case counts") << words({ "--HELP" }) << false << false << words({ "--HELP" });
    }

    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, help);
        QFETCH(bool, version);
        QFETCH(QStringList, unknown);
        const ProgramOptions options = ProgramOptions::parse(arguments);
        QCOMPARE(options.help, help);
        QCOMPARE(options.version, version);
        QCOMPARE(options.unknown, unknown);
    }

    void programParameters()
    {
        const ProgramOptions update
            = ProgramOptions::parse({ QStringLiteral("update"), QStringLiteral("/opt/t/telvoran") });
        QVERIFY(update.update && !update.portable);
        QCOMPARE(update.replacedProgram, QStringLiteral("/opt/t/telvoran"));
        // Like the options, "update" is matched with its case, so "Update" starts no replacement.
        QVERIFY(!ProgramOptions::parse({ QStringLiteral("Update"), QStringLiteral("/x") }).update);
        QVERIFY(!ProgramOptions::parse({}).portable);
    }

    void helpFitsATerminalAndNamesEveryParameter()
    {
        const QByteArray help = ProgramOptions::helpText();
        QVERIFY(help.startsWith("usage: telvoran "));
        QVERIFY(help.endsWith('\n'));
        // The final newline makes split() give an empty last element, which passes. The limit of
        // 80 is measured in bytes, as QByteArray::size() counts them.
        for (const QByteArray& line : help.split('\n'))
            QVERIFY2(line.size() <= 80, line.constData());
        for (const char* parameter :
            { "/portable", "update PROGRAM", "-h, --help", "-v, --version", "portable.txt" })
            QVERIFY2(help.contains(parameter), parameter);
    }

    // A package updates through the package manager: its help says nothing
    // of the start that replaces the program file.
    void helpWithoutSelfReplacement()
    {
        const QByteArray help = ProgramOptions::helpText(false);
        QVERIFY(help.startsWith("usage: telvoran "));
        for (const QByteArray& line : help.split('\n'))
            QVERIFY2(line.size() <= 80, line.constData());
        // Looks for the word anywhere in the text, so a passing mention in another parameter's
        // description would fail too.
        QVERIFY(!help.contains("update"));
        for (const char* parameter :
            { "/portable", "-h, --help", "-v, --version", "portable.txt", "-style NAME" })
            QVERIFY2(help.contains(parameter), parameter);
        // Pins the default argument: helpText() without one must give the text that includes the
        // replacement.
        QCOMPARE(ProgramOptions::helpText(true), ProgramOptions::helpText());
    }
};

QTEST_GUILESS_MAIN(TestProgramOptions)
#include "test_programoptions.moc"
