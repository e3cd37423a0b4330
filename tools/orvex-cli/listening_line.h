// SPDX-License-Identifier: GPL-3.0-or-later
// A serial line that passes everything to the real one and keeps the bytes read since the
// last write: the answer to the last request, as it came. The network verbs use it to say
// why an answer that came was not taken, without reaching into the network engine.
#pragma once

#include "transport/serial_line.h"

#include <QByteArray>
#include <memory>

namespace clinet {

class ListeningLine final : public orvex::SerialLine {
public:
    explicit ListeningLine(std::unique_ptr<orvex::SerialLine> inner);
    ~ListeningLine() override;

    bool open() override;
    void close() override;
    bool isOpen() const override;
    QString lastOpenError() const override;
    bool setDtr(bool high) override;
    bool setRts(bool high) override;
    bool clearBuffers() override;
    bool clearInput() override;
    int write(const uint8_t *data, int count) override;
    int read(uint8_t *data, int count) override;
    int bytesAvailable() const override;
    bool holdNotices() override;
    void releaseNotices() override;
    bool carriesFrames() const override { return m_inner->carriesFrames(); }

    // The bytes read since the last write (at most a few frames' worth).
    QByteArray HeardSinceWrite() const { return m_heard; }
    // Why the gateway refused the last request (a HART-IP error or NAK); empty when it did not.
    QString RefusalSinceWrite() const { return m_refusal; }

private:
    std::unique_ptr<orvex::SerialLine> m_inner;
    QByteArray m_heard;
    QString m_refusal;
};

} // namespace clinet
