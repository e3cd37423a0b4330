// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli_network.h"
#include "cli_options.h"
#include "cli_outcome.h"
#include "listening_line.h"

#include "devicedata/device_names.h"
#include "devicedata/identity.h"
#include "devices/device_slots.h"
#include "hart/hart_generic.h"
#include "network/hart_network.h"
#include "network/network_assembly.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"
#include "transport/hartip_line.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace orvex;

namespace clinet {

// --- Ctrl-C, SIGTERM, SIGHUP -----------------------------------------------------------------------------

namespace {
// A plain global, because a signal handler cannot reach a member. -1 means no pipe is active.
int signalWriteEnd = -1;

// Only writes one byte to the pipe, which is all a signal handler may do. The event loop's
// notifier then does the real work outside the handler.
void onStopSignal(int)
{
    const char c = 1;
    if (signalWriteEnd >= 0)
        [[maybe_unused]] const ssize_t n = ::write(signalWriteEnd, &c, 1);
}
} // namespace

struct CliNetwork::SignalPipe {
    int fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier;
    // Ctrl-C, a polite kill and a closed terminal all ask for the same orderly stop.
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    // The handlers these signals had before, restored in the destructor; installed records which
    // sigaction calls succeeded.
    struct sigaction previous[3] {};
    bool installed[3] = {};

