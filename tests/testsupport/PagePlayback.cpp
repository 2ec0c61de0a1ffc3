// SPDX-License-Identifier: GPL-3.0-or-later
#include "PagePlayback.h"

#include "playback/PlayerPage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {
// One markup tag: its lower-case name ("/object" for an end tag) and its
// attributes with lower-case names and unescaped values.
struct Tag
{
    QByteArray name;
    QList<std::pair<QByteArray, QByteArray>> attributes;

    QByteArray attribute(const char* wanted) const
    {
        // The first attribute of that name wins; a missing one and an empty one both read as
        // empty.
        for (const auto& [key, value] : attributes) {
            if (key == wanted)
                return value;
        }
        return {};
    }
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A forgiving reader: the pages are ours, but the playlist may be an older
// one and attributes may stand without blanks between them.
class TagReader
{
public:
    explicit TagReader(const QByteArray& text)
        : m_text(text)
    {
    }

    // Skips text up to the next '<' and reads one tag; false once no '<' is left. A tag that is
    // never closed ends with the text. In a param, name="src"value='a' gives two attributes,
    // though no blank parts them.
    bool next(Tag& tag)
    {
        const qsizetype start = m_text.indexOf('<', m_pos);
        if (start < 0)
            return false;
        m_pos = start + 1;
        tag = {};
        tag.name = readName().toLower();
        while (true) {
            skipSpaces();
            if (atEnd() || peek() == '>')
                break;
            const QByteArray key = readName().toLower();
            // A quote or '=' where a name should begin gives an empty key; without stepping over
            // it the loop would stay on that character for ever.
            if (key.isEmpty()) {
                ++m_pos; // a stray character such as the "/" of "/>"
                continue;
            }
            skipSpaces();
            QByteArray value;
            if (!atEnd() && peek() == '=') {
                ++m_pos;
                skipSpaces();
                value = readValue();
            }
            tag.attributes.append({ key, unescapeAttribute(value) });
        }
        ++m_pos;
        return true;
    }

private:
    // The test is >= because next() steps one beyond the end after a tag that was never closed.
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return m_text.at(m_pos); }
    void skipSpaces()
    {
        while (!atEnd() && isSpace(peek()))
            ++m_pos;
    }
    // A slash counts only as the first character, so that an end tag reads as "/object"; elsewhere
    // it ends the name.
    QByteArray readName()
    {
        const qsizetype start = m_pos;
        if (!atEnd() && peek() == '/')
            ++m_pos;
        while (!atEnd() && !isSpace(peek()) && peek() != '=' && peek() != '>' && peek() != '/'
            && peek() != '\'' && peek() != '"')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }
    QByteArray readValue()
    {
        if (atEnd())
            return {};
        const char quote = peek();
        if (quote == '\'' || quote == '"') {
            // Inside quotes blanks and '>' belong to the value; without a closing quote the value
            // runs to the end of the text.
            const qsizetype end = m_text.indexOf(quote, m_pos + 1);
            const qsizetype stop = end < 0 ? m_text.size() : end;
            const QByteArray value = m_text.mid(m_pos + 1, stop - m_pos - 1);
            m_pos = end < 0 ? stop : end + 1;
            return value;
        }
        const qsizetype start = m_pos;
        // A slash does not end a bare value, so an unquoted address stays whole.
        while (!atEnd() && !isSpace(peek()) && peek() != '>')
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

    // Held by reference: the text must outlive the reader.
    const QByteArray& m_text;
    qsizetype m_pos = 0;
};

// An object with an unknown class gives None even if its type would fit, and readPagePlayback()
// then tries the next object.
PlayerKind playerOf(const Tag& object)
{
    const QByteArray classId = object.attribute("classid");
    const auto is = [&classId](const char* id) { return classId.compare(id, Qt::CaseInsensitive) == 0; };
    if (is(VlcClassId))
        return PlayerKind::Vlc;
    if (is(RealPlayerClassId))
        return PlayerKind::RealPlayer;
    if (std::any_of(std::begin(WindowsMediaClassIds), std::end(WindowsMediaClassIds), is))
        return PlayerKind::WindowsMedia;
    // Without a class the control comes from the object's type.
    if (classId.isEmpty() && object.attribute("type").compare(OleObjectType, Qt::CaseInsensitive) == 0)
        return PlayerKind::WindowsMedia;
    return PlayerKind::None;
}

bool isPicture(const QByteArray& href)
{
    const QByteArray extension = addressExtension(href).toLower();
    return extension == "gif" || extension == "jpg" || extension == "jpeg" || extension == "png"
        || extension == "bmp";
}

QString localPath(const QByteArray& name, const QString& baseDirectory)
{
    // An absolute name comes back unchanged, as QDir::filePath() does not put the directory before
    // it.
    return QDir(baseDirectory).filePath(QFile::decodeName(name));
}

QByteArray readWholeFile(const QString& path)
{
    // A file that cannot be opened counts as empty, so a missing playlist yields no entries.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The playlist's stream is its first entry that is not a picture; the
// pictures just before and after it frame it.
void takePlaylist(PagePlayback& playback, const QByteArray& playlistName, const QString& baseDirectory)
{
    const QString path = localPath(playlistName, baseDirectory);
    const QList<PlaylistEntry> entries = readAsxPlaylist(readWholeFile(path));
    // The playlist is looked up from the page's folder, its pictures from the playlist's own
    // folder.
    const QString playlistFolder = QFileInfo(path).absolutePath();
    qsizetype stream = -1;
    for (qsizetype i = 0; i < entries.size() && stream < 0; ++i) {
        if (!isPicture(entries[i].href))
            stream = i;
    }
    if (stream < 0)
        return;
    playback.address = entries[stream].href;
    // With entries wait.gif, stream, end.gif the stream is at 1 and the pictures at 0 and 2; a
    // neighbour that is no picture leaves its field empty.
    if (stream > 0 && isPicture(entries[stream - 1].href))
        playback.connectingPicture = localPath(entries[stream - 1].href, playlistFolder);
    if (stream + 1 < entries.size() && isPicture(entries[stream + 1].href))
        playback.failedPicture = localPath(entries[stream + 1].href, playlistFolder);
}
}

QByteArray unescapeAttribute(const QByteArray& value)
{
    if (!value.contains('&'))
        return value;
    QByteArray plain;
    plain.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const qsizetype end = value.at(i) == '&' ? value.indexOf(';', i) : -1;
        if (end < 0) {
            plain += value.at(i);
            continue;
        }
        const QByteArray name = value.mid(i + 1, end - i - 1);
        // Zero stands for a reference that is not understood, so &#0; is left as written too.
        char decoded = 0;
        if (name == "amp")
            decoded = '&';
        else if (name == "lt")
            decoded = '<';
        else if (name == "gt")
            decoded = '>';
        else if (name == "quot")
            decoded = '"';
        else if (name == "apos")
            decoded = '\'';
        else if (name.startsWith('#')) {
            bool ok = false;
            const int code = name.startsWith("#x") || name.startsWith("#X") ? name.mid(2).toInt(&ok, 16)
                                                                            : name.mid(1).toInt(&ok, 10);
            // One reference gives one byte: &#233; becomes byte 233, while &#8364; does not fit
            // and stays as it stands.
            if (ok && code > 0 && code < 256)
                decoded = char(code);
        }
        if (decoded == 0) {
            // Only the '&' is copied and reading goes on right after it, so a reference further on
            // is still found: a&b&amp;c becomes a&b&c.
            plain += value.at(i);
            continue;
        }
        plain += decoded;
        // Moves to the ';'. The decoded character is not read again, so &amp;lt; gives &lt; and
        // not '<'.
        i = end;
    }
    return plain;
}

QList<PlaylistEntry> readAsxPlaylist(const QByteArray& text)
{
    QList<PlaylistEntry> entries;
    TagReader reader(text);
    Tag tag;
    bool inEntry = false;
    while (reader.next(tag)) {
        if (tag.name == "entry") {
            inEntry = true;
            // An entry without a ref keeps its place with an empty href. last() below is valid
            // because inEntry becomes true only here.
            entries.append(PlaylistEntry {});
        } else if (tag.name == "/entry") {
            inEntry = false;
        } else if (tag.name == "ref" && inEntry && entries.last().href.isEmpty()) {
            entries.last().href = tag.attribute("href");
        }
    }
    return entries;
}

PagePlayback readPagePlayback(const QByteArray& page, const QString& baseDirectory)
{
    PagePlayback playback;
    TagReader reader(page);
    Tag tag;
    // The player is tested before next(), so that finding one does not swallow the tag after it;
    // the second loop goes on with the same reader at the object's params.
    while (playback.player == PlayerKind::None && reader.next(tag)) {
        if (tag.name == "object")
            playback.player = playerOf(tag);
    }
    while (reader.next(tag) && tag.name != "/object") {
        if (tag.name != "param")
            continue;
        const QByteArray name = tag.attribute("name").toLower();
        const QByteArray value = tag.attribute("value");
        switch (playback.player) {
        case PlayerKind::Vlc:
        case PlayerKind::RealPlayer:
            if (name == "src" && playback.address.isEmpty())
                playback.address = value;
            break;
        case PlayerKind::WindowsMedia:
            // The first param that yields an address wins; a playlist without a stream leaves it
            // empty, so a later url or filename is still tried.
            if ((name != "url" && name != "filename") || !playback.address.isEmpty())
                break;
            if (value.contains("://"))
                playback.address = value; // a stream named directly, without a playlist
            else
                takePlaylist(playback, value, baseDirectory);
            break;
        case PlayerKind::None:
        case PlayerKind::Winamp: // plays outside the page
            break;
        }
    }
    // The plug-ins showed pictures of their own while connecting; the
    // program's pictures stand in for them.
    if (playback.player == PlayerKind::Vlc || playback.player == PlayerKind::RealPlayer) {
        playback.connectingPicture = localPath(ConnectingPictureName, baseDirectory);
        playback.failedPicture = localPath(FailedPictureName, baseDirectory);
    }
    // Without an address there is nothing to play, whatever the object was; the picture paths may
    // be set all the same.
    if (playback.address.isEmpty())
        playback.player = PlayerKind::None;
    return playback;
}
