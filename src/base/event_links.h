// SPDX-License-Identifier: GPL-3.0-or-later
// Observer links: a model keeps the link records its listeners registered and calls
// them in registration order on a change, then raises its own event. A listener owns
// its link record and unregisters it before the record goes away.
//
// A single-cast On… event belongs to its owner (the object that created the model and
// steers it); every other listener registers a link. A window that sets an On… event of
// an object it does not own silently unhooks the owner, or is unhooked by the next one.
#pragma once

#include <algorithm>
#include <vector>

namespace orvex {

template <typename Link>
class TEventLinkList {
public:
    // Registering the same record twice keeps one entry.
    void RegisterLink(Link *link)
    {
        if (link && std::find(m_links.begin(), m_links.end(), link) == m_links.end())
            m_links.push_back(link);
    }

    void UnRegisterLink(Link *link)
    {
        auto it = std::find(m_links.begin(), m_links.end(), link);
        if (it == m_links.end())
            return;
        const auto pos = static_cast<size_t>(it - m_links.begin());
        m_links.erase(it);
        // Keep a running ForEach on the right element when it removes an earlier link.
        for (Walk *w : m_walks) {
            if (pos < w->next)
                --w->next;
            if (pos < w->end)
                --w->end;
        }
    }

    bool IsRegistered(const Link *link) const
    {
        return std::find(m_links.begin(), m_links.end(), link) != m_links.end();
    }

    int Count() const { return static_cast<int>(m_links.size()); }

    // Calls fn(link) for each registered link in order. A link may unregister itself
    // or others from inside the call; links registered during the walk are not called.
    template <typename Fn>
    void ForEach(Fn &&fn)
    {
        Walk walk{0, m_links.size()};
        m_walks.push_back(&walk);
        while (walk.next < walk.end) {
            Link *link = m_links[walk.next++];
            fn(*link);
        }
        // Walks end in the order they began; the test keeps erase from ever being given end().
        if (const auto it = std::find(m_walks.begin(), m_walks.end(), &walk); it != m_walks.end())
            m_walks.erase(it);
    }

private:
    std::vector<Link *> m_links;
    struct Walk {
        size_t next;
        size_t end;
    };
    std::vector<Walk *> m_walks;
};

} // namespace orvex
