// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/LargeAllocator.h"

#include <QTest>

#include <cstring>
#include <vector>

// Fills blocks from allocateLarge() with byte patterns and reads them back, to show that sizes
// around the allocator's limits are fully usable and separate from each other. Size and BlockUse
// together choose how a block is obtained, so the tests hand the same pair to releaseLarge() and
// discardPages() as to the allocation. The last test runs LargeAllocator under a growing
// std::vector. Declaring the metatype lets BlockUse be a column of the test tables.
Q_DECLARE_METATYPE(BlockUse)

class TestLargeAllocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The sizes sit on and next to two limits: 256 KiB, from which scratch blocks are mapped, and
    // 2 MiB, the size of a huge page.
    void blocksHoldEveryByte_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<BlockUse>("use");
        constexpr qulonglong KiB = 1024;
        constexpr qulonglong MiB = 1024 * KiB;
        QTest::newRow("nothing") << 0ULL << BlockUse::Lasting;
        QTest::newRow("small scratch from the heap") << 256 * KiB - 1 << BlockUse::Scratch;
        QTest::newRow("smallest mapped scratch") << 256 * KiB << BlockUse::Scratch;
        QTest::newRow("scratch just over a huge page") << 2 * MiB + 1 << BlockUse::Scratch;
        QTest::newRow("lasting just under a huge page") << 2 * MiB - 1 << BlockUse::Lasting;
        QTest::newRow("lasting of one huge page") << 2 * MiB << BlockUse::Lasting;
        QTest::newRow("lasting with a long tail in small pages") << 3 * MiB + 5 << BlockUse::Lasting;
        // This row and the one before both leave a little over 1 MiB beyond whole huge pages, but
        // after nine pages here and after one there, so the length of the tail alone does not tell
        // the cases apart.
        QTest::newRow("lasting with a short tail in a huge page") << 19 * MiB + 1 << BlockUse::Lasting;
    }
    void blocksHoldEveryByte()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(BlockUse, use);
        // Two blocks side by side: writing all of one must not reach the other.
        auto* first = static_cast<unsigned char*>(allocateLarge(bytes, use));
        auto* second = static_cast<unsigned char*>(allocateLarge(bytes, use));
        // Zero bytes must give a pointer too, not null.
        QVERIFY(first && second);
        std::memset(first, 0xA5, bytes);
        std::memset(second, 0x5A, bytes);
        // The step is 3 short of 4096, so the samples drift through the offsets within a page
        // instead of hitting the same one each time.
        for (qulonglong i = 0; i < bytes; i += 4093) {
            QCOMPARE(first[i], 0xA5);
            QCOMPARE(second[i], 0x5A);
        }
        // The steps can miss the last byte, so it is checked by itself. With zero bytes there is
        // none, and bytes - 1 would wrap round to a huge index.
        if (bytes > 0) {
            QCOMPARE(first[bytes - 1], 0xA5);
            QCOMPARE(second[bytes - 1], 0x5A);
        }
        releaseLarge(first, bytes, use);
        releaseLarge(second, bytes, use);
    }

    // Only whole pages inside the range go back; every byte outside them,
    // and every byte of a block from the heap, stays as it was.
    void discardedPagesKeepTheBytesAroundThem_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<qulonglong>("from");
        QTest::addColumn<qulonglong>("to");
        QTest::addColumn<qulonglong>("firstDiscarded");
        QTest::addColumn<qulonglong>("discardedEnd");
        constexpr qulonglong MiB = 1024 * 1024;
        // The start is rounded up to a 4096-byte page: 100,000 lies in page 24, so page 25 at
        // 102,400 is the first to go.
        QTest::newRow("the tail from within a page")
            << 3 * MiB << 100'000ULL << 3 * MiB << 102'400ULL << 3 * MiB;
        QTest::newRow("within pages at both ends")
            << 3 * MiB << 5'000ULL << 2 * MiB + 3 << 8'192ULL << 2 * MiB;
        // 4,097 rounds up to 8,192 and 8,191 down to 4,096, so no whole page is left. The pair 0,
        // 0 stands for nothing discarded.
        QTest::newRow("less than a page") << 3 * MiB << 4'097ULL << 8'191ULL << 0ULL << 0ULL;
        // The start rounds up to 3 MiB, which is already the end of the block, so no byte of the
        // block may change.
        QTest::newRow("past the block") << 3 * MiB << 3 * MiB - 10 << 4 * MiB << 0ULL << 0ULL;
        QTest::newRow("a block from the heap") << MiB << 0ULL << MiB << 0ULL << 0ULL;
    }
    void discardedPagesKeepTheBytesAroundThem()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(qulonglong, from);
        QFETCH(qulonglong, to);
        QFETCH(qulonglong, firstDiscarded);
        QFETCH(qulonglong, discardedEnd);
        auto* block = static_cast<unsigned char*>(allocateLarge(bytes, BlockUse::Lasting));
        std::memset(block, 0xA5, bytes);
        discardPages(block, bytes, from, to, BlockUse::Lasting);
        for (qulonglong i = 0; i < bytes; ++i) {
            // Discarded pages read as zero afterwards. The end is exclusive, so with 0, 0 no byte
            // counts as discarded.
            const bool discarded = i >= firstDiscarded && i < discardedEnd;
            if (block[i] != (discarded ? 0 : 0xA5))
                QFAIL(qPrintable(QStringLiteral("byte %1 is %2").arg(i).arg(block[i])));
        }
        releaseLarge(block, bytes, BlockUse::Lasting);
    }

    void growingArrayKeepsItsElements()
    {
        // From the heap into mappings of ever more huge pages.
        std::vector<quint32, LargeAllocator<quint32>> values;
        // The multiplier is odd, so the products, wrapped to 32 bits, differ for each index and a
        // misplaced element shows up.
        for (quint32 i = 0; i < 3'000'000; ++i)
            values.push_back(i * 2654435761u);
        for (quint32 i = 0; i < 3'000'000; i += 997)
            QCOMPARE(values[i], i * 2654435761u);
        // Inserting at the front moves each element one place on: the old first value, 0, is then
        // at index 1.
        values.insert(values.begin(), 7u);
        QCOMPARE(values[1], 0u);
        QCOMPARE(values.back(), 2'999'999u * 2654435761u);
    }
};

QTEST_GUILESS_MAIN(TestLargeAllocator)
#include "test_largeallocator.moc"