    ~SignalPipe()
    {
        for (int i = 0; i < 3; ++i)
            if (installed[i])
                ::sigaction(kSignals[i], &previous[i], nullptr);
        // Cleared before the descriptors are closed, so a signal arriving during teardown cannot
        // write to a closed or reused descriptor. The notifier goes before its read end for the
        // same reason.
        signalWriteEnd = -1;
        notifier.reset();
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
};

CliNetwork::CliNetwork(const cli::LineOptions &options) : m_signals(std::make_unique<SignalPipe>())
{
    RegisterDeviceSlotFactory();
    TNodeNetworkSettingsHolder settings;
    settings.SetSelectedComPort(options.port);
    settings.SetCycleTime(uint32_t(options.waitTimeout));
    settings.SetGapTime(uint32_t(options.gapTime));
    settings.SetFrameEndDetection(options.frameEnd);
    // The network takes ownership of the line; m_line keeps only a non-owning pointer for later
    // inspection.
    auto line = std::make_unique<ListeningLine>(MakeLineForPort(options.port));
    m_line = line.get();
    m_net = AssembleHARTNetwork(nullptr, 1, settings, std::move(line));
    onInterrupt = [this] { m_net->CancelInProgressProcess(); };

    // The write end is non-blocking, so a handler never blocks on a full pipe. If pipe2 fails, no
    // handlers are installed and the default signal behaviour stays.
    if (::pipe2(m_signals->fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        signalWriteEnd = m_signals->fds[1];
        m_signals->notifier = std::make_unique<QSocketNotifier>(m_signals->fds[0], QSocketNotifier::Read);
        QObject::connect(m_signals->notifier.get(), &QSocketNotifier::activated, [this] {
            char c;
            // Drains every pending byte, so several signals in a row cause one notification, not a
            // stream of them.
            while (::read(m_signals->fds[0], &c, 1) > 0) {
            }
            m_interrupted = true;
            if (onInterrupt)
                onInterrupt();
        });
        struct sigaction sa {};
        sa.sa_handler = onStopSignal;
        sigemptyset(&sa.sa_mask);
        for (int i = 0; i < 3; ++i)
            m_signals->installed[i] = ::sigaction(SignalPipe::kSignals[i], &sa, &m_signals->previous[i]) == 0;
    }
}

CliNetwork::~CliNetwork()
{
    // Signal handling is torn down before the network is released, so a late signal cannot reach
    // onInterrupt while m_net is being destroyed.
    m_signals.reset();
    m_net.reset();
}

bool CliNetwork::Open(QString *error)
{
    THartLink *engine = m_net->ComEngine();
    QString why;
    // Collects the last message the engine reports while opening, for use as the error text. It is
    // cleared again before why goes out of scope, because the lambda holds why by reference.
    engine->OnMessage = [&why](THartLink *, const QString &text) { why = text; };
    engine->Open();
    engine->OnMessage = nullptr;
    if (engine->Connected())
        return true;
    *error = why.isEmpty() ? QStringLiteral("cannot open %1").arg(engine->Port()) : why;
    return false;
}

bool CliNetwork::PortFailed() const
{
    const THartLink *engine = m_net->ComEngine();
    return engine->TerminatedErrorOn() || !engine->Connected();
}

int CliNetwork::Exec()
{
    // Covers a Quit that came before the loop was entered, for example from a callback fired
    // synchronously inside the call that started the work. The stored code is returned without
    // running a loop.
    if (m_quitPending) {
        m_quitPending = false;
        return m_code;
    }
    QEventLoop loop;
    // Application shutdown also ends this loop, in which case the last code set by Quit is
    // returned.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &loop, &QEventLoop::quit);
    m_quit = [&loop](int) { loop.quit(); };
    const int r = loop.exec();
    m_quit = nullptr;
    m_quitPending = false;
    (void)r;
    return m_code;
}

void CliNetwork::Quit(int code)
{
    m_code = code;
    m_quitPending = true;
    if (m_quit)
        m_quit(code);
}

// Counts the answering addresses and lists them in arrival order. Returns true only if detection
// reached its normal end; cancellation, a fatal detection error or a failed start give false, with
// error set in the first two and the last.
bool detectAll(CliNetwork &cn, uint8_t last, QString *error, int *answered, QList<int> *answeredAt)
{
    THARTNetwork &net = cn.Net();
    bool ended = false;
    if (answered)
        *answered = 0;
    if (answeredAt)
        answeredAt->clear();
    net.OnDeviceDetected = [answered, answeredAt](THARTNetwork *, uint8_t address, const THART_Generic &,
                                                  THARTNetwork::TAddDetectedResult) {
        if (answered)
            ++*answered;
        if (answeredAt)
            answeredAt->append(address);
    };
    // These callbacks hold locals of this function by reference, which is why they are all cleared
    // before returning.
    net.OnEndOfDetect = [&](THARTNetwork *, uint8_t) {
        ended = true;
        cn.Quit(0);
    };
    net.OnDetectCancelByUser = [&](THARTNetwork *, uint8_t) {
        *error = QStringLiteral("detection cancelled");
        cn.Quit(1);
    };
    net.OnErrorByDeviceDetect = [&](THARTNetwork *, uint8_t, const QString &msg, bool end) {
        // Errors without the end flag are passed over, so detection carries on past devices that
        // fail.
        if (end) {
            *error = msg;
            cn.Quit(1);
        }
    };
    net.SetOnlyFirstDetect(false);
    if (!net.Detect(last)) {
        *error = QStringLiteral("detection did not start");
        return false;
    }
    // The loop runs only while detection is still in progress.
    if (net.DetectingIsProgress())
        cn.Exec();
    net.OnEndOfDetect = nullptr;
    net.OnDetectCancelByUser = nullptr;
    net.OnErrorByDeviceDetect = nullptr;
    net.OnDeviceDetected = nullptr;
    return ended;
}

// Replays the heard bytes through a fresh device object set up for a unique-ID read, to tell why
// the scan did not accept them. An empty result means nothing was heard.
QString whyNotTaken(const QByteArray &bytes, uint8_t address)
{
    if (bytes.isEmpty())
        return {};
    THART_Generic probe;
    probe.RdUniqueID(address);
    const cli::Verdict v = cli::JudgeAnswer(probe, probe.Process(bytes), bytes);
    if (v.outcome == cli::Outcome::Ok)
        return QStringLiteral("an answer came that the scan did not take");
    if (v.outcome == cli::Outcome::Garbled)
        return cli::GarbledReason(probe, bytes);
    return v.message;
}

QString lastExchangeProblem(CliNetwork &cn, const THART_Generic &dev)
{
    // The checks go from the most basic cause to the most specific: a failed port, then a refusal
    // from the line, then silence, then a judgement of the bytes that came back.
    if (cn.PortFailed())
        return cli::PortFailedText(cn.Net().ComEngine()->Port());
    if (const QString refusal = cn.Line().RefusalSinceWrite(); !refusal.isEmpty())
        return refusal;
    const QByteArray heard = cn.Line().HeardSinceWrite();
    if (heard.isEmpty())
        return QStringLiteral("no answer to command %1").arg(dev.CmdTransmitted());
    const cli::Verdict v = cli::JudgeAnswer(dev, dev.GetComError(), heard);
    return v.message.isEmpty() ? QStringLiteral("the answer to command %1 was not taken").arg(dev.CmdTransmitted())
                               : v.message;
}

QString deviceName(const THART_Generic &dev)
{
    return QStringLiteral("address %1 (%2)").arg(dev.DeviceIdentData().ShortAddress()).arg(identLabel(dev));
}

QString identLabel(const THART_Generic &dev)
{
    const TDeviceIdentData &id = dev.DeviceIdentData();
    // The label form depends on whether the device reports HART revision 7 or later.
    return GetDeviceIdentLabel(id.FactoryID(), id.TypeID(), id.DevID(), id.DeviceHARTRev() >= 7);
}

} // namespace clinet
