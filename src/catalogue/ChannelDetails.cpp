// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChannelDetails.h"

#include "LanguageNames.h"
#include "WordStarts.h"

#include <vector>

// Decides which detail values of a channel are kept and in what form, and turns kept values back
// into words for people and for the filter. acceptedDetail() is the gate: it trims a raw value,
// makes the checks that hold for each field, then leaves the rest to the check of the value's own
// kind. Lists come out of it joined by ";", which is why languageNames() and filterWords() read
// them through listItems(). Apart from the table that currentLanguageCode() builds once, no state
// is kept between calls.
bool ChannelDetails::isEmpty() const
{
    for (int field = 0; field < FieldCount; ++field) {
        if (!(*this)[Field(field)].isEmpty())
            return false;
    }
    return true;
}

namespace Details {
QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

namespace {
    bool hasControlByte(QByteArrayView text)
    {
        for (char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F)
                return true;
        }
        return false;
    }

    bool isVisibleAscii(QByteArrayView text)
    {
        // A byte of 0x80 or above is refused whether char is signed (it is negative, so below
        // 0x20) or unsigned (above 0x7E).
        for (char c : text) {
            if (c < 0x20 || c > 0x7E)
                return false;
        }
        return true;
    }

    bool isLetters(QByteArrayView text)
    {
        for (char c : text) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                return false;
        }
        return true;
    }

    constexpr qsizetype MaxListItemBytes = 40;

    // Lists from elsewhere use "," as often as ";".
    QByteArray acceptedList(QByteArrayView value, bool languages)
    {
        QList<QByteArray> items;
        qsizetype start = 0;
        // Runs one step past the last byte, so that the last item is closed without a separator
        // after it: "a;b" ends "b" at i == 3.
        for (qsizetype i = 0; i <= value.size(); ++i) {
            if (i < value.size() && value[i] != ';' && value[i] != ',')
                continue;
            QByteArray item = trimmed(value.sliced(start, i - start)).toByteArray();
            start = i + 1;
            if (item.isEmpty() || item.size() > MaxListItemBytes)
                continue;
            if (languages) {
                // Every language by one code, the current one: lists also
                // use names and older codes ("fre" for "fra").
                if (item.size() <= 3 && isLetters(item))
                    item = item.toLower();
                // Tried as a code first and only then as a language name. An item that is neither
                // stays as it is written.
                QByteArrayView code = currentLanguageCode(item);
                if (code.isEmpty())
                    code = languageCode(item);
                if (!code.isEmpty())
                    item = code.toByteArray();
            }
            // Compared after the change to codes, so "fre;fra" is kept as one "fra". Items past
            // the limit are dropped, and the list before them stays.
            if (!items.contains(item) && items.size() < MaxListItems)
                items.append(item);
        }
        return items.join(';');
    }

    // An origin is a scheme, a host and perhaps a port, nothing more.
    QByteArray acceptedOrigin(QByteArrayView value)
    {
        if (!isWebAddress(value))
            return {};
        const qsizetype hostStart = value.indexOf("://") + 3;
        const qsizetype slash = value.indexOf('/', hostStart);
        if (slash >= 0 && slash != value.size() - 1)
            return {};
        return (slash >= 0 ? value.first(slash) : value).toByteArray();
    }
}

bool isWebAddress(QByteArrayView address)
{
    const auto startsWith = [address](QByteArrayView scheme) {
        return address.size() > scheme.size()
            && address.first(scheme.size()).compare(scheme, Qt::CaseInsensitive) == 0;
    };
    const qsizetype schemeLength = startsWith("http://") ? 7 : startsWith("https://") ? 8 : 0;
    if (schemeLength == 0)
        return false;
    // startsWith() asks for more bytes than the scheme has, so this byte exists.
    const char hostStart = address[schemeLength];
    if (hostStart == '/' || hostStart == '?' || hostStart == '#' || hostStart == ':' || hostStart == '@')
        return false;
    for (char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// A binary search, so languageCodeAt() must give its codes in the order of compare(). The current
// code is found by going from a code to its language's name and back to a code.
QByteArrayView currentLanguageCode(QByteArrayView code)
{
    // The table is small; which code each of its codes stands for is worked
    // out once.
    static const std::vector<QByteArrayView> current = [] {
        std::vector<QByteArrayView> codes(static_cast<size_t>(languageCount()));
        for (qsizetype i = 0; i < languageCount(); ++i)
            codes[size_t(i)] = languageCode(languageName(languageCodeAt(i)));
        return codes;
    }();
    qsizetype low = 0;
    qsizetype high = languageCount();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        const int order = languageCodeAt(middle).compare(code);
        if (order == 0)
            return current[size_t(middle)];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return {};
}

QByteArray acceptedDetail(ChannelDetails::Field field, QByteArrayView raw)
{
    const QByteArrayView value = trimmed(raw);
    // Measured after trimming, so blanks at the ends do not count towards the size. The cases
    // below rely on these checks and add what their field needs.
    if (value.isEmpty() || value.size() > MaxValueBytes[field] || hasControlByte(value)
        || !value.isValidUtf8())
        return {};
    switch (field) {
    case ChannelDetails::Logo:
    case ChannelDetails::Referrer:
        return isWebAddress(value) ? value.toByteArray() : QByteArray();
    case ChannelDetails::Origin:
        return acceptedOrigin(value);
    case ChannelDetails::UserAgent:
        return isVisibleAscii(value) ? value.toByteArray() : QByteArray();
    case ChannelDetails::Languages:
        return acceptedList(value, true);
    case ChannelDetails::Labels:
        return acceptedList(value, false);
    case ChannelDetails::TvgId:
    case ChannelDetails::Quality:
    case ChannelDetails::FieldCount:
        break;
    }
    return value.toByteArray();
}

ChannelDetails acceptedDetails(const ChannelDetails& details)
{
    ChannelDetails accepted;
    for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
        const auto which = ChannelDetails::Field(field);
        accepted[which] = acceptedDetail(which, details[which]);
    }
    return accepted;
}

QList<QByteArrayView> listItems(QByteArrayView list)
{
    QList<QByteArrayView> items;
    qsizetype start = 0;
    // The step past the end closes the last item. Empty items are left out, and the views hold as
    // long as the list's bytes do.
    for (qsizetype i = 0; i <= list.size(); ++i) {
        if (i < list.size() && list[i] != ';')
            continue;
        if (i > start)
            items.append(list.sliced(start, i - start));
        start = i + 1;
    }
    return items;
}

QByteArray languageNames(QByteArrayView languages)
{
    QByteArray names;
    for (QByteArrayView code : listItems(languages)) {
        if (!names.isEmpty())
            names += ", ";
        const QByteArrayView name = languageName(code);
        names += name.isEmpty() ? code : name;
    }
    return names;
}

QList<QByteArray> filterWords(const ChannelDetails& details)
{
    QList<QByteArray> words;
    const auto add = [&words](QByteArrayView text) {
        QByteArray folded(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            folded[i] = char(foldedByte(text[i]));
        if (!folded.isEmpty() && !words.contains(folded))
            words.append(folded);
    };
    for (QByteArrayView code : listItems(details.languages)) {
        add(code);
        // A code the table does not know has an empty name, which add() drops.
        add(languageName(code));
    }
    add(details.quality);
    for (QByteArrayView label : listItems(details.labels))
        add(label);
    return words;
}

}
