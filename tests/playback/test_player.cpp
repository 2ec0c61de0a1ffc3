// SPDX-License-Identifier: GPL-3.0-or-later
#include "playback/Player.h"

#include "ScriptedEngine.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using Failure = MediaEngine::Failure;

namespace {
// Drives a Player through a ScriptedEngine, which records each address it is asked to open in
// `played` and passes on the states, failures and first pictures that a test injects. A test
// builds a request with channel(), hands it to the player, then plays the engine's part and checks
// the player's state, the addresses asked for and the signals emitted. Reports take effect within
// the call, so most checks follow directly; only reconnect pauses and the sound-only delay need
// the event loop, which the QTRY macros run. Signal spies have to exist before play(), since
// connecting is announced during that call.
StreamSource stream(const QByteArray& address, qsizetype catalogueIndex = -1)
{
    StreamSource source;
    source.address = address;
    source.catalogueIndex = catalogueIndex;
    return source;
}

// A channel with its own stream and `alternatives` others.
PlayRequest channel(int alternatives)
{
    PlayRequest request;
    request.player = PlayerKind::WindowsMedia;
    request.stream = stream("http://h/0", 0);
    // Only the channel's own stream carries a user agent; the alternatives keep default headers.
    request.stream.headers.userAgent = "Agent/0";
    for (int i = 1; i <= alternatives; ++i)
        request.alternatives.append(stream("http://h/" + QByteArray::number(i), i));
    request.channelName = "News";
    return request;
}

QList<Player::State> statesOf(const QSignalSpy& spy)
{
    QList<Player::State> states;
    for (const QList<QVariant>& arguments : spy)
        states.append(arguments.at(0).value<Player::State>());
    return states;
}

// The index must be below spy.count(). Tests compare the count first, and a failed QCOMPARE leaves
// the test before the read.
PlayOutcome outcomeAt(const QSignalSpy& spy, qsizetype i)
{
    return spy.at(i).at(0).value<PlayOutcome>();
}
}

class TestPlayer : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedEngine> m_engine;
    // Built on a reference to m_engine, so it must be created after the engine and destroyed
    // before it.
    std::unique_ptr<Player> m_player;

