// SPDX-License-Identifier: GPL-3.0-or-later
// The narrow face of a serial port that the transport engine talks to. The real port
// (QtSerialLine) sits on QSerialPort; tests put a fake in its place.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

namespace orvex {

enum class SerialParity { None, Odd, Even, Mark, Space };

// How RTS behaves: raised for the duration of every transmission (it keys a HART modem's
// transmitter), or held high or low.
enum class RtsControl { Toggle, High, Low };

// Fault messages that end a port for good; any other fault message is informational.
inline constexpr const char kPortPurgeFailed[] = "PurgeComm function failed";
inline constexpr const char kPortWriteFailed[] = "WriteFile function failed";
inline constexpr const char kPortReadFailed[] = "ReadFile function failed";

bool IsFatalPortFault(const QString &portMessage);

class SerialLine {
public:
    virtual ~SerialLine();

    // Line settings; they take effect on the next open.
    QString portName() const { return m_portName; }
    // Virtual: a modem port keeps where its HART link is and hears of a new port here.
    virtual void setPortName(const QString &name) { m_portName = name; }
    int baudRate() const { return m_baudRate; }
    void setBaudRate(int baud) { m_baudRate = baud; }
    int dataBits() const { return m_dataBits; }
    void setDataBits(int bits) { m_dataBits = bits; }
    int stopBits() const { return m_stopBits; }
    void setStopBits(int bits) { m_stopBits = bits; }
    SerialParity parity() const { return m_parity; }
    void setParity(SerialParity p) { m_parity = p; }
    RtsControl rtsControl() const { return m_rts; }
    void setRtsControl(RtsControl mode) { m_rts = mode; }

    // DTR is left low after opening (some modems take their power from DTR and must not be
    // switched by the program).
    bool dtrChangeDisabled() const { return m_dtrChangeDisabled; }
    void setDtrChangeDisabled(bool on) { m_dtrChangeDisabled = on; }
    // The QLM610's "send immediately" command setting; kept here for the modem layer.
    bool sendImmediately() const { return m_sendImmediately; }
    void setSendImmediately(bool on) { m_sendImmediately = on; }

    virtual bool open() = 0;
    virtual void close() = 0;
    // Puts the line settings above into effect on an open port at once (a modem's command
    // exchange runs at other settings than its HART traffic). False when the port is
    // closed or cannot change them while open.
    virtual bool applyLineSettings() { return false; }
    virtual bool isOpen() const = 0;
    // Why the last open failed, in words for the user; empty after a good open.
    virtual QString lastOpenError() const = 0;

    // Modem lines. A line that cannot be switched (a pseudo-terminal has none) gives false;
    // that is not a fault.
    virtual bool setDtr(bool high) = 0;
    virtual bool setRts(bool high) = 0;

    // Drops what waits in the input and output buffers.
    virtual bool clearBuffers() = 0;
    // Drops what waits in the input buffers only (a frame being written goes on).
    virtual bool clearInput() = 0;
    // Returns the number of bytes accepted for sending; 0 or less when nothing was.
    virtual int write(const uint8_t *data, int count) = 0;
    // Reads up to count bytes; returns how many were read.
    virtual int read(uint8_t *data, int count) = 0;
    // Bytes waiting to be read, those a hold keeps in the driver included.
    virtual int bytesAvailable() const = 0;

    // While the engine knows that more bytes of an answer are on their way (the rest of a
    // frame, at the line's speed), it holds the arrival notices back instead of waking for
    // every byte: what arrives meanwhile waits and is announced together once the hold is
    // released. False when the port cannot hold; it then announces as before.
    virtual bool holdNotices() { return false; }
    virtual void releaseNotices() {}

    // The line carries whole HART frames over a network (HART-IP) instead of bytes on a
    // loop: no other master shares it, so there is no quiet time to keep before a request.
    virtual bool carriesFrames() const { return false; }

    // Bytes arrived; count is the number waiting. Delivered on the main thread.
    std::function<void(SerialLine *sender, int count)> OnRxChar;
    std::function<void(SerialLine *sender)> OnBeforeOpen;
    std::function<void(SerialLine *sender)> OnAfterOpen;
    std::function<void(SerialLine *sender)> OnBeforeClose;
    std::function<void(SerialLine *sender)> OnAfterClose;
    // A fault: the port's message, the system error code and the system's text. A fatal
    // fault (see IsFatalPortFault) is reported once; the port closes itself after it.
    std::function<void(SerialLine *sender, const QString &portMessage, int systemCode,
                       const QString &systemMessage)>
        OnError;
    // News of the line itself for the log (a network session dropped, restored); it ends
    // nothing.
    std::function<void(SerialLine *sender, const QString &text)> OnNotice;
    // The other end refused the request that waits for its answer (a HART-IP gateway's
    // error or NAK message): no answer will come for it, and the text says why.
    std::function<void(SerialLine *sender, const QString &text)> OnRequestRefused;

    void detachEvents();

private:
    QString m_portName;
    int m_baudRate = 1200;
    int m_dataBits = 8;
    int m_stopBits = 1;
    SerialParity m_parity = SerialParity::Odd;
    RtsControl m_rts = RtsControl::Toggle;
    bool m_dtrChangeDisabled = false;
    bool m_sendImmediately = false;
};

} // namespace orvex
