// SPDX-License-Identifier: GPL-3.0-or-later
#include "io_system.h"

#include "cli_network.h"

#include "network/hart_network.h"
#include "transport/com_engine.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>

using namespace orvex;

namespace clinet {

namespace {

// The response code the code treats as "no more sub-devices" when it comes back from command 84.
constexpr uint8_t InvalidSelection = IoInvalidSelection;
// The data length quoted in the error text when ParseIoCapabilities rejects the answer to command
// 74.
constexpr int Cmd74Size = 8;
// Upper bound on the sub-device indices asked for, whatever count the gateway gives in its answer
// to 74.
constexpr int MaxSubDevices = IoMaxSubDevices;

// One exchange on the engine, its owner's handlers put back afterwards.
bool Exchange(THartLink &e, const QByteArray &request, QByteArray *answer, QString *why)
{
    // The owner's three handlers are saved first and put back at the end on every path, so the
    // lambdas below, which capture this frame's locals by reference, are gone from the engine
    // before the frame is.
    const TComReceivedEvent received = e.OnReceived;
    const TCEErrorEvent error = e.OnError;
    const TCEErrorEvent sendError = e.OnErrorByDataSend;
    bool answered = false;
    QEventLoop loop;
    // The answer is copied out of the engine's receive buffer before the loop quits, because the
    // buffer belongs to the engine and is reused.
    e.OnReceived = [&](THartLink *, TComRxBuffer &b, uint16_t &n) {
        answered = true;
        *answer = QByteArray(reinterpret_cast<const char *>(b.data()), n);
        loop.quit();
    };
    e.OnError = [&](THartLink *, const QString &text, TComFailureKind) {
        *why = text;
        loop.quit();
    };
    // A failure while sending ends the exchange the same way as any other engine error, with its
    // text in *why.
    e.OnErrorByDataSend = e.OnError;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        *why = QStringLiteral("no end of the exchange");
        loop.quit();
    });
    // The deadline only guards against an engine that never reports an end: wait time × (retries +
    // 1) + 5 s; a 500 ms wait with 3 retries gives 500 × 4 + 5000 = 7000 ms.
    deadline.start(int(e.WaitTimeout()) * (e.MaxRetryCount() + 1) + 5000);
    // The loop only runs when Send accepted the request; an error handler that fired during Send
    // keeps its text, otherwise a generic reason is set.
    if (e.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size())))
        loop.exec();
    else if (why->isEmpty())
        *why = QStringLiteral("the request was not sent");
    e.OnReceived = received;
    e.OnError = error;
    e.OnErrorByDataSend = sendError;
    // Only OnReceived sets this, so an engine error and the deadline both give false with *why
    // filled.
    return answered;
}

} // namespace

IoQueryResult QuerySubDevices(CliNetwork &cn, const LongAddress &address, IoCapabilities *capabilities,
                              QList<SubDeviceSummary> *subDevices, QString *why)
{
    THartLink &e = *cn.Net().ComEngine();
    subDevices->clear();
    QByteArray answer;
    uint8_t command = 0, rc = 0;
    QByteArray data;
    QString failure;
    // Command 74 is sent with no data bytes; a no-answer counts as "not supported" unless the port
    // itself failed.
    if (!Exchange(e, IoLongRequest(address, 74, {}), &answer, &failure)) {
        // A gateway that refuses the command or does not answer it is taken as a device
        // without sub-devices; a failed port is reported.
        if (cn.PortFailed()) {
            *why = failure;
            return IoQueryResult::Failed;
        }
        return IoQueryResult::NotSupported;
    }
    // The answer must be readable and echo command 74; a readable answer for another command is a
    // failure, not a refusal.
    if (!IoSlaveAnswer(answer, &command, &rc, &data) || command != 74) {
        *why = QStringLiteral("the answer to command 74 is not readable");
        return IoQueryResult::Failed;
    }
    // Response codes 0 and 8 both go on to parse the data; every other code ends here as
    // NotSupported and leaves *why untouched.
    if (rc != 0 && rc != 8)
        return IoQueryResult::NotSupported; // 64: not implemented, and any other refusal
    if (!ParseIoCapabilities(data, capabilities)) {
        *why = QStringLiteral("the answer to command 74 has %1 data bytes, not %2").arg(data.size()).arg(Cmd74Size);
        return IoQueryResult::Failed;
    }
    // Sub-devices are asked for at indices 1 to devices − 1, capped at MaxSubDevices; devices = 5
    // asks for 1..4, and devices ≤ 1 asks for none and returns Listed with an empty list.
    const int last = std::min(capabilities->devices - 1, MaxSubDevices);
    for (int index = 1; index <= last; ++index) {
        QByteArray request;
        // The index goes out big-endian in two bytes: 258 gives 0x01 0x02.
        request.append(char(index >> 8));
        request.append(char(index & 0xFF));
        answer.clear();
        // Any failed sub-device ends the whole query as Failed; the entries appended before it
        // stay in *subDevices.
        if (!Exchange(e, IoLongRequest(address, 84, request), &answer, &failure)) {
            *why = QStringLiteral("sub-device %1: %2").arg(index).arg(failure);
            return IoQueryResult::Failed;
        }
        if (!IoSlaveAnswer(answer, &command, &rc, &data) || command != 84) {
            *why = QStringLiteral("sub-device %1: the answer to command 84 is not readable").arg(index);
            return IoQueryResult::Failed;
        }
        // An invalid-selection code is taken as the end of the list rather than an error, so the
        // result is Listed with the entries gathered so far.
        if (rc == InvalidSelection)
            break; // fewer devices than counted: the list ends here
        SubDeviceSummary s;
        // Codes 0 and 8 are accepted here too, but only with data that ParseSubDevice accepts.
        if ((rc != 0 && rc != 8) || !ParseSubDevice(data, &s)) {
            *why = QStringLiteral("sub-device %1: command 84 answered with response code %2 and %3 data bytes")
                       .arg(index)
                       .arg(rc)
                       .arg(data.size());
            return IoQueryResult::Failed;
        }
        subDevices->append(s);
    }
    return IoQueryResult::Listed;
}

} // namespace clinet
