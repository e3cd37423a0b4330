// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim_rig.h"

#include "hart/hart_codec.h"

using namespace orvex;

// Builds the in-process rig: the engine owns the fake port, and the clock drives the
// request-to-bus-to-answer path through the callbacks set up here.
SimRig::SimRig()
{
    // A fixed time for the log, so every logged line carries the same stamp from run to run.
    log.Now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
    auto port = std::make_unique<FakeSerialLine>(&clock);
    // The raw pointer is taken before the port is moved into the engine; after the move `port` is
    // empty, and `line` stays valid only as long as `engine` lives.
    line = port.get();
    line->setPortName(QStringLiteral("sim"));
    engine = std::make_unique<TComEngine>(std::move(port), &clock);
    engine->SetLogForm(&log);
    engine->OnReceived = [this](THartLink *, TComRxBuffer &b, uint16_t &n) {
        // Copies exactly n bytes out of the engine's receive buffer, so each completed answer
        // becomes one entry in `answers`.
        answers.append(QByteArray(reinterpret_cast<const char *>(b.data()), n));
    };
    // The three error callbacks all collect only the text, so a test sees them as one list in the
    // order they fired.
    engine->OnError = [this](THartLink *, const QString &t, TComFailureKind) { errors.append(t); };
    engine->OnErrorByDataSend = [this](THartLink *, const QString &t, TComFailureKind) { errors.append(t); };
    engine->OnComEngineTerminatedError = [this](THartLink *, const QString &t, int32_t) { errors.append(t); };
    line->OnWritten = [this](FakeSerialLine *, const QByteArray &bytes) {
        // The request is on the line for 11 bits a byte; the bus hears it at its end.
        const int64_t end = clock.Now() + (paced ? bytes.size() * 11000 / 1200 : 0);
        // For example, a 13-byte request takes 13 * 11000 / 1200 = 119 ms, the integer division
        // dropping the remainder. With `paced` false the bus gets it at the current time.
        clock.CallAt(end, [this, bytes] { bus.Feed(bytes); });
    };
    bus.OnTransmit = [this](const hartsim::SimTransmission &tx) {
        // An answer starts delayMs after the bus has heard the whole request.
        int64_t at = clock.Now() + tx.delayMs;
        if (tx.hangUp) {
            // A hang-up sends no bytes. The port raises a read fault at the answer's time instead.
            clock.CallAt(at, [this] { line->RaiseFault(QString::fromLatin1(kPortReadFailed)); });
            return;
        }
        for (const QByteArray &piece : tx.pieces) {
            const int64_t end = at + (paced ? piece.size() * 11000 / 1200 : 0);
            line->FeedAt(end, piece);
            // Pieces follow one another. Two 10-byte pieces at delay 0 with a 5 ms gap end at 91
            // ms and at 96 + 91 = 187 ms.
            at = end + tx.pieceGapMs;
        }
    };
    engine->Open();
    // Cleared after opening, so a test sees only the log lines of its own exchanges.
    log.Clear_Log();
}

void SimRig::Exchange(const QByteArray &request)
{
    engine->Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
    // Send only queues the write; running the clock until nothing is scheduled carries out the
    // whole chain of OnWritten, Feed, OnTransmit and FeedAt.
    clock.RunUntilIdle();
}

QStringList SimRig::LogClasses() const
{
    QStringList list;
    for (const TLogLine &l : log.Lines())
        list.append(l.ClassName);
    return list;
}

namespace {

QByteArray finish(QByteArray frame)
{
    // The check byte covers the delimiter through the last data byte. The five 0xFF preambles are
    // added after it and so are not part of it.
    frame.append(char(CalcFrameChecksum(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()))));
    return QByteArray(5, char(0xFF)) + frame;
}

} // namespace

QByteArray ShortRequest(uint8_t pollingAddress, uint8_t command, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x02));
    // Only the low six bits of the polling address are kept: 65 becomes 1.
    f.append(char(0x80 | (pollingAddress & 0x3F)));
    f.append(char(command));
    // The byte count is the data size cut to its low eight bits.
    f.append(char(data.size()));
    f.append(data);
    return finish(f);
}

QByteArray LongRequest(const std::array<uint8_t, 5> &address, uint8_t command, const QByteArray &data)
{
    QByteArray f;
    f.append(char(0x82));
    f.append(char(0x80 | (address[0] & 0x3F)));
    for (int i = 1; i < 5; ++i)
        f.append(char(address[size_t(i)]));
    f.append(char(command));
    f.append(char(data.size()));
    f.append(data);
    return finish(f);
}
