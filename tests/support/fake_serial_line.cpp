// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_serial_line.h"

#include "support/manual_clock.h"

#include <algorithm>
#include <cstring>

namespace orvex {

// An in-memory SerialLine: writes are recorded with the ManualClock time and passed to OnWritten,
// fed bytes queue in m_input and are announced through OnRxChar, and read takes them from the
// front. Hooks around open and close, a cap on write results and forced open failures let tests
// shape its behaviour. With a clock, notices that must not run inside a write or that end a hold
// are posted to it instead of being called at once. A shared alive flag, cleared in the
// destructor, keeps FeedAt calls still queued on the clock from touching a destroyed line.
FakeSerialLine::FakeSerialLine(ManualClock *clock) : m_clock(clock) {}
FakeSerialLine::~FakeSerialLine()
{
    *m_alive = false;
    if (OnDestroyed)
        OnDestroyed(this);
}

bool FakeSerialLine::open()
{
    // Opening an open port succeeds without hooks and without counting.
    if (m_open)
        return true;
    if (OnBeforeOpen)
        OnBeforeOpen(this);
    if (m_openFails) {
        m_lastOpenError = m_openFailText;
        return false;
    }
    m_lastOpenError.clear();
    m_open = true;
    ++m_openCount;
    // Bytes queued while closed stay, as in a driver whose line is held open elsewhere.
    if (OnAfterOpen)
        OnAfterOpen(this);
    return true;
}

void FakeSerialLine::close()
{
    if (!m_open)
        return;
    if (OnBeforeClose)
        OnBeforeClose(this);
    m_open = false;
    // Closing ends any hold and drops unread input.
    m_held = false;
    m_input.clear();
    if (OnAfterClose)
        OnAfterClose(this);
}

bool FakeSerialLine::setDtr(bool high)
{
    m_dtr = high;
    // The level is kept even while closed; the result only tells whether the port is open.
    return m_open;
}

bool FakeSerialLine::setRts(bool high)
{
    m_rts = high;
    return m_open;
}

bool FakeSerialLine::clearBuffers()
{
    ++m_clearCount;
    m_input.clear();
    return m_open;
}

bool FakeSerialLine::clearInput()
{
    m_input.clear();
    return m_open;
}

int FakeSerialLine::write(const uint8_t *data, int count)
{
    if (!m_open || count <= 0)
        return 0;
    // A result of -1 writes the whole count; for example 3 with a count of 8 records and reports 3
    // bytes.
    const int written = m_writeResult < 0 ? count : std::min(m_writeResult, count);
    const QByteArray bytes(reinterpret_cast<const char *>(data), written);
    if (written > 0)
        m_writes.append({m_clock ? m_clock->Now() : 0, bytes});
    // m_inWrite marks the OnWritten call, so a Feed from inside it defers its notice.
    m_inWrite = true;
    if (written > 0 && OnWritten)
        OnWritten(this, bytes);
    m_inWrite = false;
    return written;
}

int FakeSerialLine::read(uint8_t *data, int count)
{
    // A count beyond what is queued is cut down and a negative one reads nothing; for example 10
    // asked with 4 queued reads 4.
    const int n = std::clamp(count, 0, int(m_input.size()));
    if (n > 0)
        std::memcpy(data, m_input.constData(), size_t(n));
    m_input.remove(0, n);
    if (n > 0)
        ++m_readCalls;
    return n;
}

bool FakeSerialLine::holdNotices()
{
    // A hold is refused unless SetCanHold turned it on and the port is open.
    if (!m_canHold || !m_open)
        return false;
    m_held = true;
    ++m_holdCount;
    return true;
}

void FakeSerialLine::releaseNotices()
{
    if (!m_held)
        return;
    m_held = false;
    // State is checked again when the notice runs, as the port may have closed or been held again
    // in between.
    auto announce = [this] {
        if (m_open && !m_held && !m_input.isEmpty() && OnRxChar)
            OnRxChar(this, int(m_input.size()));
    };
    if (m_clock)
        m_clock->Post(announce);
    else
        announce();
}

void FakeSerialLine::Feed(const QByteArray &bytes)
{
    if (!m_open || bytes.isEmpty())
        return;
    m_input.append(bytes);
    if (m_held)
        return; // announced when the hold ends
    if (m_inWrite && m_clock) {
        // A real port never reports received bytes from inside a write: tell afterwards.
        m_clock->Post([this] {
            if (m_open && !m_input.isEmpty() && OnRxChar)
                OnRxChar(this, int(m_input.size()));
        });
        return;
    }
    if (OnRxChar)
        OnRxChar(this, int(m_input.size()));
}

void FakeSerialLine::QueueWhileClosed(const QByteArray &bytes)
{
    // An open port drops these bytes.
    if (!m_open)
        m_input.append(bytes);
}

void FakeSerialLine::FeedAt(int64_t t, const QByteArray &bytes)
{
    if (!m_clock) {
        Feed(bytes);
        return;
    }
    // bytes and the shared flag are copied into the call, so it runs safely after the line is
    // destroyed.
    m_clock->CallAt(t, [this, bytes, alive = m_alive] {
        if (*alive)
            Feed(bytes);
    });
}

void FakeSerialLine::RaiseFault(const QString &portMessage, int systemCode, const QString &systemMessage)
{
    if (OnError)
        OnError(this, portMessage, systemCode, systemMessage);
    // OnError runs before the close, so it still sees the port open.
    if (IsFatalPortFault(portMessage))
        close();
}

} // namespace orvex
