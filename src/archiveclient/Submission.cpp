// SPDX-License-Identifier: GPL-3.0-or-later
#include "Submission.h"

#include "UrlEncoding.h"
#include "core/LenientNumber.h"
#include "core/Settings.h"

#include <algorithm>
#include <span>

namespace {
// The countries a channel can be submitted for, exactly as the server knows them.
constexpr const char* CountryNames[] = {
    "Afghanistan",
    "Albania",
    "Algeria",
    "Andorra",
    "Angola",
    "Argentina",
    "Armenia",
    "Australia",
    "Austria",
    "Azerbaijan",
    "Bahrain",
    "Bangladesh",
    "Belarus",
    "Belgium",
    "Belize",
    "Benin",
    "Bolivia",
    "Bosnia&Herz.",
    "Brazil",
    "Brunei Daris.",
    "Bulgaria",
    "Canada",
    "Chile",
    "China",
    "Colombia",
    "Costa Rica",
    "Cote D'ivoire",
    "Croatia",
    "Cuba",
    "Cyprus",
    "Czech Rep.",
    "Denmark",
    "Djibouti",
    "Dom. Rep.",
    "Ecuador",
    "Egypt",
    "El Salvador",
    "Estonia",
    "Ethiopia",
    "Faroe Islands",
    "Fiji",
    "Finland",
    "Fr. Guiana",
    "Fr. Polynesia",
    "France",
    "Georgia",
    "Germany",
    "Ghana",
    "Greece",
    "Greenland",
    "Guadaloupe",
    "Haiti",
    "Honduras",
    "Hong Kong",
    "Hungary",
    "Iceland",
    "India",
    "Indonesia",
    "Iran",
    "Iraq",
    "Ireland",
    "Israel",
    "Italy",
    "Japan",
    "Jordan",
    "Kazakhstan",
    "Kenya",
    "Korea, North",
    "Korea, South",
    "Kosovo",
    "Latvia",
    "Lebanon",
    "Libya",
    "Lithuania",
    "Luxemburg",
    "Macau",
    "Macedonia",
    "Malaysia",
    "Mali",
    "Malta",
    "Mauritania",
    "Mauritius",
    "Mexico",
    "Mongolia",
    "Morocco",
    "Mozambique",
    "Myanmar",
    "Nepal",
    "Netherlands",
    "New Zealand",
    "Nicaragua",
    "Niger",
    "Nigeria",
    "Norway",
    "Oman",
    "Pakistan",
    "Palestinia",
    "Panama",
    "Paraguay",
    "Peru",
    "Philippines",
    "Poland",
    "Portugal",
    "Puerto Rico",
    "Qatar",
    "Reunion",
    "Romania",
    "Russian fed.",
    "San Marino",
    "Saudi Arabia",
    "Senegal",
    "Serbia",
    "Seychelles",
    "Singapore",
    "Slovakia",
    "Slovenia",
    "South Africa",
    "Spain",
    "Sri Lanka",
    "Suriname",
    "Sweden",
    "Switzerland",
    "Syria",
    "Taiwan",
    "Thailand",
    "Tunesia",
    "Turkey",
    "U. Kingdom",
    "Ukraine",
    "Un. Arab Em.",
    "Uruguay",
    "USA (loc. AL-CA)",
    "USA (loc. CO-HI)",
    "USA (loc. ID-MA)",
    "USA (loc. MI-NY)",
    "USA (loc. NC-TN)",
    "USA (loc. TX-WY)",
    "USA [a-l]",
    "USA [m-z]",
    "Uzbekistan",
    "Vatican City",
    "Venezuela",
    "Vietnam",
    "Zimbabwe",
};

QByteArray withoutSeparators(QByteArray text)
{
    text.replace('|', QByteArrayView());
    text.replace('\n', QByteArrayView());
    return text;
}

QByteArray trimmedSpaces(const QByteArray& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == ' ')
        ++begin;
    while (end > begin && text[end - 1] == ' ')
        --end;
    return text.sliced(begin, end - begin);
}

QByteArray formText(const QByteArray& typed)
{
    return trimmedSpaces(withoutSeparators(typed));
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
}

