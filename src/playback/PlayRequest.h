// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "catalogue/ChannelDetails.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Which player a watched address gets, in the order the program tries
// them: Winamp for NSV streams when the user asked for it, then the VLC
// plug-in when chosen, then Windows Media or RealPlayer by media type. The
// player page names the player's object; the pane plays every one of them
// with the same engine.
enum class PlayerKind { None, Winamp, Vlc, WindowsMedia, RealPlayer };

// One stream of a channel: where it is and how to ask for it.
struct StreamSource
{
    QByteArray address; // date placeholders already replaced
    StreamHeaders headers;
    // The channel of the catalogue the stream belongs to; -1 for an address
    // the user typed.
    qsizetype catalogueIndex = -1;

    friend bool operator==(const StreamSource&, const StreamSource&) = default;
};

// Everything the pane needs to play a channel, as the controller decided it.
struct PlayRequest
{
    PlayerKind player = PlayerKind::None;
    StreamSource stream;
    // Other streams of the same channel, in the order to try them when the
    // stream fails.
    QList<StreamSource> alternatives;
    QByteArray channelName;
    QByteArray channelId; // empty for a typed address
    QString connectingPicture; // shown while the stream opens
    QByteArray logo; // the channel's logo, an http(s) address, shown over it; empty when none is known
    QString failedPicture; // shown when it fails or ends
    // The player page, for the browser behind the video, and the folder its
    // relative names refer to.
    QByteArray document;
    QString documentBase;

    // Whether the pane's engine plays anything: Winamp plays outside, and a
    // page without a player object plays nothing.
    bool playsInPane() const
    {
        return !stream.address.isEmpty()
            && (player == PlayerKind::Vlc || player == PlayerKind::WindowsMedia
                || player == PlayerKind::RealPlayer);
    }
};
