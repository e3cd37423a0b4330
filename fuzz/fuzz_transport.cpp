// SPDX-License-Identifier: GPL-3.0-or-later
// The transport's receive path driven by a script of line events on a manual clock: sends,
// bytes arriving now or later (in any lumps, before, during and after an exchange), time
// passing, repeats, discards, port faults and reopening. Whatever comes, an answer handed
// on never holds more bytes than its buffer, and the engine keeps working.
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"
#include "transport/com_engine.h"
#include "transport/serial_line.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace orvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    size_t at = 0;
    auto next = [&] { return at < size ? data[at++] : uint8_t(0); };
    auto take = [&](int n) {
        const size_t k = std::min(size_t(n), size - at);
        QByteArray b(reinterpret_cast<const char *>(data + at), qsizetype(k));
        at += k;
        return b;
    };

    ManualClock clock;
    auto owned = std::make_unique<FakeSerialLine>(&clock);
    FakeSerialLine *line = owned.get();
    line->setPortName(QStringLiteral("fuzz"));
    TComEngine engine(std::move(owned), &clock);
    const uint8_t setup = next();
    engine.SetFrameEndDetection(setup & 1);
    engine.SetWaitTimeout(20 + (setup >> 1) * 10);
    engine.SetGapTime(5 + next() % 100);
    engine.SetMaxRetryCount(next() % 4);
    int received = 0;
    engine.OnReceived = [&](THartLink *, TComRxBuffer &, uint16_t &count) {
        if (count > ComRxBufferSize)
            std::abort();
        ++received;
    };
    engine.Open();

    static const QByteArray request = QByteArray::fromHex("FFFFFFFFFF0280000082");
    while (at < size) {
        switch (next() % 9) {
        case 0:
            engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
            break;
        case 1: line->Feed(take(next() % 300)); break;
        case 2: {
            const int64_t t = clock.Now() + next() * 4;
            line->FeedAt(t, take(next() % 300));
            break;
        }
        case 3: clock.Advance(next() * 5); break;
        case 4: engine.ReSendLastFrame(); break;
        case 5: engine.LastFrameDiscard(); break;
        case 6: line->RaiseFault(QStringLiteral("fuzz notice")); break;
        case 7:
            if (next() % 8 == 0)
                line->RaiseFault(QString::fromLatin1(kPortReadFailed));
            break;
        default:
            engine.Close();
            engine.Open();
            break;
        }
    }
    clock.RunUntilIdle(60000);
    // Still able to take an exchange to its end.
    if (engine.Connected()) {
        engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size()));
        clock.RunUntilIdle(60000);
        if (engine.InTransaction())
            std::abort();
    }
    (void)received;
    return 0;
}
