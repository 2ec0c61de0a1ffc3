// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelFile.h"

#include "FailingWrites.h"
#include "TempDataDir.h"

#include <QTest>

#include <algorithm>
#include <array>
#include <vector>

namespace {
// Text of `length` bytes for field `field` of line `line`, from `alphabet`
// (which must not hold "|" or LF); every length gives other block edges.
QByteArray fieldText(int line, int field, int length, const QByteArray& alphabet)
{
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text.append(alphabet[(line * 7 + field * 13 + i) % alphabet.size()]);
    return text;
}

// Builds a complete line: fields 0 to 8 are texts apart from the bitrate 300 in field 3, field 9
// is the rating 3, field 10 holds 9, and the counters fill fields 11 to 15. The URL, homepage and
// comment contain the id, so a field taken from the wrong line shows up. The default counters give
// FlagState::New.
QByteArray line(const QByteArray& id, const QByteArray& name, const QByteArray& country,
    const QByteArray& counters = "0|0|0|0|0")
{
    return id + "|" + name + "|http://s/" + id + "|300|mp|http://home/" + id + "|" + country + "|News|c " + id
        + "|3|9|" + counters + "\n";
}
}

class TestChannelCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void flagState_data()
    {
        QTest::addColumn<QList<int>>("counters");
        QTest::addColumn<int>("expected");
        QTest::newRow("no flags") << QList<int> { 0, 0, 0, 0, 0 } << int(FlagState::New);
        QTest::newRow("not working beats works fine on a tie")
            << QList<int> { 5, 5, 0, 0, 0 } << int(FlagState::NotWorking);
        QTest::newRow("wrong info beats works fine on a tie")
            << QList<int> { 5, 0, 5, 0, 0 } << int(FlagState::WrongInfo);
        QTest::newRow("duplicate beats works fine on a tie")
            << QList<int> { 5, 0, 0, 5, 0 } << int(FlagState::Duplicate);
        QTest::newRow("works fine when ahead") << QList<int> { 5, 0, 0, 4, 0 } << int(FlagState::WorksFine);
        QTest::newRow("spam wins every tie") << QList<int> { 1, 1, 1, 1, 1 } << int(FlagState::Spam);
        QTest::newRow("three and three go to spam") << QList<int> { 3, 0, 0, 0, 3 } << int(FlagState::Spam);
        QTest::newRow("negative counters compare signed")
            << QList<int> { -1, 0, 0, 0, 0 } << int(FlagState::Spam);
        QTest::newRow("wrong info over duplicate on a tie")
            << QList<int> { 0, 0, 2, 2, 0 } << int(FlagState::WrongInfo);
    }
    void flagState()
    {
        QFETCH(QList<int>, counters);
        QFETCH(int, expected);
        QCOMPARE(
            int(computeFlagState(counters[0], counters[1], counters[2], counters[3], counters[4])), expected);
    }

    void parsesFields()
    {
        ChannelCatalogue catalogue;
        catalogue.load(
            "17|BBC World|http://x/y.asx| 512kbps|mp|http://bbc|U. Kingdom|News|English|-12abc|7|0|3|0|0|1\n",
            false);
        QCOMPARE(catalogue.size(), 1);
        const Channel c = catalogue.channel(0);
        QCOMPARE(c.id, QByteArray("17"));
        QCOMPARE(c.name, QByteArray("BBC World"));
        QCOMPARE(c.streamUrl, QByteArray("http://x/y.asx"));
        QCOMPARE(c.bitrate, 512);
        QCOMPARE(c.mediaType, QByteArray("mp"));
        QCOMPARE(c.homepage, QByteArray("http://bbc"));
        QCOMPARE(c.country, QByteArray("U. Kingdom"));
        QCOMPARE(c.category, QByteArray("News"));
        QCOMPARE(c.comment, QByteArray("English"));
        QCOMPARE(c.rating, -12);
        QCOMPARE(c.reserved, 7);
        QCOMPARE(c.flagState, FlagState::NotWorking);
        QCOMPARE(catalogue.numericId(0), 17);
    }

    void malformedLines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QByteArray>("firstName");
        QTest::addColumn<QByteArray>("firstComment");
        QTest::newRow("last line without LF is not loaded")
            << QByteArray("1|A|u\n2|B|u") << 1 << QByteArray("A") << QByteArray();
        QTest::newRow("CR LF ends a line like LF") << QByteArray("1|A|u|0|mp||X|News|hi|0|0|0|0|0|0|0\r\n")
                                                   << 1 << QByteArray("A") << QByteArray("hi");
        QTest::newRow("empty line is an empty channel")
            << QByteArray("\n") << 1 << QByteArray() << QByteArray();
        QTest::newRow("missing fields are empty")
            << QByteArray("5|Short\n") << 1 << QByteArray("Short") << QByteArray();
        QTest::newRow("fields past sixteen are ignored")
            << QByteArray("1|A|u|0|mp||X|News|c|0|0|0|0|0|0|0|extra|more\n") << 1 << QByteArray("A")
            << QByteArray("c");
        QTest::newRow("zero bytes are dropped")
            << QByteArray("1|A\0B|u\n", 9) << 1 << QByteArray("AB") << QByteArray();
        QTest::newRow("nothing but bytes without LF")
            << QByteArray("garbage") << 0 << QByteArray() << QByteArray();
    }
    void malformedLines()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, channels);
        QFETCH(QByteArray, firstName);
        QFETCH(QByteArray, firstComment);
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        QCOMPARE(catalogue.size(), channels);
        if (channels > 0) {
            QCOMPARE(catalogue.channel(0).name, firstName);
            QCOMPARE(catalogue.channel(0).comment, firstComment);
        }
    }

    // Short lines give up fewer bytes than the texts they are read into:
    // the lines after them must still read back whole, and the catalogue
    // written at exit must read back as itself.
    void shortLinesLeaveTheLinesAfterThemWhole_data()
    {
        const QByteArray full("7|Seven|http://s/7|0|mp||Land|News|c|0|0|0|0|0|0|0\n");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArrayList>("names");
        QTest::newRow("one field, then a full line")
            << QByteArray("0\n") + full << QByteArrayList { "", "Seven" };
        QTest::newRow("empty lines in a row")
            << QByteArray("\n\n\n\n") + full << QByteArrayList { "", "", "", "", "Seven" };
        QTest::newRow("two fields, then one, then full")
            << QByteArray("1|A\n0\r\n") + full << QByteArrayList { "A", "", "Seven" };
        QTest::newRow("a short line last")
            << full + QByteArray("9|Nine\n") << QByteArrayList { "Seven", "Nine" };
    }
    void shortLinesLeaveTheLinesAfterThemWhole()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArrayList, names);
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        QCOMPARE(catalogue.size(), names.size());
        for (qsizetype i = 0; i < names.size(); ++i)
            QCOMPARE(catalogue.channel(i).name, names[i]);
        const qsizetype full = names.indexOf("Seven");
        QCOMPARE(catalogue.channel(full).id, QByteArray("7"));
        QCOMPARE(catalogue.channel(full).streamUrl, QByteArray("http://s/7"));
        QCOMPARE(catalogue.channel(full).comment, QByteArray("c"));
        const QByteArray written = catalogue.serialize();
        ChannelCatalogue again;
        again.load(written, false);
        QCOMPARE(again.serialize(), written);
    }

    void lastFieldKeepsTrailingCarriageReturnHarmlessly()
    {
        ChannelCatalogue catalogue;
        catalogue.load("1|A|u|0|mp||X|News|c|0|0|0|0|0|0|4\r\n", false);
        QCOMPARE(catalogue.flagState(0), FlagState::Spam);
    }

    void adultChannelsFollowTheSetting()
    {
        const QByteArray file = line("1", "Alpha", "Denmark") + line("2", "Hot", "18+ Adult (Porno)")
            + line("3", "Beta", "angola");
        ChannelCatalogue off;
        off.load(file, false);
        QCOMPARE(off.size(), 2);
        QCOMPARE(off.countryNames(), (QList<QByteArray> { "angola", "Denmark" }));
        QCOMPARE(off.countryKeyOf("18+ Adult (Porno)"), -1);

        ChannelCatalogue on;
        on.load(file, true);
        QCOMPARE(on.size(), 3);
        QCOMPARE(on.countryNames(), (QList<QByteArray> { "18+ Adult (Porno)", "angola", "Denmark" }));
    }

    void countriesAreExactButSortIgnoringCase()
    {
        const QByteArray file = line("1", "A", "Peru") + line("2", "B", "") + line("3", "C", "PERU")
            + line("4", "D", "Peru") + line("5", "E", "chile");
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        const QList<QByteArray> names = catalogue.countryNames();
        QCOMPARE(names.size(), 4);
        QCOMPARE(names[0], QByteArray());
        QCOMPARE(names[1], QByteArray("chile"));
        QVERIFY(names.contains("Peru") && names.contains("PERU"));
        QCOMPARE(catalogue.countryKey(0), catalogue.countryKey(3));
        QVERIFY(catalogue.countryKey(0) != catalogue.countryKey(2));
    }

    void scrambleFollowsTheByteRule_data()
    {
        // The lengths lie on and beside 16 and 256, where a routine that works in blocks changes
        // over to its remaining bytes. An offset other than zero makes the data start inside the
        // buffer, away from the start of the allocation.
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("offset");
        QTest::newRow("one byte") << 1 << 0;
        QTest::newRow("shorter than a vector") << 15 << 3;
        QTest::newRow("one vector") << 16 << 0;
        QTest::newRow("one vector and a byte, unaligned") << 17 << 1;
        QTest::newRow("one byte short of the pattern") << 255 << 0;
        QTest::newRow("the whole pattern, unaligned") << 256 << 5;
        QTest::newRow("the pattern and a byte") << 257 << 0;
        QTest::newRow("odd length over many patterns, unaligned") << 4099 << 7;
    }
    void scrambleFollowsTheByteRule()
    {
        // Every byte is XORed with the key, the total length and its position,
        // each taken modulo 256.
        QFETCH(int, length);
        QFETCH(int, offset);
        // The bytes before the offset belong to the buffer but not to the scrambled range, so a
        // write ahead of the range can be noticed. The loop below sets every byte before any is
        // read. As 131 is odd, 256 bytes in a row all differ.
        QByteArray buffer(offset + length, Qt::Uninitialized);
        for (int i = 0; i < buffer.size(); ++i)
            buffer[i] = char((i * 131 + 17) & 0xFF);
        // The copy shares its bytes with the buffer until the non-const data() call below detaches
        // the buffer, so the original keeps the old values.
        const QByteArray original = buffer;
        scrambleBytes(buffer.data() + offset, length, 0x5C);
        QCOMPARE(buffer.left(offset), original.left(offset));
        for (int i = 0; i < length; ++i) {
            // With length 257 and offset 0, byte 0 starts as 17 (0x11) and the length counts as 1,
            // so the result is 0x11 ^ 0x5C ^ 1 ^ 0 = 0x4C. Byte 256 also starts as 0x11 and its
            // position counts as 0 again, so it gives 0x4C too.
            const auto expected
                = char(quint8(original[offset + i]) ^ 0x5C ^ quint8(length & 0xFF) ^ quint8(i & 0xFF));
            if (buffer[offset + i] != expected)
                QFAIL(qPrintable(QStringLiteral("byte %1 of %2 differs").arg(i).arg(length)));
        }
    }

    void fieldsKeepTheirBytesWhereverTheyFall_data()
    {
        // Sixteen fields make a full line. Six fields end the line before the country, so all
        // later fields must read as empty or 0. Nineteen fields add three that must not leak into
        // the next line.
        QTest::addColumn<QByteArray>("alphabet");
        QTest::addColumn<int>("fieldCount");
        QTest::newRow("ASCII texts") << QByteArray("abcXYZ 0123.,:/-_") << 16;
        QTest::newRow("bytes above 127") << QByteArray("\xC3\xA4\xE2\x82\xAC\xFF\x80 a") << 16;
        QTest::newRow("lines with missing fields") << QByteArray("mnop qrs") << 6;
        QTest::newRow("lines with extra fields") << QByteArray("tuvw xyz") << 19;
    }
    void fieldsKeepTheirBytesWhereverTheyFall()
    {
        // Lines whose field lengths run through every remainder of the 64-byte
        // blocks the file is split in, so that separators fall on block edges.
        QFETCH(QByteArray, alphabet);
        QFETCH(int, fieldCount);
        constexpr int Lines = 300;
        // The file fields that the catalogue returns as text. The position in this array is used
        // as the ChannelCatalogue::Text value, so the order here has to follow that enumeration:
        // file field 4 is at position 3 and is asked for as Text(3).
        constexpr std::array<int, 7> TextFields { 0, 1, 2, 4, 5, 7, 8 };
        QByteArray file;
        std::vector<std::vector<QByteArray>> expected;
        for (int l = 0; l < Lines; ++l) {
            std::vector<QByteArray> fields;
            for (int f = 0; f < fieldCount; ++f) {
                // Numbers run from -500 to 499. Text lengths run from 0 to 70, past one 64-byte
                // block, and because 5 and 71 have no common factor, each generated text field
                // meets every one of these lengths within 71 lines. The country stays "Land" so
                // that its name is known for every line.
                const bool numeric = f == 0 || f == 3 || f >= 9;
                fields.push_back(numeric ? QByteArray::number((l * 37 + f * 11) % 1000 - 500)
                        : f == 6         ? QByteArray("Land")
                                         : fieldText(l, f, (l * 5 + f * 3) % 71, alphabet));
            }
            file += fields.front();
            for (int f = 1; f < fieldCount; ++f)
                file += '|' + fields[size_t(f)];
            file += '\n';
            // Brings the expectation to the sixteen fields the catalogue reads: short lines get
            // empty arrays, which toInt() turns into 0, and extra fields are cut off. This must
            // come after the line was written to the file, or every line would have sixteen
            // fields.
            fields.resize(16);
            expected.push_back(fields);
        }
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        QCOMPARE(catalogue.size(), Lines);
        for (int l = 0; l < Lines; ++l) {
            const std::vector<QByteArray>& fields = expected[size_t(l)];
            for (const int f : TextFields) {
                const auto text = ChannelCatalogue::Text(
                    std::find(TextFields.begin(), TextFields.end(), f) - TextFields.begin());
                QCOMPARE(catalogue.text(l, text).toByteArray(), fields[size_t(f)]);
            }
            const Channel channel = catalogue.channel(l);
            QCOMPARE(channel.bitrate, fields[3].toInt());
            QCOMPARE(channel.country, fields[6]);
            QCOMPARE(channel.rating, fields[9].toInt());
            QCOMPARE(channel.reserved, fields[10].toInt());
            // The state is worked out from the expected counters rather than listed, so a counter
            // read from the wrong field shows as a different state wherever it changes the winner.
            QCOMPARE(channel.flagState,
                computeFlagState(fields[11].toInt(), fields[12].toInt(), fields[13].toInt(),
                    fields[14].toInt(), fields[15].toInt()));
            QCOMPARE(catalogue.numericId(l), fields[0].toInt());
        }
    }

    // The texts of a channel sit in the store one after another; a channel
    // whose texts are longer than 64 KB in all keeps its ends elsewhere.
    void textsOfAnyLengthReadBackBesideShortOnes_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("urlLength");
        QTest::addColumn<int>("commentLength");
        QTest::newRow("short texts") << 12 << 40 << 20;
        QTest::newRow("at the limit in all") << 30000 << 30000 << 5517;
        QTest::newRow("one byte past it") << 30000 << 30000 << 5518;
        QTest::newRow("one long comment") << 5 << 10 << 70000;
        QTest::newRow("every text long") << 65536 << 65536 << 65536;
    }
    void textsOfAnyLengthReadBackBesideShortOnes()
    {
        QFETCH(int, nameLength);
        QFETCH(int, urlLength);
        QFETCH(int, commentLength);
        // Id, media type, homepage and category take 2 + 2 + 4 + 4 bytes,
        // and one byte follows each text: with "at the limit" the comment
        // ends 65,535 bytes after the id's start.
        Channel odd;
        odd.id = "77";
        odd.name = fieldText(1, 1, nameLength, "abc ");
        odd.streamUrl = fieldText(2, 2, urlLength, "http:/");
        odd.mediaType = "mp";
        odd.homepage = "home";
        odd.country = "Land";
        odd.category = "News";
        odd.comment = fieldText(3, 8, commentLength, "xyz, ");
        const QByteArray oddLine = odd.id + '|' + odd.name + '|' + odd.streamUrl + "|0|" + odd.mediaType + '|'
            + odd.homepage + '|' + odd.country + '|' + odd.category + '|' + odd.comment + "|0|0|0|0|0|0|0\n";
        const QByteArray plain = line("1", "First", "X") + oddLine + line("3", "Third", "Y");

        ChannelCatalogue catalogue;
        catalogue.load(plain, false);
        QCOMPARE(catalogue.size(), 3);
        QCOMPARE(catalogue.channel(1), odd);
        QCOMPARE(catalogue.text(0, ChannelCatalogue::Comment), QByteArrayView("c 1"));
        QCOMPARE(catalogue.text(2, ChannelCatalogue::Name), QByteArrayView("Third"));
        QCOMPARE(catalogue.text(2, ChannelCatalogue::StreamUrl), QByteArrayView("http://s/3"));
        QCOMPARE(catalogue.serialize(), plain);

        // The same channel added here, and put in place of the first one.
        catalogue.append(odd);
        catalogue.replace(0, odd);
        QCOMPARE(catalogue.channel(3), odd);
        QCOMPARE(catalogue.channel(0), odd);
        QCOMPARE(catalogue.text(2, ChannelCatalogue::Id), QByteArrayView("3"));
        QCOMPARE(catalogue.text(2, ChannelCatalogue::Homepage), QByteArrayView("http://home/3"));
    }

    void zeroBytesAnywhereInALargeFileAreDropped()
    {
        QByteArray file;
        QByteArray withoutZeros;
        for (int l = 0; l < 200; ++l) {
            const QByteArray name = fieldText(l, 1, 40 + l % 30, "ab cd");
            QByteArray zeroed = name;
            zeroed.insert(l % name.size(), '\0');
            file += QByteArray::number(l) + '|' + zeroed + "|u|0|mp||Land|News|c|0|0|0|0|0|0|0\n";
            withoutZeros += name + '\n';
        }
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        QCOMPARE(catalogue.size(), 200);
        QByteArray names;
        // All names are joined and compared once, so a byte lost or moved in one name also shows
        // when it ends up in the next.
        for (qsizetype i = 0; i < catalogue.size(); ++i)
            names += catalogue.text(i, ChannelCatalogue::Name).toByteArray() + '\n';
        QCOMPARE(names, withoutZeros);
    }

    void loadFileGivesWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<bool>("adultEnabled");
        QTest::addColumn<int>("channels");
        QTest::newRow("several lines") << line("1", "A", "X") + line("2", "B", "Y") << false << 2;
        QTest::newRow("adult line skipped")
            << line("1", "A", "X") + line("2", "Hot", "18+ Adult (Porno)") << false << 1;
        QTest::newRow("adult line kept")
            << line("1", "A", "X") + line("2", "Hot", "18+ Adult (Porno)") << true << 2;
        QTest::newRow("last line without LF") << line("1", "A", "X") + "2|B|u" << false << 1;
        QTest::newRow("odd length") << line("1", "Odd", "X") + line("22", "Oddest", "Y") << false << 2;
    }
    void loadFileGivesWhatTheFileHolds()
    {
        QFETCH(QByteArray, plain);
        QFETCH(bool, adultEnabled);
        QFETCH(int, channels);
        TempDataDir dir;
        // The file gets the scrambled bytes while the second catalogue below loads the plain ones.
        // Equal serialize() results then show that reading the file undid the scrambling and
        // applied the same rules for adult lines and a last line without LF. The channel count
        // comes from the table, so two equally wrong catalogues do not pass.
        dir.writeFile(QStringLiteral("channels.dat"), scrambled(plain));
        ChannelCatalogue fromFile;
        QVERIFY(fromFile.loadFile(dir.filePath(QStringLiteral("channels.dat")), adultEnabled));
        ChannelCatalogue fromText;
        fromText.load(plain, adultEnabled);
        QCOMPARE(fromFile.size(), channels);
        QCOMPARE(fromFile.serialize(), fromText.serialize());
        QCOMPARE(fromFile.countryNames(), fromText.countryNames());
    }

    // A million channels take about 160 MB: a file past 64 MB is a catalogue too.
    void loadFileTakesLargeCatalogues()
    {
        constexpr int Lines = 70 * 1024;
        const QByteArray rest = "|u|0|mp||Peru|News|" + QByteArray(1000, 'c') + "|0|0|0|0|0|0|0\n";
        QByteArray plain;
        plain.reserve(Lines * (rest.size() + 16));
        for (int i = 1; i <= Lines; ++i)
            plain += QByteArray::number(i) + "|Channel " + QByteArray::number(i) + rest;
        QVERIFY(plain.size() > 64 * 1024 * 1024);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), scrambled(std::move(plain)));
        ChannelCatalogue catalogue;
        QVERIFY(catalogue.loadFile(dir.filePath(QStringLiteral("channels.dat")), false));
        QCOMPARE(catalogue.size(), Lines);
        QCOMPARE(catalogue.text(Lines - 1, ChannelCatalogue::Name), QByteArrayView("Channel 71680"));
    }

    void loadFileWithoutUsableFileKeepsTheCatalogue()
    {
        TempDataDir dir;
        ChannelCatalogue catalogue;
        catalogue.load(line("1", "A", "X"), false);
        // The file does not exist yet at this call, so the missing file has to be tried before the
        // empty one is written. Both calls must return false and leave the channel loaded earlier
        // in place.
        QVERIFY(!catalogue.loadFile(dir.filePath(QStringLiteral("channels.dat")), false));
        dir.writeFile(QStringLiteral("channels.dat"), QByteArray());
        QVERIFY(!catalogue.loadFile(dir.filePath(QStringLiteral("channels.dat")), false));
        QCOMPARE(catalogue.size(), 1);
        QCOMPARE(catalogue.channel(0).name, QByteArray("A"));
    }

    void scrambleIsItsOwnInverse()
    {
        const QByteArray text = "1|A|u|0|mp||X|News|c|0|0|0|0|0|0|0\n";
        // XOR with the same key, length and positions cancels itself. This works because
        // scrambling leaves the length unchanged, so the second pass uses the same values as the
        // first.
        QByteArray twice = scrambled(scrambled(text));
        QCOMPARE(twice, text);
        QVERIFY(scrambled(text) != text);

        // The same text at another total length scrambles differently.
        const QByteArray longer = text + text;
        // The lengths are 35 and 70 bytes, 0x23 and 0x46, which differ by 0x65 under XOR. By the
        // byte rule, each of the first 35 scrambled bytes therefore differs by 0x65.
        QVERIFY(scrambled(longer).left(text.size()) != scrambled(text));

        // Lengths around the 256-byte blocks.
        for (int length : { 0, 1, 255, 256, 257, 1000 }) {
            const QByteArray bytes(length, 'x');
            QCOMPARE(scrambled(scrambled(bytes)), bytes);
        }
    }

    void rewriteKeepsFlagStatesOneHot()
    {
        TempDataDir dir;
        const QByteArray file = line("1", "A", "X", "5|5|0|0|0") + line("2", "B", "X", "9|0|0|0|0")
            + line("3", "C", "X", "0|0|0|0|0") + line("4", "D", "X", "5|0|0|4|0")
            + line("5", "E", "Y", "0|0|2|2|0") + line("6", "F", "Y", "1|1|1|1|1");
        ChannelCatalogue catalogue;
        catalogue.load(file, false);
        catalogue.setFlagState(2, FlagState::Duplicate); // a flag the user set in this run
        QVERIFY(writeChannelFile(catalogue, dir.filePath(QStringLiteral("channels.dat"))));

        const QByteArray onDisk = dir.readFile(QStringLiteral("channels.dat"));
        QVERIFY(!onDisk.contains("channels")); // scrambled, never plain
        QByteArray plain;
        QVERIFY(readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        QVERIFY(plain.startsWith("1|A|http://s/1|300|mp|http://home/1|X|News|c 1|3|9|0|1|0|0|0\n"));
        QVERIFY(plain.contains("\n3|C|http://s/3|300|mp|http://home/3|X|News|c 3|3|9|0|0|0|1|0\n"));
        QVERIFY(plain.contains("\n4|D|http://s/4|300|mp|http://home/4|X|News|c 4|3|9|1|0|0|0|0\n"));

        ChannelCatalogue reloaded;
        reloaded.load(plain, false);
        QCOMPARE(reloaded.size(), catalogue.size());
        for (qsizetype i = 0; i < catalogue.size(); ++i) {
            QCOMPARE(reloaded.flagState(i), catalogue.flagState(i));
            const auto counters = reloaded.channel(i).counters;
            QVERIFY(std::count(counters.begin(), counters.end(), 0) >= 4);
        }
    }

    void appendedAndReplacedChannelsKeepOthersIntact()
    {
        ChannelCatalogue catalogue;
        catalogue.load(line("1", "A", "X") + line("2", "B", "X"), false);
        Channel added;
        added.id = "-1";
        added.name = "Local";
        added.country = "Brand new land";
        catalogue.append(added);
        // This is a copy, so the new name reaches the catalogue only through replace, which must
        // keep the channel at index 0 and leave its neighbours alone.
        Channel corrected = catalogue.channel(0);
        corrected.name = "A corrected";
        catalogue.replace(0, corrected);

        QCOMPARE(catalogue.size(), 3);
        QCOMPARE(catalogue.channel(0).name, QByteArray("A corrected"));
        QCOMPARE(catalogue.channel(1).name, QByteArray("B"));
        QCOMPARE(catalogue.channel(2).country, QByteArray("Brand new land"));
        QCOMPARE(catalogue.indexOfId("-1"), 2);
        QCOMPARE(catalogue.indexOfId("2"), 1);
        // Ids are compared as bytes and not as numbers, so "02" does not find the channel with id
        // "2".
        QCOMPARE(catalogue.indexOfId("02"), -1);
        // Fields never set on the added channel are written as empty texts or as 0, so the line
        // still has all sixteen fields. The seven zeros at the end are rating, reserved and the
        // five counters.
        QVERIFY(catalogue.serialize().contains("-1|Local||0|||Brand new land|||0|0|0|0|0|0|0\n"));
    }

    void readChannelFileRejectsMissingAndEmpty()
    {
        TempDataDir dir;
        QByteArray plain;
        QVERIFY(!readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        dir.writeFile(QStringLiteral("channels.dat"), QByteArray());
        QVERIFY(!readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        QVERIFY(!scrambleChannelFile(
            dir.filePath(QStringLiteral("missing.dat")), dir.filePath(QStringLiteral("x.dat"))));
        QVERIFY(!dir.exists(QStringLiteral("x.dat")));

        dir.writeFile(QStringLiteral("channels.dat"), "1|A\n");
        QVERIFY(scrambleChannelFile(
            dir.filePath(QStringLiteral("channels.dat")), dir.filePath(QStringLiteral("channels.dat"))));
        QVERIFY(readChannelFile(dir.filePath(QStringLiteral("channels.dat")), &plain));
        QCOMPARE(plain, QByteArray("1|A\n"));
    }

    void failedWriteKeepsOldFile_data() { addWriteFailureRows(); }
    void failedWriteKeepsOldFile()
    {
        QFETCH(WriteFailure, failure);
        TempDataDir dir;
        dir.writeFile(QStringLiteral("channels.dat"), "old");
        ChannelCatalogue catalogue;
        catalogue.load(line("1", "A", "X"), false);
        // Starts as true so that the check below passes only if writeChannelFile itself returned
        // false.
        bool written = true;
        {
            // The inner block ends the life of this object before the file is read back, so the
            // final checks run without the failure it sets up. It has to exist before the write,
            // which gets its maker as third argument.
            const FailingWrites failing(failure, dir.path());
            if (!failing.isPossible())
                QSKIP("running with rights that ignore folder permissions");
            written
                = writeChannelFile(catalogue, dir.filePath(QStringLiteral("channels.dat")), failing.maker());
        }
        QVERIFY(!written);
        QCOMPARE(dir.readFile(QStringLiteral("channels.dat")), QByteArray("old"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChannelCatalogue)
#include "test_channelcatalogue.moc"
