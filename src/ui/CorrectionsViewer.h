// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "WatchAndOpenCallbacks.h"
#include "ToolDialog.h"
#include "archiveclient/CorrectionsFile.h"
#include "catalogue/Channel.h"

class ArchiveClient;
class QLabel;
class QPushButton;
class QTreeWidget;
class UiText;

// The corrections other users sent for one channel, under the channel as the
// catalogue holds it (the red first row). The user can play any row and
// recommend a correction or mark it as spam for the archive's moderators.
class CorrectionsViewer : public ToolDialog
{
    Q_OBJECT

public:
    static constexpr QSize InnerSize { 600, 330 };
    static const QColor ChannelColour;
    static const QColor OtherStreamColour;
    enum Column {
        RatingColumn,
        NameColumn,
        CountryColumn,
        CategoryColumn,
        BitrateColumn,
        MediaTypeColumn,
        CommentColumn,
        StreamUrlColumn,
        HomepageColumn,
        ColumnCount
    };

    CorrectionsViewer(
        QWidget* owner, const UiText& texts, ArchiveClient& client, Channel channel, WatchFunction watch);

    // Fetches the corrections from the server and lists them below the channel.
    void loadCorrections();
    void addCorrections(const QList<Correction>& corrections);

    QTreeWidget* list() const { return m_list; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addChannelRow();
    void listClicked(bool doubleClick);
    int selectedRow() const;
    void watchSelected();
    void judgeSelected(bool recommend);

    ArchiveClient& m_client;
    Channel m_channel;
    WatchFunction m_watch;
    QLabel* m_label = nullptr;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_watchButton = nullptr;
    QPushButton* m_recommendButton = nullptr;
    QPushButton* m_spamButton = nullptr;
};