namespace Submission {

QList<QByteArray> categories(bool adultEnabled)
{
    QList<QByteArray> entries { QByteArray(UnknownEntry) };
    if (adultEnabled)
        entries.append(QByteArrayLiteral("Porno"));
    // The filter's categories, which begin with "Unknown" as well.
    for (const char* name : std::span(CategoryNames).subspan(1))
        entries.append(QByteArray(name));
    return entries;
}

QList<QByteArray> countries(bool adultEnabled, const QList<QByteArray>& moreNames)
{
    QList<QByteArray> entries { QByteArray(UnknownEntry) };
    if (adultEnabled)
        entries.append(adultCountryName());
    const qsizetype firstEntries = entries.size();
    // The archive's names go first, so that the stable sort keeps its
    // spelling ahead of a catalogue's name in other letter case.
    QList<QByteArray> names;
    names.reserve(std::size(CountryNames) + moreNames.size());
    for (const char* name : CountryNames)
        names.append(QByteArray(name));
    names.append(moreNames);
    std::stable_sort(names.begin(), names.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QByteArray& name : names) {
        const bool known = name.isEmpty() || sameName(name, entries.last())
            || std::any_of(entries.cbegin(), entries.cbegin() + firstEntries,
                [&name](const QByteArray& entry) { return sameName(name, entry); });
        if (!known)
            entries.append(name);
    }
    return entries;
}

int mediaTypeIndex(QByteArrayView mediaType)
{
    return mediaType == "mp" || mediaType == "wa" ? 0 : 1;
}

QByteArray mediaTypeCode(int mediaTypeIndex)
{
    return mediaTypeIndex == 0 ? QByteArrayLiteral("mp") : QByteArrayLiteral("rp");
}

bool isStreamUrl(QByteArrayView text)
{
    return text.contains("://");
}

ChannelFields read(const SubmissionForm& form)
{
    ChannelFields values;
    values.name = formText(form.name);
    values.comment = formText(form.description);
    values.homepage = formText(form.homepage);
    values.streamUrl = formText(form.streamUrl);
    values.country = withoutSeparators(form.country);
    values.category = withoutSeparators(form.category);
    values.mediaType = mediaTypeCode(form.mediaTypeIndex);
    values.bitrate = parseLenientInt(form.bitrate);
    return values;
}

ChannelFields readCorrection(const SubmissionForm& form, const ChannelFields& original)
{
    ChannelFields values = read(form);
    const auto keep = [&form](SubmissionForm::Field field, auto& value, const auto& originalValue) {
        if (form.untouched & field)
            value = originalValue;
    };
    keep(SubmissionForm::Name, values.name, original.name);
    keep(SubmissionForm::Description, values.comment, original.comment);
    keep(SubmissionForm::Homepage, values.homepage, original.homepage);
    keep(SubmissionForm::StreamUrl, values.streamUrl, original.streamUrl);
    keep(SubmissionForm::Country, values.country, original.country);
    keep(SubmissionForm::Category, values.category, original.category);
    keep(SubmissionForm::MediaType, values.mediaType, original.mediaType);
    keep(SubmissionForm::Bitrate, values.bitrate, original.bitrate);
    return values;
}

bool isValid(const ChannelFields& values)
{
    return !values.name.isEmpty() && isStreamUrl(values.streamUrl);
}

QByteArray body(const ChannelFields& values)
{
    QByteArray body;
    const auto add = [&body](ArchiveProtocol::ChannelField field, const QByteArray& text) {
        if (!body.isEmpty())
            body.append('&');
        body.append(formField(ArchiveProtocol::ChannelFieldKeys[size_t(field)], urlEncode(text)));
    };
    values.forEach(add, [&add](ArchiveProtocol::ChannelField field, qint32 number) {
        add(field, QByteArray::number(number));
    });
    return body;
}

QByteArray correctionBody(const ChannelFields& values, QByteArrayView channelId)
{
    return body(values) + '&' + formField(ArchiveProtocol::IdKey, encodeId(channelId));
}

Channel newChannel(const ChannelFields& values)
{
    Channel channel;
    apply(values, channel);
    channel.id = CustomChannelId;
    channel.flagState = FlagState::New;
    return channel;
}

}
