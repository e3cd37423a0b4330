// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine_rig.h"

using namespace orvex;

// The fake port and the engine share the rig's manual clock, so time passes only when a test
// advances it.
EngineRig::EngineRig(bool open)
{
    // A fixed time for the log's clock keeps the log entries the same on every run.
    log.Now = [] { return QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)); };
    auto port = std::make_unique<FakeSerialLine>(&clock);
    // The engine takes ownership of the port below; line stays as a plain pointer, valid as long
    // as engine lives.
    line = port.get();
    line->setPortName(QStringLiteral("ttyFAKE0"));
    engine = std::make_unique<TComEngine>(std::move(port), &clock);
    engine->SetLogForm(&log);
    // Every handler records the manual clock's time, so tests can check when each event came as
    // well as what it was.
    engine->OnReceived = [this](THartLink *, TComRxBuffer &buffer, uint16_t &count) {
        answers.append({clock.Now(), QByteArray(reinterpret_cast<const char *>(buffer.data()), count)});
    };
    engine->OnError = [this](THartLink *, const QString &text, TComFailureKind kind) {
        errors.append({clock.Now(), "OnError", text, kind});
    };
    engine->OnErrorByDataSend = [this](THartLink *, const QString &text, TComFailureKind kind) {
        errors.append({clock.Now(), "OnErrorByDataSend", text, kind});
    };
    engine->OnComEngineTerminatedError = [this](THartLink *, const QString &text, int32_t code) {
        // The code is appended to the text, so tests compare a terminated error as, for example,
        // "... -1".
        errors.append({clock.Now(), "OnComEngineTerminatedError", text + QStringLiteral(" ") + QString::number(code)});
    };
    engine->OnStateChanged = [this](THartLink *, const QString &text) { states.append(text); };
    engine->OnMessage = [this](THartLink *, const QString &text) { messages.append(text); };
    // Opening writes log lines, states and messages. These are cleared so each test sees only what
    // it caused; answers and errors are not cleared.
    if (open)
        engine->Open();
    log.Clear_Log();
    states.clear();
    messages.clear();
}

void EngineRig::Send(const QByteArray &frame)
{
    // The size is cast to uint16_t, the count type of the engine's Send.
    engine->Send(reinterpret_cast<const uint8_t *>(frame.constData()), uint16_t(frame.size()));
}

QStringList EngineRig::LogLines() const
{
    QStringList list;
    for (const TLogLine &l : log.Lines())
        list.append(l.ClassName + QLatin1Char('|') + l.Message);
    return list;
}

QStringList EngineRig::LogClasses() const
{
    QStringList list;
    for (const TLogLine &l : log.Lines())
        list.append(l.ClassName);
    return list;
}

QByteArray Hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

QByteArray SampleAnswer()
{
    // FF x5, 06 80 00 0E, rc 00, status 00, 254 151 236 5 5 1 1 8 0 12 34 56, check byte
    QByteArray f = Hex("0680000E0000FE97EC050501010800123456");
    // The check byte is the XOR of the delimiter through the data; the preambles are added
    // afterwards, so they stay out of it.
    uint8_t x = 0;
    for (char c : f)
        x ^= uint8_t(c);
    f.append(char(x));
    return Hex("FFFFFFFFFF") + f;
}

QByteArray SampleRequest() { return Hex("FFFFFFFFFF0280000082"); }
