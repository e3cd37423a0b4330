// SPDX-License-Identifier: GPL-3.0-or-later
// QtSerialLine: a plain serial port on QSerialPort. It carries HART traffic for the
// transport engine (1200 baud, 8 data bits, odd parity, 1 stop bit; RTS keyed for each
// transmission). The QLM610 modem's own port builds on it.
#pragma once

#include "transport/serial_line.h"

#include <QPointer>
#include <memory>

class QSerialPort;
class QSocketNotifier;
class QTimer;
class QObject;

namespace orvex {

class QtSerialLine : public SerialLine {
public:
    QtSerialLine();
    ~QtSerialLine() override;

    // A port may be named by its tty name ("ttyUSB0", "/dev/ttyUSB0"), by a stable path
    // under /dev/serial/by-id, or by any path that leads to a tty (symbolic links are
    // followed, so one device always locks the same way).
    static QString SystemLocation(const QString &portName);
    // The user's text for a failed open: qtError is the QSerialPort error, accessErrno what
    // access(2) said about reading and writing the device (0: allowed).
    static QString OpenErrorText(const QString &portName, int qtError, int accessErrno, const QString &qtText);
    // What tells one device node from another that later takes its path: its device number,
    // inode and the time it was made ("rdev:ino:ctime"; empty when the path leads nowhere).
    // A pseudo-terminal given up and handed to another program, or a USB adapter plugged in
    // again, gets a new one.
    static QString NodeIdentity(const QString &path);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool applyLineSettings() override;
    QString lastOpenError() const override { return m_lastOpenError; }
    bool setDtr(bool high) override;
    bool setRts(bool high) override;
    bool clearBuffers() override;
    bool clearInput() override;
    int write(const uint8_t *data, int count) override;
    int read(uint8_t *data, int count) override;
    int bytesAvailable() const override;
    bool holdNotices() override;
    void releaseNotices() override;

    // The underlying port (for the modem layer).
    QSerialPort *serialPort() const { return m_port; }

private:
    void HandleReadyRead();
    void HandleError(int error);
    void Fatal(const char *message, int systemCode, const QString &systemMessage);
    void PollTransmitDone();
    bool ApplySettings();
    QSocketNotifier *ReadNotifier();

    QObject *m_context; // owns the QSerialPort and the RTS timer; dies first
    QSerialPort *m_port;
    QTimer *m_rtsTimer;
    QString m_lastOpenError;
    // The pseudo-terminal this port opened last and its identity: the same path leading to
    // another terminal later is another program's, never opened in its place.
    QString m_ptyPath;
    QString m_ptyIdentity;
    QString m_ptyLinkIdentity;
    bool m_ptyHungUp = false;
    QString m_openLocation; // the device the port has open (or had last)
    bool m_faulted = false;
    bool m_closing = false;
    // The port's own read notifier, switched off while notices are held (bytes then stay in
    // the driver and wake nobody).
    QPointer<QSocketNotifier> m_readNotifier;
    bool m_held = false;
    std::shared_ptr<bool> m_alive;
};

} // namespace orvex
