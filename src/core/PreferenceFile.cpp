// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferenceFile.h"

#include "BoundedFile.h"
#include "LenientNumber.h"

#include <QFile>
#include <QSaveFile>

namespace {
// Reads and writes INI text through one object whose mode decides which half of its state is in
// use. Reading splits the content once into header and key lines, selectGroup() marks the range of
// one group, and the read methods search that range. Writing collects groups and keys in memory,
// and close() turns them into bytes and commits them to the save file. A group must be selected
// before keys are read or written, and opening, creating or closing drops the previous selection.
bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Names are matched in ASCII only, as Qt folds byte texts: the file is in
// the 8-bit code page, where a locale-dependent case folding could join two
// different names.
bool sameName(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArrayView trimmedLeft(QByteArrayView text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isSpaceOrTab(text[begin]))
        ++begin;
    return text.sliced(begin);
}

QByteArrayView trimmedRight(QByteArrayView text)
{
    qsizetype end = text.size();
    while (end > 0 && isSpaceOrTab(text[end - 1]))
        --end;
    return text.first(end);
}

const QByteArrayView Utf8ByteOrderMark("\xEF\xBB\xBF");
}

PreferenceFile::PreferenceFile() = default;

PreferenceFile::~PreferenceFile()
{
    // A file still being written is saved here as well, but a failure goes unnoticed; call close()
    // directly to learn the result.
    close();
}

bool PreferenceFile::openForReading(const QString& path)
{
    // Closed before the read, so a failed read leaves no lines of the previous file behind. The
    // mode is then Reading with nothing to find, and lookups give their defaults.
    close();
    m_mode = Mode::Reading;
    QByteArray content;
    if (BoundedFile::read(path, BoundedFile::SettingsLimit, &content) != BoundedFile::Result::Read)
        return false;
    openText(content);
    return true;
}

void PreferenceFile::openText(QByteArrayView content)
{
    close();
    m_mode = Mode::Reading;
    // The parsed lines are views into this copy, so it must stay unchanged for as long as m_lines
    // is in use.
    m_content = content.toByteArray();
    // The code page of this program is UTF-8, so a file saved with the mark
    // by a text editor needs nothing more than skipping the mark.
    QByteArrayView text(m_content);
    if (text.size() > 2 && text.startsWith(Utf8ByteOrderMark))
        text = text.sliced(Utf8ByteOrderMark.size());
    parse(text);
}

void PreferenceFile::parse(QByteArrayView text)
{
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype end = pos;
        while (end < text.size() && !isLineBreak(text[end]))
            ++end;
        const QByteArrayView line = trimmedLeft(text.sliced(pos, end - pos));
        pos = end;
        // Takes a whole run of breaks at once, so CR LF counts as one line end and empty lines
        // vanish.
        while (pos < text.size() && isLineBreak(text[pos]))
            ++pos;

        if (line.isEmpty() || line.front() == ';')
            continue;
        Line parsed;
        if (line.front() == '[') {
            const QByteArrayView rest = line.sliced(1);
            const qsizetype close = rest.indexOf(']');
            parsed.isHeader = true;
            // A header without its closing bracket still counts, with the rest of the line as its
            // name; text after the bracket is ignored.
            parsed.name = close < 0 ? rest : rest.first(close);
        } else {
            // Only the first "=" separates: "a = b=c" gives the key "a" and the value "b=c". A
            // line without one becomes a key with an empty value, which readNumber() reads as 0,
            // not as the default.
            const qsizetype equals = line.indexOf('=');
            if (equals < 0) {
                parsed.name = trimmedRight(line);
            } else {
                parsed.name = trimmedRight(line.first(equals));
                parsed.value = trimmedLeft(line.sliced(equals + 1));
            }
        }
        m_lines.append(parsed);
    }
}

void PreferenceFile::selectGroup(QByteArrayView name)
{
    // Only the name is noted; the group itself is created by its first key, so a group without
    // keys writes no header.
    if (m_mode == Mode::Writing) {
        m_selectedGroup = name.toByteArray();
        m_groupSelected = true;
        return;
    }
    m_groupBegin = m_groupEnd = -1;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        // The first header of that name wins; keys under a later header with the same name are not
        // found.
        if (m_lines[i].isHeader && sameName(m_lines[i].name, name)) {
            m_groupBegin = i + 1;
            break;
        }
    }
    if (m_groupBegin < 0)
        return;
    m_groupEnd = m_groupBegin;
    while (m_groupEnd < m_lines.size() && !m_lines[m_groupEnd].isHeader)
        ++m_groupEnd;
}

