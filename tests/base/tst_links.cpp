// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/event_links.h"
#include "base/update_bracket.h"

#include <QTest>
#include <functional>

using namespace orvex;

namespace {
// Minimal element type: the list holds pointers to Links, and the walks call OnChange through the
// Link& they are given.
struct Link {
    std::function<void()> OnChange;
};
} // namespace

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void callsInRegistrationOrder();
    void unregisterDuringWalk();
    void registerDuringWalkIsNotCalled();
    void bracketSendsOneNotification();
    void bracketOutsideNotifiesEveryChange();
};

// The call order is the order of registration, not of address. Registering a link twice adds it
// once, and removing an absent link does nothing, which the count of 2 confirms.
void TestLinks::callsInRegistrationOrder()
{
    TEventLinkList<Link> list;
    QString seen;
    Link a{[&] { seen += 'a'; }}, b{[&] { seen += 'b'; }}, c{[&] { seen += 'c'; }};
    list.RegisterLink(&b);
    list.RegisterLink(&a);
    list.RegisterLink(&c);
    list.RegisterLink(&a); // twice: still once
    list.ForEach([](Link &l) { l.OnChange(); });
    QCOMPARE(seen, QStringLiteral("bac"));
    list.UnRegisterLink(&a);
    list.UnRegisterLink(&a);
    seen.clear();
    list.ForEach([](Link &l) { l.OnChange(); });
    QCOMPARE(seen, QStringLiteral("bc"));
    QCOMPARE(list.Count(), 2);
}

// During the walk b removes itself, a (already called) and d (not yet reached). d is then skipped
// while c is still called, giving "abc" and leaving only c.
void TestLinks::unregisterDuringWalk()
{
    TEventLinkList<Link> list;
    QString seen;
    Link a, b, c, d;
    a.OnChange = [&] { seen += 'a'; };
    b.OnChange = [&] { seen += 'b'; list.UnRegisterLink(&b); list.UnRegisterLink(&a); list.UnRegisterLink(&d); };
    c.OnChange = [&] { seen += 'c'; };
    d.OnChange = [&] { seen += 'd'; };
    for (Link *l : {&a, &b, &c, &d})
        list.RegisterLink(l);
    list.ForEach([](Link &l) { l.OnChange(); });
    QCOMPARE(seen, QStringLiteral("abc"));
    QCOMPARE(list.Count(), 1);
}

// A link added during a walk is left out of that walk and only called from the next one.
void TestLinks::registerDuringWalkIsNotCalled()
{
    TEventLinkList<Link> list;
    int late = 0;
    Link b{[&] { ++late; }};
    Link a{[&] { list.RegisterLink(&b); }};
    list.RegisterLink(&a);
    list.ForEach([](Link &l) { l.OnChange(); });
    QCOMPARE(late, 0);
    list.ForEach([](Link &l) { l.OnChange(); });
    QCOMPARE(late, 1);
}

// Only the outermost EndUpdate can notify, and only if Changed came in between: two changes give
// one notification. An extra EndUpdate is ignored, and an empty bracket sends nothing.
void TestLinks::bracketSendsOneNotification()
{
    int notes = 0;
    TUpdateBracket br([&] { ++notes; });
    br.BeginUpdate();
    br.BeginUpdate();
    br.Changed();
    br.Changed();
    br.EndUpdate();
    QCOMPARE(notes, 0);
    br.EndUpdate();
    QCOMPARE(notes, 1);
    br.EndUpdate(); // unbalanced: ignored
    QCOMPARE(notes, 1);
    br.BeginUpdate();
    br.EndUpdate(); // nothing changed: no notification
    QCOMPARE(notes, 1);
}

// Outside any bracket, each Changed notifies at once.
void TestLinks::bracketOutsideNotifiesEveryChange()
{
    int notes = 0;
    TUpdateBracket br([&] { ++notes; });
    br.Changed();
    br.Changed();
    QCOMPARE(notes, 2);
    QVERIFY(!br.InUpdate());
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
