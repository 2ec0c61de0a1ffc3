// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <memory>

class QIODevice;

// A channel of a guide as its <channel> element gives it.
struct XmltvChannel
{
    QByteArray id;
    QList<QByteArray> displayNames;
    QByteArray icon;
};

// A programme of a guide: the texts of its first <title>, <desc>,
// <category>, <episode-num> and <rating><value>, its icon's address and its
// times as written. The views hold only while the handler runs.
struct XmltvProgramme
{
    QByteArrayView channel;
    QByteArrayView start;
    QByteArrayView stop;
    QByteArrayView title;
    QByteArrayView description;
    QByteArrayView category;
    QByteArrayView episode;
    QByteArrayView rating;
    QByteArrayView icon;
};

// Reads an XMLTV guide, plain or gzip-compressed, piece by piece as it
// arrives, holding no more of it than one <channel> or <programme> element.
// It is no general XML reader: it knows the five predefined entities and
// character references and nothing else, never reads a DTD, and refuses a
// guide that declares entities of its own, so no guide can make it expand
// text or fetch anything.
class XmltvReader
{
public:
    enum class Error {
        None,
        NotXmltv, // the document is not a <tv>
        DeclaresEntities,
        UnsupportedEncoding,
        ElementTooLarge,
        Malformed,
        TooLarge,
        Expands, // far more text than a guide compresses to: a gzip bomb
        BadCompression,
        Unfinished, // the input ended before </tv>
    };

    struct Limits
    {
        qint64 maxXmlBytes = qint64(8) * 1024 * 1024 * 1024;
        qint64 maxElementBytes = 16 * 1024 * 1024;
        // Guides compress to a twentieth or so (make_guide.py's to a
        // nineteenth); two hundred times more text than its compressed
        // bytes, past the first 64 MB, is a bomb.
        qint64 maxExpansion = 200;
        qint64 expansionGrace = 64 * 1024 * 1024;
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void channel(const XmltvChannel& channel) = 0;
        virtual void programme(const XmltvProgramme& programme) = 0;
    };

    explicit XmltvReader(Handler* handler);
    XmltvReader(Handler* handler, const Limits& limits);
    ~XmltvReader();
    XmltvReader(const XmltvReader&) = delete;
    XmltvReader& operator=(const XmltvReader&) = delete;

    // The next bytes of the guide; false once the guide is refused.
    bool read(QByteArrayView bytes);
    // The input is over: false unless the guide ended with </tv>.
    bool finish();
    // read() every piece of the device, then finish(); a failed read of the
    // device is an unfinished guide.
    bool readAll(QIODevice* device);

    Error error() const { return m_error; }
    // One sentence for the user, with the place of the fault.
    QString errorString() const;
    qint64 inputBytes() const { return m_inputBytes; }
    qint64 xmlBytes() const { return m_xmlBytes; }
    bool isCompressed() const { return m_inflate != nullptr; }

private:
    struct Inflater;
    enum class Place { Prolog, InTv, AfterTv };

    bool fail(Error error, qint64 at, const char* detail = nullptr);
    bool inflate(QByteArrayView bytes);
    bool parse();
    // Finds the end of the element that starts at m_elementStart; false
    // while it has not arrived whole.
    bool scanElement(qsizetype* end);
    bool handleElement(QByteArrayView element, qint64 at);
    bool handleProlog(QByteArrayView declaration, qint64 at);
    bool handleDoctype(qsizetype* next);
    bool readChannel(QByteArrayView element, qint64 at);
    bool readProgramme(QByteArrayView element, qint64 at);

    Handler* m_handler;
    Limits m_limits;
    Error m_error = Error::None;
    qint64 m_errorAt = 0;
    QByteArray m_errorDetail;
    std::unique_ptr<Inflater> m_inflate;
    bool m_detected = false;
    QByteArray m_head; // the first byte, until the second tells whether it is gzip
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_dropped = 0; // bytes of XML before m_buffer
    qint64 m_inputBytes = 0;
    qint64 m_xmlBytes = 0;
    Place m_place = Place::Prolog;
    bool m_sawDeclaration = false;
    bool m_latin1 = false;
    bool m_inComment = false;
    bool m_inElement = false;
    qsizetype m_elementStart = 0;
    qsizetype m_scanPos = 0;
    int m_depth = 0;
    qsizetype m_retryAt = 0; // an element that did not end is looked at again once this much is there
    XmltvChannel m_channel;
    std::array<QByteArray, 8> m_scratch;
};