private Q_SLOTS:
    // Qt Test runs this before every test function and every data row, so no request, retry count
    // or `played` entry carries over.
    void init()
    {
        m_engine = std::make_unique<ScriptedEngine>();
        m_player = std::make_unique<Player>(*m_engine);
        // Short pauses, growing as the program's do.
        m_player->setReconnectPauses({ 10ms, 20ms, 40ms });
    }
    void cleanup()
    {
        m_player.reset();
        m_engine.reset();
    }

    void playsTheStreamWithItsHeaders()
    {
        QSignalSpy states(m_player.get(), &Player::stateChanged);
        QSignalSpy settled(m_player.get(), &Player::attemptSettled);
        m_player->play(channel(2));
        QCOMPARE(m_engine->played, QList<QByteArray> { "http://h/0" });
        QCOMPARE(m_engine->playedHeaders.first().userAgent, QByteArray("Agent/0"));
        QCOMPARE(m_player->state(), Player::State::Connecting);
        // Three is the channel's own stream plus its two alternatives.
        QCOMPARE(m_player->streamCount(), 3);
        m_engine->report(MediaEngine::State::Playing);
        QCOMPARE(m_player->state(), Player::State::Connecting); // no picture yet
        m_engine->reportVideo();
        // Exactly two entries: the engine's Playing report without a picture must not have
        // announced anything.
        QCOMPARE(
            statesOf(states), (QList<Player::State> { Player::State::Connecting, Player::State::Playing }));
        QCOMPARE(settled.count(), 1);
        const PlayOutcome outcome = outcomeAt(settled, 0);
        QVERIFY(outcome.played);
        // Outcomes number streams from 1, while streamIndex() and playStream() count from 0.
        QCOMPARE(outcome.streamNumber, 1);
        QCOMPARE(outcome.streamCount, 3);
        // Zero is valid, as the scripted picture can arrive within the same millisecond.
        QVERIFY(outcome.msToFirstFrame >= 0);
        QCOMPARE(outcome.failure, Failure::None);
        QCOMPARE(outcome.stream.address, QByteArray("http://h/0"));
    }

    // What the pane and the status bar do when the player says it connects
    // (the connecting picture, the text) must not hold up the stream's
    // opening: by then the engine has been asked for it, for the channel's
    // own stream and for an alternative that takes over.
    void streamIsAskedForBeforeConnectingIsAnnounced()
    {
        QList<QList<QByteArray>> playedWhenAnnounced;
        // Player and test share a thread, so the lambda runs inside the emission and copies
        // `played` as it stands at that moment.
        connect(m_player.get(), &Player::stateChanged, this, [&](Player::State state) {
            if (state == Player::State::Connecting)
                playedWhenAnnounced.append(m_engine->played);
        });
        connect(m_player.get(), &Player::tryingAnotherStream, this,
            [&] { playedWhenAnnounced.append(m_engine->played); });
        m_player->play(channel(1));
        m_engine->reportFailure(Failure::NotFound);
        // Two snapshots, not three: moving to the alternative leaves the state at Connecting, so
        // only tryingAnotherStream reports it.
        QCOMPARE(playedWhenAnnounced,
            (QList<QList<QByteArray>> { { "http://h/0" }, { "http://h/0", "http://h/1" } }));
    }

    // Every way a stream can fail moves on to the channel's next stream, on
    // its own; after the last the player fails with the last stream's reason.
    void failedStreamsGiveWayToTheOthers_data()
    {
        QTest::addColumn<Failure>("first");
        QTest::addColumn<Failure>("second");
        QTest::newRow("not found, then forbidden") << Failure::NotFound << Failure::Forbidden;
        QTest::newRow("refused, then no answer") << Failure::Refused << Failure::NoAnswer;
        QTest::newRow("unreachable, then not playable") << Failure::CannotReach << Failure::NotPlayable;
    }
    void failedStreamsGiveWayToTheOthers()
    {
        QFETCH(Failure, first);
        QFETCH(Failure, second);
        QSignalSpy trying(m_player.get(), &Player::tryingAnotherStream);
        QSignalSpy settled(m_player.get(), &Player::attemptSettled);
        m_player->play(channel(1));
        m_engine->reportFailure(first);
        QCOMPARE(m_engine->played, (QList<QByteArray> { "http://h/0", "http://h/1" }));
        QCOMPARE(trying.count(), 1);
        QCOMPARE(trying.at(0).at(0).toInt(), 1);
        QCOMPARE(m_player->streamIndex(), 1);
        QCOMPARE(m_player->state(), Player::State::Connecting);
        m_engine->reportFailure(second);
        QCOMPARE(m_player->state(), Player::State::Failed);
        QCOMPARE(m_player->failure(), second);
        // Still two: the player neither wraps round to the first stream nor retries one that never
        // showed a picture.
        QCOMPARE(m_engine->played.size(), 2);
        QCOMPARE(settled.count(), 2);
        QCOMPARE(outcomeAt(settled, 0).failure, first);
        QCOMPARE(outcomeAt(settled, 0).streamNumber, 1);
        QVERIFY(!outcomeAt(settled, 0).played);
        QCOMPARE(outcomeAt(settled, 1).failure, second);
        QCOMPARE(outcomeAt(settled, 1).streamNumber, 2);
    }

    void anAlternativeThatPlaysIsTheStream()
    {
        QSignalSpy settled(m_player.get(), &Player::attemptSettled);
        // Streams 0 and 1 fail and stream 2 plays, so the fourth is never needed and the last
        // outcome has number 3.
        m_player->play(channel(3));
        m_engine->reportFailure(Failure::NotFound);
        m_engine->reportFailure(Failure::Forbidden);
        m_engine->reportVideo();
        QCOMPARE(m_player->state(), Player::State::Playing);
        QCOMPARE(m_player->currentStream().address, QByteArray("http://h/2"));
        QCOMPARE(m_player->currentStream().catalogueIndex, 2);
        QCOMPARE(settled.count(), 3);
        QVERIFY(outcomeAt(settled, 2).played);
        QCOMPARE(outcomeAt(settled, 2).streamNumber, 3);
    }

    // A live stream that stops after it played is opened again, with
    // growing pauses; one that comes back plays on.
    void aDroppedStreamIsOpenedAgain()
    {
        QSignalSpy states(m_player.get(), &Player::stateChanged);
        m_player->play(channel(1));
        m_engine->reportVideo();
        m_engine->report(MediaEngine::State::Ended);
        QCOMPARE(m_player->state(), Player::State::Reconnecting);
        QCOMPARE(m_engine->played.size(), 1); // after a pause
        QTRY_COMPARE(m_engine->played.size(), 2);
        QCOMPARE(m_engine->played.last(), QByteArray("http://h/0"));
        // During reconnecting, a failure leads to the next pause rather than to the alternative
        // while pauses remain.
        m_engine->reportFailure(Failure::Refused); // still down
        QCOMPARE(m_player->state(), Player::State::Reconnecting);
        QTRY_COMPARE(m_engine->played.size(), 3);
        m_engine->reportVideo();
        QCOMPARE(m_player->state(), Player::State::Playing);
        // Reconnecting appears once although two tries were made, because the failed one did not
        // change the state.
        QCOMPARE(statesOf(states),
            (QList<Player::State> { Player::State::Connecting, Player::State::Playing,
                Player::State::Reconnecting, Player::State::Playing }));
        // Back again: a later drop gets every try once more.
        m_engine->report(MediaEngine::State::Ended);
        QTRY_COMPARE(m_engine->played.size(), 4);
        QCOMPARE(m_player->state(), Player::State::Reconnecting);
    }

    void aStreamThatStaysDownCountsAsFailed()
    {
        QSignalSpy settled(m_player.get(), &Player::attemptSettled);
        QSignalSpy trying(m_player.get(), &Player::tryingAnotherStream);
        m_player->play(channel(1));
        m_engine->reportVideo();
        m_engine->report(MediaEngine::State::Ended);
        // `attempt` is the expected size of `played`: the first opening is 1, and the tries after
        // 10, 20 and 40 ms make it 2, 3 and 4. Each must have been asked for before it can be
        // failed.
        for (int attempt = 2; attempt <= 4; ++attempt) {
            QTRY_COMPARE(m_engine->played.size(), attempt);
            m_engine->reportFailure(Failure::Refused);
        }
        // Three pauses, three tries: then the channel's other stream.
        QCOMPARE(m_engine->played.size(), 5);
        QCOMPARE(m_engine->played.last(), QByteArray("http://h/1"));
        QCOMPARE(trying.count(), 1);
        // One outcome for the first picture and one for giving up the stream; the single retries
        // settle nothing.
        QCOMPARE(settled.count(), 2);
        QVERIFY(!outcomeAt(settled, 1).played);
        QCOMPARE(outcomeAt(settled, 1).failure, Failure::Refused);
        m_engine->report(MediaEngine::State::Ended); // no first picture: not playable
        QCOMPARE(m_player->state(), Player::State::Failed);
        QCOMPARE(m_player->failure(), Failure::NotPlayable);
    }

    void anEndedStreamReadsAsEnded()
    {
        // With no pauses a drop is final at once, and channel(0) has no alternative to turn to.
        // Having shown a picture, the stream fails as Ended, not NotPlayable.
        m_player->setReconnectPauses({});
        m_player->play(channel(0));
        m_engine->reportVideo();
        m_engine->report(MediaEngine::State::Ended);
        QCOMPARE(m_player->state(), Player::State::Failed);
        QCOMPARE(m_player->failure(), Failure::Ended);
    }

    void soundWithoutPicturePlaysAfterAWhile()
    {
        m_player->play(channel(0));
        m_engine->report(MediaEngine::State::Playing);
        QCOMPARE(m_player->state(), Player::State::Connecting);
        // No picture is ever reported, so only the elapsed delay can bring Playing. Waiting up to
        // four times the delay leaves room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(
            m_player->state(), Player::State::Playing, 4 * int(Player::SoundOnlyDelay.count()));
    }

    void stopPauseAndPlayAgain()
    {
        m_player->play(channel(1));
        m_engine->reportVideo();
        m_engine->report(MediaEngine::State::Paused);
        QCOMPARE(m_player->state(), Player::State::Paused);
        m_engine->report(MediaEngine::State::Playing);
        // Resuming needs no new picture.
        QCOMPARE(m_player->state(), Player::State::Playing);
        // The player's controls stop the engine itself.
        m_engine->stop();
        // A stop is not a drop: the player goes Idle instead of reconnecting, and keeps the
        // request for replay().
        QCOMPARE(m_player->state(), Player::State::Idle);
        m_player->replay();
        QCOMPARE(m_engine->played.last(), QByteArray("http://h/0"));
        QCOMPARE(m_player->state(), Player::State::Connecting);
        // Another of the channel's streams, chosen by the user.
        m_player->playStream(1);
        QCOMPARE(m_engine->played.last(), QByteArray("http://h/1"));
        m_player->stop();
        QCOMPARE(m_player->state(), Player::State::Idle);
    }

    void aPageWithoutAPlayerPlaysNothing()
    {
        PlayRequest winamp = channel(1);
        winamp.player = PlayerKind::Winamp;
        m_player->play(channel(0));
        m_player->play(winamp);
        // The one entry is from the first channel. The second request opens nothing, not even its
        // alternative, and also clears the request before it.
        QCOMPARE(m_engine->played.size(), 1);
        QCOMPARE(m_player->state(), Player::State::Idle);
        QVERIFY(!m_player->hasRequest());
    }
};

// Supplies a QCoreApplication, whose event loop the timers need, without requiring a display.
QTEST_GUILESS_MAIN(TestPlayer)
#include "test_player.moc"
