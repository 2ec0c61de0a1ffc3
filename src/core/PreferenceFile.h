// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <memory>
#include <utility>

// The INI dialect of config.ini. Reading is forgiving in the way users expect
// from hand-edited INI files (any letter case, blanks around "=", comments,
// lines ended by CR, LF or both); writing always produces one canonical form
// with CR LF line ends, so a file the program wrote reads back unchanged.
//
// One file is open at a time: opening or creating another one first closes
// (and, when written to, saves) the current one.
class PreferenceFile
{
public:
    PreferenceFile();
    ~PreferenceFile();
    PreferenceFile(const PreferenceFile&) = delete;
    PreferenceFile& operator=(const PreferenceFile&) = delete;

    // A missing or unreadable file is not an error for the reader: every read
    // then returns its default. The result only tells whether the file was read.
    bool openForReading(const QString& path);
    // The same for the bytes of a file already read.
    void openText(QByteArrayView content);

    // Returns false when the file cannot be created; later writes are then
    // dropped and the existing file stays untouched.
    bool createForWriting(const QString& path, const SaveFileMaker& makeFile = makeSaveFile);
    // Writing into memory: text() gives what close() would save.
    void createText();
    QByteArray text() const { return serialized(); }

    // Applies to both modes: the group the following reads or writes use.
    void selectGroup(QByteArrayView name);

    qint32 readNumber(QByteArrayView key, qint32 defaultValue) const;
    QByteArray readText(QByteArrayView key, const QByteArray& defaultValue) const;
    // Whether the selected group of the file read holds the key.
    bool hasKey(QByteArrayView key) const { return findKey(key) != nullptr; }

    void writeNumber(QByteArrayView key, qint32 value);
    void writeText(QByteArrayView key, QByteArrayView value);

    // Saves a file created for writing (false when it could not be written
    // completely, in which case the old file is kept) and forgets a file
    // opened for reading.
    bool close();

private:
    // Parts of m_content: a file is split once, not copied line by line.
    struct Line
    {
        QByteArrayView name; // group name of a header, key of a key line
        QByteArrayView value; // value of a key line, leading blanks already removed
        bool isHeader = false;
    };

    enum class Mode { Closed, Reading, Writing };

    void parse(QByteArrayView text);
    const Line* findKey(QByteArrayView key) const;
    void writeValue(QByteArrayView key, const QByteArray& value);
    QByteArray serialized() const;
    void reset();

    Mode m_mode = Mode::Closed;

    // Reading
    QByteArray m_content;
    QList<Line> m_lines; // comments are not kept
    qsizetype m_groupBegin = -1; // first line after the selected header, -1 when the group is absent
    qsizetype m_groupEnd = -1;

    // Writing: the whole file is collected here and saved by close(), so a
    // group selected again later still gets its keys under its one header.
    struct Group
    {
        QByteArray name;
        QList<std::pair<QByteArray, QByteArray>> keys;
    };
    std::unique_ptr<QSaveFile> m_output;
    QList<Group> m_groups; // in the order their first key was written
    QByteArray m_selectedGroup;
    bool m_groupSelected = false;
};
