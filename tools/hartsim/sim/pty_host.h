// SPDX-License-Identifier: GPL-3.0-or-later
// Puts a simulated loop on a pseudo-terminal: the master's program opens the slave side
// like a serial port. Answers go out paced like a 1200 baud modem (11 bits a byte) after
// the bus's turnaround, unless pacing is off. While an answer is on its way the loop is
// busy: the bus loses requests that come meanwhile.
#pragma once

#include "sim/sim_bus.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

namespace hartsim {

class PtyHost {
public:
    explicit PtyHost(SimBus &bus);
    ~PtyHost();
    PtyHost(const PtyHost &) = delete;
    PtyHost &operator=(const PtyHost &) = delete;

    // Opens the pseudo-terminal (fully raw); false with a reason on failure.
    bool Open(QString *error);
    QString SlavePath() const { return m_slavePath; }
    bool IsOpen() const { return m_master >= 0; }
    // A symbolic link to the slave, removed again by Close.
    bool MakeLink(const QString &path, QString *error);
    // Closes the line: the other side sees a hang-up. The link is removed.
    void HangUp();
    void Close() { HangUp(); }

    void SetBaudRate(int baud) { m_baud = baud > 0 ? baud : 1200; }
    // Pacing off: each piece goes out in one write.
    void SetPaced(bool on) { m_paced = on; }
    // Silence after which a half-received request is dropped.
    void SetRxIdleMs(int ms) { m_rxIdleMs = ms; }
    // How long output may stay blocked (nobody reads the port and its buffer is full)
    // before the answers waiting to go out are dropped.
    void SetStallLimitMs(int ms) { m_stallLimitMs = ms > 0 ? ms : 1; }
    // Bytes of answers still waiting to go out.
    int PendingBytes() const;
    // Writes tried on the line so far (a blocked line is not retried in a loop).
    int WriteAttempts() const { return m_writeAttempts; }

    // The line was hung up (by a fault or by HangUp).
    std::function<void()> OnHungUp;
    std::function<void(const QByteArray &bytes)> OnBytesIn;
    // When set, bytes from the master go here instead of to the bus (a modem in front of
    // the loop decides what reaches it).
    std::function<void(const QByteArray &bytes)> Intercept;
    // Sends a transmission on this line (the bus's own answers come through OnTransmit).
    void Transmit(const SimTransmission &tx) { Schedule(tx); }
    // Answers still on their way (turnaround included).
    bool Busy() const { return !m_out.isEmpty() || !m_unwritten.isEmpty(); }
    // Output was blocked too long: this many bytes of answers were dropped.
    std::function<void(int bytes)> OnOutputDropped;

    struct Chunk {
        qint64 due; // microseconds on the host's clock
        QByteArray bytes;
        bool hangUp = false;
    };
    // When each byte of a transmission that starts (after its turnaround) at startUs is due.
    // Paced, byte k is due when its last bit has crossed the line: startUs + (k + 1) char
    // times, counted from the start of the answer and not from the byte before, so a pump
    // that runs late sends at once what fell due and never stretches the frame. Unpaced,
    // each piece is one chunk. Pieces lie pieceGapMs apart.
    static QList<Chunk> Timetable(const SimTransmission &tx, qint64 startUs, double charUs, bool paced);

private:
    void ReadMaster();
    void Schedule(const SimTransmission &tx);
    void Pump();
    void WriteNow(const QByteArray &bytes);
    void WatchBlockedOutput();
    void CheckStall();
    double CharMs() const { return 11000.0 / m_baud; }

    SimBus &m_bus;
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_link;
    int m_baud = 1200;
    bool m_paced = true;
    int m_rxIdleMs = 250;
    int m_stallLimitMs = 1000;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr; // on while output is blocked
    QTimer *m_pumpTimer;
    QTimer *m_idleTimer;
    QTimer *m_stallTimer;
    qint64 m_blockedSince = -1; // ms on m_clock since no byte could be written; -1: not blocked
    int m_writeAttempts = 0;
    QElapsedTimer m_clock;
    QList<Chunk> m_out;
    QByteArray m_unwritten;
};

} // namespace hartsim
