// SPDX-License-Identifier: GPL-3.0-or-later
// A node window that cannot be seen (behind another tab, hidden, minimised) does no painting
// while its loop is busy; shown again, it shows the present state at once. Its status bar
// panels keep their size whatever they show.
#include "app_rig.h"

#include "app/main_form.h"
#include "app/node_form.h"
#include "app/status_panels.h"
#include "network/hart_network.h"
#include "network/network_settings.h"
#include "transport/com_engine.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QStatusBar>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

namespace {

// Counts paint events of a window's widgets.
class PaintCounter : public QObject {
public:
    void Watch(QWidget *w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Counts the layout requests a window's widgets receive.
class LayoutCounter : public QObject {
public:
    void Watch(QWidget *w) { w->installEventFilter(this); }
    int requests = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return false;
    }
};

struct TwoNetworks {
    PrivateFolders folders;
    BoxAnswers boxes;
    SimLoop simA, simB;
    std::unique_ptr<TOrvex2_MainForm> main;
    TOneNetworksNodeItem *a = nullptr;
    TOneNetworksNodeItem *b = nullptr;

    TwoNetworks()
    {
        main = std::make_unique<TOrvex2_MainForm>(TAppOptions{}, folders.config() + QStringLiteral("/t.ini"));
        main->SetPortRefreshInterval(0);
        main->resize(1000, 700);
        main->show();
        TNodeNetworkSettingsHolder s;
        FastSettings(s, simA.Path(), 1);
        a = main->CreateNetwork(s);
        FastSettings(s, simB.Path(), 1);
        b = main->CreateNetwork(s);
    }
};

} // namespace

class TestHiddenWindows : public QObject {
    Q_OBJECT
private slots:
    void unseenNodeWindowDoesNotPaint_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("behind another tab") << QStringLiteral("behind");
        QTest::newRow("hidden") << QStringLiteral("hidden");
        QTest::newRow("minimised") << QStringLiteral("minimised");
    }

    void unseenNodeWindowDoesNotPaint()
    {
        QFETCH(QString, how);
        TwoNetworks n;
        QVERIFY(n.a && n.b);
        TNodeListForm *form = n.a->FNodeForm;
        if (how == QLatin1String("behind")) {
            n.main->MdiArea()->setActiveSubWindow(n.b->FNodeSubWindow);
            QCOMPARE(n.main->MdiArea()->currentSubWindow(), n.b->FNodeSubWindow.data());
        } else if (how == QLatin1String("hidden")) {
            form->FormElrejt();
        } else {
            n.main->SetNodeWindowsTabbed(false);
            n.a->FNodeSubWindow->showMinimized();
        }
        QVERIFY(QTest::qWaitForWindowExposed(n.main.get()));
        QTest::qWait(50); // whatever the arrangement left to paint
        PaintCounter counter;
        counter.Watch(form->StateLamp());
        counter.Watch(form->statusBar());
        counter.Watch(form->DeviceList()->viewport());
        QStringList seen;
        TComEngineEventLinks link;
        link.FOnComStateChanged = [&](THartLink *, TComState s) { seen.append(ComStateTextOf(s)); };
        form->Network()->ComEngine()->RegisterLink(&link);

        // A detection: the line goes through all its states, a device joins the list.
        QVERIFY(form->NodeDetectStart());
        QVERIFY(QTest::qWaitFor([&] { return !form->ScanningForm() && form->DeviceNum() > 0; }, 10000));
        QVERIFY(Settled(form));
        form->Network()->ComEngine()->UnRegisterLink(&link);
        QVERIFY(seen.contains(QStringLiteral("RX")));
        QCOMPARE(form->StatusStateText(), form->Network()->ComEngine()->ComStateText());
        QCOMPARE(counter.paints, 0);

        // Shown again, it paints what holds now.
        if (how == QLatin1String("hidden"))
            form->FormMutat();
        else if (how == QLatin1String("minimised"))
            n.a->FNodeSubWindow->showNormal();
        n.main->MdiArea()->setActiveSubWindow(n.a->FNodeSubWindow);
        QTRY_VERIFY(counter.paints > 0);
    }

    // The lamp and the message panel keep their size: a new text never lays the window out.
    void statusPanelsKeepTheirSize()
    {
        TwoNetworks n;
        TNodeListForm *form = n.b->FNodeForm;
        QVERIFY(QTest::qWaitForWindowExposed(n.main.get()));
        TStateLamp *lamp = form->StateLamp();
        const QSize lampSize = lamp->size();
        const QRect barGeometry = form->statusBar()->geometry();
        for (TComState s : {cst_TIMEDOUT, cst_TX, cst_FAILED, cst_IDLE}) {
            lamp->SetState(ComStateTextOf(s), QColor(Qt::red), QColor(Qt::white));
            QCOMPARE(lamp->size(), lampSize);
            QCOMPARE(lamp->sizeHint(), lampSize);
        }
        auto *message = form->statusBar()->findChild<TStatusTextPanel *>();
        QVERIFY(message);
        const QSize messageHint = message->sizeHint();
        message->SetText(QString(300, QLatin1Char('x')));
        QCOMPARE(message->sizeHint(), messageHint);
        QCoreApplication::processEvents();
        QCOMPARE(form->statusBar()->geometry(), barGeometry);
    }

    // The polling time limit counts down each second: the panel shows it in place.
    void limitCountdownDoesNotLayOutTheWindow()
    {
        TwoNetworks n;
        TNodeListForm *form = n.b->FNodeForm;
        QVERIFY(QTest::qWaitForWindowExposed(n.main.get()));
        THARTNetwork *net = form->Network();
        QVERIFY(net->OnPollingGlobalMaxTimerProgress);
        net->OnPollingGlobalMaxTimerProgress(net, 3600, false); // the panel appears: one layout
        QTest::qWait(100); // the layout settles
        const QSize panelSize = form->PollingTimerPanel()->size();
        QVERIFY(panelSize.width() > 0);
        LayoutCounter counter;
        counter.Watch(form);
        counter.Watch(form->statusBar());
        counter.Watch(n.b->FNodeSubWindow);
        for (int left = 3599; left > 3540; --left) {
            net->OnPollingGlobalMaxTimerProgress(net, left, false);
            QCoreApplication::processEvents();
        }
        QVERIFY(form->PollingTimerPanel()->text().startsWith(QStringLiteral("Polling Max Timer Active! - Remaining time: ")));
        QCOMPARE(counter.requests, 0);
        QCOMPARE(form->PollingTimerPanel()->size(), panelSize);
        // Over, the panel gives its room back.
        net->OnPollingGlobalMaxTimerProgress(net, 0, true);
        QCoreApplication::processEvents();
        QVERIFY(form->PollingTimerPanel()->text().isEmpty());
        QCOMPARE(form->PollingTimerPanel()->maximumWidth(), QWIDGETSIZE_MAX);
    }
};

QTEST_MAIN(TestHiddenWindows)
#include "tst_hidden_windows.moc"
