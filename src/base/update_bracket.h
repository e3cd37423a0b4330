// SPDX-License-Identifier: GPL-3.0-or-later
// BeginUpdate/EndUpdate bracket: inside a bracket a change only marks the object
// changed; the outermost EndUpdate sends one notification if anything changed.
// Outside a bracket every change notifies at once.
#pragma once

#include <functional>

namespace orvex {

class TUpdateBracket {
public:
    explicit TUpdateBracket(std::function<void()> notify = {}) : m_notify(std::move(notify)) {}

    void SetNotify(std::function<void()> notify) { m_notify = std::move(notify); }

    void BeginUpdate() { ++m_depth; }

    // An EndUpdate without its BeginUpdate is ignored.
    void EndUpdate()
    {
        if (m_depth == 0)
            return;
        if (--m_depth == 0 && m_changed) {
            m_changed = false;
            notify();
        }
    }

    void Changed()
    {
        if (m_depth > 0)
            m_changed = true;
        else
            notify();
    }

    bool InUpdate() const { return m_depth > 0; }
    bool IsChanged() const { return m_changed; }
    int Depth() const { return m_depth; }

private:
    void notify()
    {
        if (m_notify)
            m_notify();
    }

    std::function<void()> m_notify;
    int m_depth = 0;
    bool m_changed = false;
};

} // namespace orvex
