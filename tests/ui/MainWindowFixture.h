// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/AppCore.h"
#include "catalogue/ChannelFile.h"
#include "ui/IconStrip.h"
#include "ui/MainWindow.h"

#include "ScriptedPrompt.h"
#include "TempDataDir.h"

#include <QTest>

#include <memory>

// The program as start-up builds it, in a temporary data folder, with a
// plain widget in place of the player pane.
struct MainWindowFixture
{
    static QByteArray defaultChannels()
    {
        // The names are out of alphabetical order, one starts in lower case, and the web addresses
        // take http, file and javascript forms or are empty.
        return "1|Zeta|u|100|mp|http://zeta.example/|Peru|News|c|2|0|0|0|0|0|0\n"
               "2|alpha|u|300|mp||Chile|Music|b|-4|0|3|0|0|0|0\n"
               "3|Beta|u|200|mp|file:///etc/passwd|Peru|Sports|a|4|0|0|0|2|0|0\n"
               "4|Gamma|u|50|mp|javascript:alert(1)|Peru|News|d|0|0|0|0|0|0|6\n";
    }

    // Members are destroyed from the bottom up, so the window goes before the icons and core it
    // was built with, and the core before its prompt and data folder.
    std::unique_ptr<TempDataDir> dir;
    std::unique_ptr<ScriptedPrompt> prompt;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<IconStrip> icons = std::make_unique<IconStrip>();
    std::unique_ptr<MainWindow> window;

    bool start(const QByteArray& config, const QByteArray& channels = defaultChannels())
    {
        // A second start in one test drops the old window and core here, before the prompt the old
        // core was given is replaced below.
        reset();
        dir = std::make_unique<TempDataDir>();
        dir->writeFile(QStringLiteral("config.ini"), config);
        // Passing an empty channel list leaves channels.dat out altogether, so the program starts
        // without the file rather than with an empty one.
        if (!channels.isEmpty())
            dir->writeFile(QStringLiteral("channels.dat"), scrambled(channels));
        prompt = std::make_unique<ScriptedPrompt>();
        core = std::make_unique<AppCore>(*prompt, ServerAddresses::builtIn());
        // Beside the test program lie the languages of the build tree.
        core->startUp({ QStringLiteral("/portable") },
            QCoreApplication::applicationDirPath() + QStringLiteral("/telvoran"), dir->path());
        window = std::make_unique<MainWindow>(*core, *icons, new QWidget);
        window->showAtStart();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return false;
        core->loadFavorites();
        core->loadChannelFile();
        return true;
    }

    void reset()
    {
        // Users go before what they use: first the window, then the core, then the folder. The
        // prompt and the icons stay.
        window.reset();
        core.reset();
        dir.reset();
    }
};
