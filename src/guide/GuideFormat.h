// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <limits>
#include <vector>

// The guide as the archive hands it to the program and the program keeps
// it in its data folder: one document of schedules, each the programmes of
// one channel, and keys that say which channels each schedule is for.
// Little-endian throughout, every block 8-byte aligned, so the program
// reads a document by checking it once and then uses its bytes as they are.
//
//   document:  "TVGUIDE1", u32 schedules, u32 keys, i64 created (seconds
//              since 1970), u32 key bytes, u32 0; the keys (u32 schedule,
//              u8 kind, u8 length, the key's bytes), padding to 8; the
//              schedules one after another.
//   schedule:  u32 bytes (all of it, padding included), u32 programmes,
//              i64 base time, u32 text bytes, u32 0; per programme u32
//              start, u32 stop (seconds after the base), u32 title, u32
//              details (places in the texts, or NoText); the texts;
//              padding to 8.
//   texts:     a title is a length (LEB128) and its bytes; details are one
//              byte that says which of description, category, episode
//              and rating follow, then each as a length and its bytes.
// Programmes of a schedule follow each other: each starts after the last
// one started and no earlier than it ended.
namespace GuideFormat {
inline constexpr char Magic[] = "TVGUIDE1";
inline constexpr qsizetype MagicBytes = 8;
inline constexpr qsizetype DocumentHeaderBytes = 32;
inline constexpr qsizetype ScheduleHeaderBytes = 24;
inline constexpr qsizetype EntryBytes = 16;
inline constexpr quint32 NoText = 0xFFFFFFFF;

enum class KeyKind : quint8 {
    ChannelId = 1, // the archive's id of a channel
    GuideId = 2, // the channel's id in guides (tvg-id)
    Name = 3, // a name the guide gives the channel
};

enum DetailField : quint8 { Description = 1, Category = 2, Episode = 4, Rating = 8 };

inline qsizetype padded(qsizetype bytes)
{
    return (bytes + 7) & ~qsizetype(7);
}
}

struct ProgrammeDetails
{
    QByteArrayView description;
    QByteArrayView category;
    QByteArrayView episode;
    QByteArrayView rating;
};

// What became of the programmes handed to a ScheduleBuilder that it did
// not keep as they were.
struct ScheduleCleanup
{
    qsizetype repeated = 0; // the same start as one kept, or within one kept
    qsizetype shortened = 0; // ended after the next one started
    qsizetype openEnded = 0; // no stop, and no programme after it
    qsizetype overBefore = 0; // ended before the time asked for, once shortened or given its end
};

// Collects the programmes of one channel in any order and writes them as a
// schedule. Texts that repeat (a news programme's title every hour) are
// kept once.
class ScheduleBuilder
{
public:
    // A stop below 0: the programme lasts until the next one starts.
    void add(qint64 start, qint64 stop, QByteArrayView title, const ProgrammeDetails& details);
    qsizetype programmeCount() const { return qsizetype(m_programmes.size()); }
    // What the builder holds, roughly.
    qsizetype memoryBytes() const;
    // The schedule, programmes in order: of two that start together the one
    // added first stays, one that lies within another goes, and one that
    // ends after the next one starts ends when that one starts.
    // Programmes that end at or before keepAfter (which a programme's end
    // can come to once the next one cuts it short) are left out.
    QByteArray finish(
        ScheduleCleanup* cleanup = nullptr, qint64 keepAfter = std::numeric_limits<qint64>::min());

private:
    // Times relative to the first programme added: a guide holds millions
    // of these while it is read.
    struct Pending
    {
        qint32 start;
        qint32 stop; // OpenStop: until the next one starts
        quint32 title;
        quint32 details;
    };
    static constexpr qint32 OpenStop = std::numeric_limits<qint32>::min();
    struct Slot
    {
        quint32 place = 0; // in m_texts, plus one; 0: empty
        quint32 length = 0;
    };
    quint32 intern(QByteArrayView encoded);

    std::vector<Pending> m_programmes;
    qint64 m_base = 0;
    QByteArray m_texts;
    std::vector<Slot> m_table; // open addressing
    qsizetype m_used = 0;
    QByteArray m_scratch;
};

// Puts schedules and their keys together into a document.
class GuideDocumentWriter
{
public:
    // Returns the schedule's number for addKey.
    int addSchedule(QByteArrayView schedule);
    // A schedule whose bytes the caller puts after head() itself.
    int countSchedule() { return m_scheduleCount++; }
    void addKey(int schedule, GuideFormat::KeyKind kind, QByteArrayView key);
    // The header and the keys, padded: what comes before the schedules.
    QByteArray head(qint64 createdAt) const;
    QByteArray finish(qint64 createdAt) const;
    qsizetype scheduleCount() const { return m_scheduleCount; }

private:
    QByteArray m_keys;
    QByteArray m_schedules;
    int m_scheduleCount = 0;
    quint32 m_keyCount = 0;
};

// One schedule of a checked document, read in place.
class GuideSchedule
{
public:
    GuideSchedule() = default;
    explicit GuideSchedule(const char* block);

    qsizetype count() const { return m_count; }
    qint64 start(qsizetype i) const { return m_base + word(i, 0); }
    qint64 stop(qsizetype i) const { return m_base + word(i, 1); }
    QByteArrayView title(qsizetype i) const;
    ProgrammeDetails details(qsizetype i) const;
    // The programme on at `time`, or -1.
    qsizetype programmeAt(qint64 time) const;
    // The first programme that ends after `time` (the one on or the next
    // one), or count() when none does.
    qsizetype firstEndingAfter(qint64 time) const;
    // The first programme that starts at or after `time`, or count().
    qsizetype firstStartingFrom(qint64 time) const;
    qint64 end() const { return m_count > 0 ? stop(m_count - 1) : 0; }

private:
    quint32 word(qsizetype entry, int field) const;
    QByteArrayView text(quint32 place) const;

    const char* m_entries = nullptr;
    const char* m_texts = nullptr;
    qsizetype m_count = 0;
    qint64 m_base = 0;
};

// A guide document, checked whole when it is loaded so that nothing in it
// can lead a reader out of its bytes.
class GuideDocument
{
public:
    struct Key
    {
        GuideFormat::KeyKind kind;
        QByteArrayView text;
        int schedule;
    };

    // False (with the reason) for bytes that are not a whole, sound document.
    bool load(QByteArray bytes, QString* error = nullptr);
    bool isEmpty() const { return m_schedules.empty(); }
    const QByteArray& bytes() const { return m_bytes; }
    qint64 createdAt() const { return m_createdAt; }
    qsizetype scheduleCount() const { return qsizetype(m_schedules.size()); }
    GuideSchedule schedule(qsizetype i) const
    {
        return GuideSchedule(m_bytes.constData() + m_schedules[size_t(i)]);
    }
    QByteArrayView scheduleBytes(qsizetype i) const;
    const std::vector<Key>& keys() const { return m_keys; }
    // The schedule for a key, or -1.
    int scheduleFor(GuideFormat::KeyKind kind, QByteArrayView key) const;
    qsizetype programmeCount() const { return m_programmes; }
    qsizetype memoryBytes() const;

private:
    QByteArray m_bytes;
    qint64 m_createdAt = 0;
    std::vector<qsizetype> m_schedules; // places of the blocks
    std::vector<Key> m_keys;
    QHash<QByteArray, int> m_lookup; // kind byte + key
    qsizetype m_programmes = 0;
};