const PreferenceFile::Line* PreferenceFile::findKey(QByteArrayView key) const
{
    if (m_mode != Mode::Reading || m_groupBegin < 0)
        return nullptr;
    for (qsizetype i = m_groupBegin; i < m_groupEnd; ++i) {
        // Of duplicate keys in the group, the first one counts.
        if (sameName(m_lines[i].name, key))
            return &m_lines[i];
    }
    return nullptr;
}

qint32 PreferenceFile::readNumber(QByteArrayView key, qint32 defaultValue) const
{
    const Line* line = findKey(key);
    return line ? parseLenientInt(line->value, LeadingBlanks::AnyWhitespace) : defaultValue;
}

QByteArray PreferenceFile::readText(QByteArrayView key, const QByteArray& defaultValue) const
{
    const Line* line = findKey(key);
    // Trailing blanks stay on the value during parsing and are removed only here.
    return line ? trimmedRight(line->value).toByteArray() : defaultValue;
}

bool PreferenceFile::createForWriting(const QString& path, const SaveFileMaker& makeFile)
{
    close();
    m_mode = Mode::Writing;
    m_output = makeFile(path);
    return m_output->open(QIODevice::WriteOnly);
}

void PreferenceFile::createText()
{
    close();
    // No save file is set, so close() discards what was collected and returns true; text() has to
    // be taken before that.
    m_mode = Mode::Writing;
}

void PreferenceFile::writeNumber(QByteArrayView key, qint32 value)
{
    writeValue(key, QByteArray::number(value));
}

void PreferenceFile::writeText(QByteArrayView key, QByteArrayView value)
{
    writeValue(key, value.toByteArray());
}

void PreferenceFile::writeValue(QByteArrayView key, const QByteArray& value)
{
    // Without a group there is no place for the key in an INI file.
    if (m_mode != Mode::Writing || !m_groupSelected)
        return;
    // Keys mostly follow their group's header: the newest group first.
    Group* group = nullptr;
    if (!m_groups.isEmpty() && sameName(m_groups.last().name, m_selectedGroup))
        group = &m_groups.last();
    for (qsizetype i = 0; !group && i < m_groups.size(); ++i) {
        if (sameName(m_groups[i].name, m_selectedGroup))
            group = &m_groups[i];
    }
    if (!group) {
        constexpr qsizetype TypicalKeys = 24;
        group = &m_groups.emplace_back(Group { m_selectedGroup, {} });
        group->keys.reserve(TypicalKeys);
    }
    for (auto& entry : group->keys) {
        if (sameName(entry.first, key)) {
            // A repeated key keeps its place and first spelling; only its value changes.
            entry.second = value;
            return;
        }
    }
    group->keys.emplace_back(key.toByteArray(), value);
}

QByteArray PreferenceFile::serialized() const
{
    constexpr qsizetype TypicalFileBytes = 2048;
    QByteArray text;
    text.reserve(TypicalFileBytes);
    for (const Group& group : m_groups) {
        text.append('[').append(group.name).append("]\r\n");
        for (const auto& [key, value] : group.keys)
            text.append(key).append(" = ").append(value).append("\r\n");
    }
    return text;
}

bool PreferenceFile::close()
{
    bool saved = true;
    if (m_mode == Mode::Writing && m_output) {
        const QByteArray text = serialized();
        // A file that never opened fails at the first test. The size comparison catches a short
        // write before the commit could replace the old file.
        saved = m_output->isOpen() && m_output->write(text) == text.size() && commitSaveFile(*m_output);
        if (!saved)
            m_output->cancelWriting();
    }
    reset();
    return saved;
}

void PreferenceFile::reset()
{
    m_mode = Mode::Closed;
    // The lines go before the content they point into.
    m_lines.clear();
    m_content.clear();
    m_groupBegin = m_groupEnd = -1;
    m_output.reset();
    m_groups.clear();
    m_selectedGroup.clear();
    m_groupSelected = false;
}
