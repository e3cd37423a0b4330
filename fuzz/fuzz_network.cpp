// SPDX-License-Identifier: GPL-3.0-or-later
// The network engine fed fuzzed answers through a fake line on a manual clock: detection,
// the tag batch over all devices, a single-device batch and polling. Each request the
// engine writes takes the next answer from the input: silence, raw bytes, a well-framed
// answer to the request with fuzzed codes and data (its byte count perhaps claiming more),
// or a ZR560's command 0 answer, so the later steps are reached. Answers may come late or
// in two pieces. Everything runs in virtual time.
#include "devices/device_slots.h"
#include "hart/hart_codec.h"
#include "hart/hart_frame.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "support/fake_serial_line.h"
#include "support/manual_clock.h"
#include "transport/com_engine.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdint>
#include <memory>

using namespace orvex;

namespace {

struct Script {
    const uint8_t *p;
    size_t n;
    size_t at = 0;
    bool more() const { return at < n; }
    uint8_t next() { return at < n ? p[at++] : 0; }
    QByteArray take(int count)
    {
        const size_t k = std::min(size_t(count), n - at);
        QByteArray b(reinterpret_cast<const char *>(p + at), qsizetype(k));
        at += k;
        return b;
    }
};

// The answer frame to a request: same address (slave delimiter), same command.
QByteArray framedAnswer(const QByteArray &request, uint8_t rc, uint8_t status, const QByteArray &data, int extra)
{
    const auto *b = reinterpret_cast<const uint8_t *>(request.constData());
    const int at = HARTFindDelimiter(b, int(request.size()));
    if (at < 0)
        return {};
    THART_FrameLayout l;
    HARTFrameLayout(b + at, int(request.size()) - at, l);
    if (!l.HeaderComplete)
        return {};
    QByteArray f(1, char(l.LongFrame ? 0x86 : 0x06));
    f.append(request.mid(at + 1, l.AddressLen));
    f.append(char(b[at + l.CommandPos]));
    const int count = 2 + int(data.size()) + extra;
    f.append(char(count > 255 ? 255 : count));
    f.append(char(rc));
    f.append(char(status));
    f.append(data);
    f.append(char(CalcFrameChecksum(reinterpret_cast<const uint8_t *>(f.constData()), int(f.size()))));
    return QByteArray(5, char(0xFF)) + f;
}

QByteArray answerFor(Script &s, const QByteArray &request)
{
    switch (s.next() % 6) {
    case 0: return {}; // silence
    case 1: return s.take(s.next() % 80);
    case 2: {
        const uint8_t rc = s.next() % 4 == 0 ? s.next() : 0;
        const uint8_t status = s.next();
        return framedAnswer(request, rc, status, s.take(s.next() % 64), 0);
    }
    case 3: {
        const uint8_t status = s.next();
        const int extra = 1 + s.next() % 4;
        return framedAnswer(request, 0, status, s.take(s.next() % 64), extra);
    }
    default: {
        // A ZR560 (HART 5 or 7) answering command 0, whatever was asked.
        const bool h7 = s.next() & 1;
        QByteArray d = QByteArray::fromHex(h7 ? "FE00EC0507020E1800" : "FE97EC0505020E1800");
        d.append(char(0x12));
        d.append(char(0x34));
        d.append(char(s.next()));
        if (h7)
            d.append(QByteArray::fromHex("05040000000097009701"));
        return framedAnswer(request, 0, 0, d, 0);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_network";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // The maker's other transmitters get their slot too: every kind of slot is exercised.
    static const bool registered = (RegisterDeviceSlotFactory(true), true);
    (void)registered;
    if (size < 2)
        return 0;

    Script s{data, size};
    ManualClock clock;
    auto owned = std::make_unique<FakeSerialLine>(&clock);
    FakeSerialLine *line = owned.get();
    line->setPortName(QStringLiteral("fuzz"));
    TNodeNetworkSettingsHolder settings;
    settings.SetSelectedComPort(QStringLiteral("fuzz"));
    settings.SetCycleTime(200);
    settings.SetGapTime(50);
    settings.SetFrameEndDetection(s.next() & 1);
    std::unique_ptr<THARTNetwork> net = AssembleHARTNetwork(nullptr, 1, settings, std::move(owned), &clock);
    line->OnWritten = [&](FakeSerialLine *l, const QByteArray &request) {
        const QByteArray answer = answerFor(s, request);
        if (answer.isEmpty())
            return;
        const uint8_t timing = s.next();
        const int64_t at = clock.Now() + 10 + (timing & 0x0F) * 30; // up to 460 ms: some come too late
        if (timing & 0x10) {
            const int cut = int(answer.size()) / 2;
            l->FeedAt(at, answer.left(cut));
            l->FeedAt(at + 10 + (timing >> 5) * 20, answer.mid(cut));
        } else {
            l->FeedAt(at, answer);
        }
    };
    net->ComEngine()->Open();

    const int64_t limit = 120000;
    net->SetOnlyFirstDetect(false);
    if (net->Detect(uint8_t(s.next() % 3)))
        clock.RunUntilIdle(limit);
    if (net->GetDeviceCount() > 0 && net->GetTagsMessage())
        clock.RunUntilIdle(limit);
    if (net->GetDeviceCount() > 0 && net->GetDevice(0)) {
        net->GetDevice(0)->PrepareIdentBatch();
        if (net->StartSingleBatchCommandList(0, sys_stat_GETDevINFO))
            clock.RunUntilIdle(limit);
    }
    if (net->GetDeviceCount() > 0) {
        net->SetPollingNoWindowModeEnabled(true);
        net->AddItemToPollingList(0);
        if (net->DevicePollingOn_ATNoWindowModeEnabled()) {
            clock.RunUntilIdle(20000); // polling never ends by itself
            net->DevicesPollingStopImmediately();
            clock.RunUntilIdle(limit);
        }
    }
    line->OnWritten = nullptr;
    net.reset();
    return 0;
}
