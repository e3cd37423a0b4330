// SPDX-License-Identifier: GPL-3.0-or-later
#include "listening_line.h"

namespace clinet {

namespace {
// More than the longest answer with its preambles and some noise; what is older goes.
constexpr int MaxHeard = 1024;
} // namespace

// Each event of the inner line is raised again with this wrapper as the sender, so handlers the
// engine sets on the wrapper see the object they were set on; an unset handler is skipped.
ListeningLine::ListeningLine(std::unique_ptr<orvex::SerialLine> inner) : m_inner(std::move(inner))
{
    orvex::SerialLine &in = *m_inner;
    // The lambdas capture this, so they must not run once the wrapper is gone; the destructor
    // detaches them from the inner line.
    in.OnRxChar = [this](orvex::SerialLine *, int count) {
        if (OnRxChar)
            OnRxChar(this, count);
    };
    in.OnBeforeOpen = [this](orvex::SerialLine *) {
        if (OnBeforeOpen)
            OnBeforeOpen(this);
    };
    in.OnAfterOpen = [this](orvex::SerialLine *) {
        if (OnAfterOpen)
            OnAfterOpen(this);
    };
    in.OnBeforeClose = [this](orvex::SerialLine *) {
        if (OnBeforeClose)
            OnBeforeClose(this);
    };
    in.OnAfterClose = [this](orvex::SerialLine *) {
        if (OnAfterClose)
            OnAfterClose(this);
    };
    in.OnError = [this](orvex::SerialLine *, const QString &portMessage, int systemCode, const QString &systemMessage) {
        if (OnError)
            OnError(this, portMessage, systemCode, systemMessage);
    };
    in.OnNotice = [this](orvex::SerialLine *, const QString &text) {
        if (OnNotice)
            OnNotice(this, text);
    };
    in.OnRequestRefused = [this](orvex::SerialLine *, const QString &text) {
        // The refusal text is stored before the handler runs, so RefusalSinceWrite has it even
        // when no handler is set; open and write clear it.
        m_refusal = text;
        if (OnRequestRefused)
            OnRequestRefused(this, text);
    };
}

// The body runs before m_inner is destroyed, so the handlers that capture this are detached while
// the inner line still exists.
ListeningLine::~ListeningLine() { m_inner->detachEvents(); }

bool ListeningLine::open()
{
    // The engine sets the line's settings here; the real line takes them when it opens.
    orvex::SerialLine &in = *m_inner;
    // The engine sets its port settings on the wrapper, so they are copied onto the inner line
    // just before it opens; a setting changed after open does not reach it.
    in.setPortName(portName());
    in.setBaudRate(baudRate());
    in.setDataBits(dataBits());
    in.setStopBits(stopBits());
    in.setParity(parity());
    in.setRtsControl(rtsControl());
    in.setDtrChangeDisabled(dtrChangeDisabled());
    in.setSendImmediately(sendImmediately());
    // A fresh open starts with nothing heard and no refusal, so bytes from a previous session are
    // not blamed on the next request.
    m_heard.clear();
    m_refusal.clear();
    return in.open();
}

void ListeningLine::close() { m_inner->close(); }
bool ListeningLine::isOpen() const { return m_inner->isOpen(); }
QString ListeningLine::lastOpenError() const { return m_inner->lastOpenError(); }
bool ListeningLine::setDtr(bool high) { return m_inner->setDtr(high); }
bool ListeningLine::setRts(bool high) { return m_inner->setRts(high); }
bool ListeningLine::clearBuffers() { return m_inner->clearBuffers(); }
bool ListeningLine::clearInput() { return m_inner->clearInput(); }
int ListeningLine::bytesAvailable() const { return m_inner->bytesAvailable(); }

bool ListeningLine::holdNotices() { return m_inner->holdNotices(); }

void ListeningLine::releaseNotices() { m_inner->releaseNotices(); }

int ListeningLine::write(const uint8_t *data, int count)
{
    // Each write starts a new window, so what the wrapper keeps is only the reply to this request.
    m_heard.clear();
    m_refusal.clear();
    return m_inner->write(data, count);
}

int ListeningLine::read(uint8_t *data, int count)
{
    const int n = m_inner->read(data, count);
    // Only a read that delivered bytes is recorded; zero or a negative count leaves the buffer
    // alone.
    if (n > 0) {
        m_heard.append(reinterpret_cast<const char *>(data), n);
        // Only the newest MaxHeard bytes are kept: 1000 held plus 100 read makes 1100, and the
        // oldest 76 are dropped.
        if (m_heard.size() > MaxHeard)
            m_heard.remove(0, m_heard.size() - MaxHeard);
    }
    return n;
}

} // namespace clinet
