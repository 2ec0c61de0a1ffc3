// SPDX-License-Identifier: GPL-3.0-or-later
// The details of the channels, as the archive sends them and as the
// program's own file holds them: whatever comes in, every value kept is one
// the program may show, send as a header or fetch, and the file the program
// writes from them reads back the same.

#include "FuzzSupport.h"

#include "catalogue/ChannelCatalogue.h"
#include "catalogue/ChannelDetailsStore.h"

namespace {
void checkAccepted(const ChannelDetails& details)
{
    for (int field = 0; field < ChannelDetails::FieldCount; ++field) {
        const auto which = ChannelDetails::Field(field);
        const QByteArray& value = details[which];
        if (value.isEmpty())
            continue;
        // Kept values are their own accepted form.
        FUZZ_CHECK(Details::acceptedDetail(which, value) == value);
        FUZZ_CHECK(!value.contains('\t') && !value.contains('\n') && !value.contains('\r'));
    }
    if (!details.logo.isEmpty())
        FUZZ_CHECK(Details::isWebAddress(details.logo));
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    // Inputs of odd length come from the archive, the others from the
    // program's own file.
    using Source = ChannelDetailsStore::Source;
    const Source source = size % 2 != 0 ? Source::Archive : Source::OwnFile;
    ChannelDetailsStore store;
    const ChannelDetailsStore::ReadReport report = store.read(bytes, source);
    if (report.error != ChannelDetailsStore::ReadReport::Error::None) {
        FUZZ_CHECK(store.isEmpty());
        return 0;
    }

    // A catalogue of the ids the text names, so that every record is bound.
    QByteArray channels;
    const QByteArray text = store.text();
    // The archive never speaks for this machine's own channels.
    if (source == Source::Archive)
        FUZZ_CHECK(!text.contains("\n-1\t"));
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype tab = line.indexOf('\t');
        if (tab <= 0 || line.startsWith('#') || line.startsWith("id\t"))
            continue;
        const QByteArray id = line.first(tab);
        const QByteArray stream = line.mid(line.lastIndexOf('\t') + 1);
        channels += id + "|Name|" + (stream.isEmpty() ? QByteArray("http://s.example/") : stream)
            + "|0|mp||Country|Unknown||0|0|0|0|0|0|0\n";
    }
    ChannelCatalogue catalogue;
    catalogue.load(channels, true);
    for (qsizetype i = 0; i < catalogue.size(); ++i) {
        checkAccepted(store.details(catalogue, i));
        const qsizetype count = store.streamCount(catalogue, i);
        FUZZ_CHECK(qsizetype(store.alternatives(catalogue, i).size()) == (count > 1 ? count - 1 : 0));
    }
    const std::vector<quint32>& facets = store.channelFacets(catalogue);
    FUZZ_CHECK(facets.size() == size_t(catalogue.size()));
    for (quint32 facet : facets)
        FUZZ_CHECK(qsizetype(facet) < store.facetCount());

    // The program's file of it reads back the same, the archive's and this
    // machine's alike.
    ChannelDetailsStore again;
    FUZZ_CHECK(again.read(text, ChannelDetailsStore::Source::OwnFile).error
        == ChannelDetailsStore::ReadReport::Error::None);
    FUZZ_CHECK(again.text() == text);
    return 0;
}
