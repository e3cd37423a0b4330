// SPDX-License-Identifier: GPL-3.0-or-later
// An in-memory serial port for tests and in-process simulations. Bytes are fed in by hand
// (at once or at a time on a ManualClock), every write is recorded, and opening, writing
// and faults can be made to fail on purpose.
#pragma once

#include "transport/serial_line.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>

namespace orvex {

class ManualClock;

class FakeSerialLine final : public SerialLine {
public:
    struct Written {
        int64_t at; // clock time of the write (0 without a clock)
        QByteArray bytes;
    };

    explicit FakeSerialLine(ManualClock *clock = nullptr);
    ~FakeSerialLine() override;

    bool open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QString lastOpenError() const override { return m_lastOpenError; }
    bool setDtr(bool high) override;
    bool setRts(bool high) override;
    bool clearBuffers() override;
    bool clearInput() override;
    int write(const uint8_t *data, int count) override;
    int read(uint8_t *data, int count) override;
    int bytesAvailable() const override { return int(m_input.size()); }
    bool holdNotices() override;
    void releaseNotices() override;
    bool carriesFrames() const override { return m_carriesFrames; }

    // Bytes arrive now: they are queued and OnRxChar is raised with the count waiting (fed
    // from inside a write, the notice follows as a deferred call, as with a real port).
    void Feed(const QByteArray &bytes);
    // Bytes arrive at clock time t (needs a clock).
    void FeedAt(int64_t t, const QByteArray &bytes);
    // Bytes arrive while the port is closed, on a line that something else holds open (a
    // simulator, a modem): they wait, unannounced, for whoever opens the port next.
    void QueueWhileClosed(const QByteArray &bytes);
    // Raises a fault as the real port does; a fatal one closes the port afterwards.
    void RaiseFault(const QString &portMessage, int systemCode = 5,
                    const QString &systemMessage = QStringLiteral("Input/output error"));

    // Test controls.
    // The port stands for a HART-IP session: it carries whole frames, and the link over it
    // is the HART-IP link (set before the network is assembled).
    void SetCarriesFrames(bool on) { m_carriesFrames = on; }
    void SetOpenFails(bool fails, const QString &why = QString())
    {
        m_openFails = fails;
        m_openFailText = why;
    }
    // The port holds notices when asked (off by default: such a port announces every
    // arrival). Held bytes are announced together, as a deferred call, on release.
    void SetCanHold(bool on) { m_canHold = on; }
    bool Held() const { return m_held; }
    int HoldCount() const { return m_holdCount; }
    // Calls of read that returned bytes.
    int ReadCalls() const { return m_readCalls; }
    // Next writes report this many bytes written (-1: the whole frame).
    void SetWriteResult(int written) { m_writeResult = written; }
    // Called after each write with the bytes written; a responder answers through Feed/FeedAt.
    std::function<void(FakeSerialLine *line, const QByteArray &bytes)> OnWritten;
    // Called from the destructor, so a responder holding the line forgets it.
    std::function<void(FakeSerialLine *line)> OnDestroyed;

    const QList<Written> &Writes() const { return m_writes; }
    void ClearWrites() { m_writes.clear(); }
    bool Dtr() const { return m_dtr; }
    bool Rts() const { return m_rts; }
    int ClearCount() const { return m_clearCount; }
    int OpenCount() const { return m_openCount; }

private:
    ManualClock *m_clock;
    bool m_open = false;
    bool m_openFails = false;
    QString m_openFailText;
    QString m_lastOpenError;
    int m_writeResult = -1;
    bool m_inWrite = false;
    bool m_dtr = false;
    bool m_rts = false;
    int m_clearCount = 0;
    int m_openCount = 0;
    bool m_canHold = false;
    bool m_carriesFrames = false;
    bool m_held = false;
    int m_holdCount = 0;
    int m_readCalls = 0;
    QByteArray m_input;
    QList<Written> m_writes;
    // Answers still due on the clock when the line is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvex
