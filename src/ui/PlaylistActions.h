// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ToolDialog.h"
#include "core/SafeFile.h"

#include <QFileDialog>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

class AppCore;
class HttpTransport;
class MainWindow;

class QLineEdit;

// Asks where a playlist comes from: a file (with a Browse button) or a web
// address typed or pasted in.
class ImportPlaylistDialog : public ToolDialog
{
    Q_OBJECT

public:
    ImportPlaylistDialog(AppCore& core, QWidget* owner, std::function<QFileDialog*()> openFileDialog,
        std::function<void(const QString& source)> import);

    QLineEdit* sourceField() const { return m_source; }

private:
    void browse();
    void confirm();

    std::function<QFileDialog*()> m_openFileDialog;
    std::function<void(const QString& source)> m_import;
    QLineEdit* m_source = nullptr;
};

// "Export playlist..." and "Import playlist..." of the File menu: the rows
// the list shows go out as a playlist that other players read, and a
// playlist from a file or a web address comes in as favourites.
class PlaylistActions : public QObject
{
    Q_OBJECT

public:
    // Downloads go out on `transport`, which shows them in its progress display.
    PlaylistActions(AppCore& core, HttpTransport& transport, MainWindow& window, QObject* parent = nullptr);

    // Asks for a file, then writes the shown rows into it in the order shown.
    void exportPlaylist();
    // Asks for a file or an address, then imports it.
    void importPlaylist();
    // Reads the playlist at a file path or an http(s) address; the channels
    // it brings become favourites, and the user hears what came in and what
    // did not. `finished` runs at the end, whatever happened.
    void importFrom(const QString& source, std::function<void()> finished = {});

    // Where the file dialogs open; the user's home folder at first, then
    // wherever the last one was left.
    void setFolder(const QString& folder) { m_folder = folder; }
    // The platform's own file dialogs, or Qt's (which tests drive).
    void setNativeFileDialogs(bool native) { m_nativeFileDialogs = native; }
    // What playlists are written through; tests make the writes fail.
    void setSaveFileMaker(SaveFileMaker makeFile) { m_makeSaveFile = std::move(makeFile); }

    // The open dialogs, or null.
    QFileDialog* fileDialog() const { return m_fileDialog; }
    ImportPlaylistDialog* importDialog() const { return m_importDialog; }

Q_SIGNALS:
    // An imported playlist names the programme guide of its channels.
    void guideFound(const QByteArray& address);

private:
    QFileDialog* openFileDialog(bool save);
    std::vector<qsizetype> shownChannels() const;
    QString suggestedFileName() const;
    void writePlaylist(const QString& path);
    void importFile(const QString& path);
    void importBytes(const QByteArray& bytes);

    AppCore& m_core;
    HttpTransport& m_transport;
    MainWindow& m_window;
    QString m_folder;
    bool m_nativeFileDialogs = true;
    SaveFileMaker m_makeSaveFile = makeSaveFile;
    QPointer<QFileDialog> m_fileDialog;
    QPointer<ImportPlaylistDialog> m_importDialog;
};
