// SPDX-License-Identifier: GPL-3.0-or-later
// The log window over its model: the line limit, closed windows keeping their lines, class
// colours, the error list, copy, save and auto-append with their questions, counters, and
// the list following new lines again after saving.
#include "app_rig.h"

#include "app/log_form.h"
#include "transport/com_log.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

using namespace orvex;

namespace {

// The result of open is not checked, so a missing file reads as an empty string, and the contains
// or startsWith checks on it then fail.
QString readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
}

// Matches the exact action text, ampersands included (as in "Select &All"), and returns nullptr
// when nothing matches; callers use the result without checking it.
QAction *menuAction(TLogForm &log, const QString &text)
{
    for (QAction *a : log.PreparedPopupMenu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

class TestLogWindow : public QObject {
    Q_OBJECT
private slots:
    void captions()
    {
        // The second argument is the node number, shown with two digits; the third starts the
        // window with logging on or off, as closedWindowKeepsLines shows.
        TLogForm node(nullptr, 3, false);
        QCOMPARE(node.windowTitle(), QStringLiteral("Log Window - Node [03]"));
        // -1 is used for the system log, whose caption is set by hand. isVisibleTo checks the
        // label against the form itself, which is never shown, and the counters label stays hidden
        // for this log.
        TLogForm system(nullptr, -1, false);
        system.SetCaptionText(QStringLiteral("System Log window"));
        QCOMPARE(system.windowTitle(), QStringLiteral("System Log window"));
        QVERIFY(!system.CountersLabel()->isVisibleTo(&system));
    }

    void lineLimit()
    {
        TLogForm log(nullptr, 1, true);
        for (int i = 0; i < 1005; ++i)
            log.Add_Log(QStringLiteral("SYS"), QStringLiteral("line %1").arg(i));
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 1001);
        QCOMPARE(log.CommunicationList()->topLevelItem(0)->text(2), QStringLiteral("line 4"));
        QVERIFY(log.Model()->LogIsFull());
        // Clear empties the list and also resets the full flag.
        menuAction(log, QStringLiteral("Clear"))->trigger();
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 0);
        QVERIFY(!log.Model()->LogIsFull());
    }

    void closedWindowKeepsLines()
    {
        // BoxAnswers stands in for the message boxes so none waits for a user; the temporary
        // directory holds the auto-append file.
        BoxAnswers boxes;
        QTemporaryDir dir;
        // Lines that come while the window was never open are listed when it opens.
        TLogForm log(nullptr, 1, false);
        // Logging is off, so these lines are only held by the model; SetLogOn lists both, and the
        // ERR line also reaches the error list.
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("before opening"));
        log.Add_Log(QStringLiteral("ERR"), QStringLiteral("an error"));
        QVERIFY(!log.IsLogOn());
        log.SetLogOn(true);
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 2);
        QCOMPARE(log.CommunicationList()->topLevelItem(0)->text(2), QStringLiteral("before opening"));
        QCOMPARE(log.ErrorList()->topLevelItemCount(), 1);
        // Auto-append writes the session's record also while the window is closed.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return dir.path() + QStringLiteral("/auto"); });
        // The answerer gives a path without an extension; the file read later is "auto.txt", so
        // ".txt" is added. The answerer is cleared at once so later tests get no file answers.
        log.AutoAppendCommand();
        TMessageDlg::SetFileAnswerer({});
        QVERIFY(log.Model()->AutoAppendToFileModeOn());
        int closed = 0;
        // Closing calls OnLogFormClose exactly once and turns logging off.
        log.OnLogFormClose = [&](TLogForm *) { ++closed; };
        log.close();
        QCOMPARE(closed, 1);
        QVERIFY(!log.IsLogOn());
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("while closed"));
        // The line is written to the file even though the window is closed.
        QVERIFY(readAll(dir.path() + QStringLiteral("/auto.txt")).contains(QStringLiteral("while closed")));
        log.SetLogOn(true);
        // Reopened, the window lists the line that came while closed after the two earlier ones,
        // and new lines keep being added.
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 3);
        QCOMPARE(log.CommunicationList()->topLevelItem(2)->text(2), QStringLiteral("while closed"));
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("again"));
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 4);
    }

    void closedWindowKeepsTheLineLimit()
    {
        TLogForm log(nullptr, 1, false);
        // The limit also holds for lines kept while logging is off: 1005 become 1001 on opening.
        for (int i = 0; i < 1005; ++i)
            log.Add_Log(QStringLiteral("SYS"), QStringLiteral("line %1").arg(i));
        log.SetLogOn(true);
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 1001);
        QCOMPARE(log.CommunicationList()->topLevelItem(0)->text(2), QStringLiteral("line 4"));
        // Opened, it goes on dropping the oldest line.
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("line 1005"));
        QCOMPARE(log.CommunicationList()->topLevelItemCount(), 1001);
        QCOMPARE(log.CommunicationList()->topLevelItem(0)->text(2), QStringLiteral("line 5"));
    }

    void scrollingGoesOnAfterSaving()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        TLogForm log(nullptr, 1, true);
        log.resize(400, 200);
        // The window is shown and exposed so the list has a real scroll range; after 100 lines the
        // bar sits at its maximum.
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        QScrollBar *bar = log.CommunicationList()->verticalScrollBar();
        auto addLines = [&](int n) {
            for (int i = 0; i < n; ++i)
                log.Add_Log(QStringLiteral("SYS"), QStringLiteral("line"));
            QCoreApplication::processEvents();
        };
        addLines(100);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // The pointer rests on the list: a reader is not disturbed.
        QWidget *viewport = log.CommunicationList()->viewport();
        // The Enter event and WA_UnderMouse make the list treat the pointer as resting over it, so
        // following new lines is held and 20 more lines leave the bar short of the end.
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(viewport, &enter);
        viewport->setAttribute(Qt::WA_UnderMouse, true);
        QVERIFY(log.ScrollToEndHeld());
        addLines(20);
        QVERIFY(bar->value() < bar->maximum());
        // "Save to file..." from the popup menu; its dialogs swallow the pointer's leaving.
        TMessageDlg::SetFileAnswerer([&](const QString &) { return dir.path() + QStringLiteral("/saved"); });
        menuAction(log, QStringLiteral("Save to file..."))->trigger();
        TMessageDlg::SetFileAnswerer({});
        // A successful save releases the hold that the pointer set, and new lines scroll to the
        // end again.
        QCOMPARE(boxes.lastText(), QStringLiteral("Save successful."));
        QVERIFY(!log.ScrollToEndHeld());
        addLines(20);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void colours_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<int>("type");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        // Plain classes take the palette's base colour as background, so expectations follow the
        // running style.
        const QColor window = QApplication::palette().base().color();
        // "Err" and lowercase "ack" still get their colours, so class names match without regard
        // to case. LogClass_Warning gives yellow even to SYS, and FAILURE gets the button colour
        // with dark red text.
        QTest::newRow("Err by name") << "Err" << int(LogClass_AutoByClassName) << QColor(255, 0, 0) << QColor(0, 0, 0);
        QTest::newRow("SYS by name") << "SYS" << int(LogClass_AutoByClassName) << window << QColor(0, 0, 0);
        QTest::newRow("STX") << "STX" << int(LogClass_AutoByClassName) << window << QColor(0, 0, 255);
        QTest::newRow("ACK") << "ack" << int(LogClass_AutoByClassName) << window << QColor(0, 128, 0);
        QTest::newRow("warning whatever the name") << "SYS" << int(LogClass_Warning) << QColor(255, 255, 0) << QColor(0, 0, 0);
        QTest::newRow("failure") << "FAILURE" << int(LogClass_AutoByClassName) << QApplication::palette().button().color()
                                 << QColor(128, 0, 0);
    }
    void colours()
    {
        QFETCH(QString, cls);
        QFETCH(int, type);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        TLogForm log(nullptr, 1, true);
        log.Model()->Add_Log(cls, QStringLiteral("message"), TLogClassType(type));
        const QTreeWidgetItem *item = log.CommunicationList()->topLevelItem(0);
        QVERIFY(item);
        // Each of the three columns must carry the same colours.
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(item->background(c).color(), background);
            QCOMPARE(item->foreground(c).color(), text);
        }
    }

    void errorList()
    {
        TLogForm log(nullptr, 1, true);
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("plain"));
        // FERR counts as an error, and the SYS line added as a warning also reaches the error
        // list, giving two rows with FERR first.
        log.Add_Log(QStringLiteral("FERR"), QStringLiteral("frame"));
        log.Model()->Add_Log(QStringLiteral("SYS"), QStringLiteral("careful"), LogClass_Warning);
        QCOMPARE(log.ErrorList()->topLevelItemCount(), 2);
        QCOMPARE(log.ErrorList()->topLevelItem(0)->text(1), QStringLiteral("FERR"));
        // Showing the error view clears its list, so only the ERR line added afterwards is
        // counted.
        log.ShowErrorView();
        QVERIFY(log.ErrorViewVisible());
        QCOMPARE(log.ErrorList()->topLevelItemCount(), 0);
        log.Add_Log(QStringLiteral("ERR"), QStringLiteral("bad"));
        QCOMPARE(log.ErrorList()->topLevelItemCount(), 1);
        log.HideErrorView();
        QVERIFY(!log.ErrorViewVisible());
    }

    void copyAndMenuStates()
    {
        TLogForm log(nullptr, 1, true);
        // With no lines, Copy, Save and Select All are disabled; the first lines enable Copy.
        QVERIFY(!menuAction(log, QStringLiteral("Copy"))->isEnabled());
        QVERIFY(!menuAction(log, QStringLiteral("Save to file..."))->isEnabled());
        QVERIFY(!menuAction(log, QStringLiteral("Select &All"))->isEnabled());
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("one"));
        log.Add_Log(QStringLiteral("ACK"), QStringLiteral("two"));
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("three"));
        QVERIFY(menuAction(log, QStringLiteral("Copy"))->isEnabled());
        // The rows are selected in reverse, yet the clipboard holds them in list order, as time,
        // class and message separated by tabs, with CRLF after each line.
        log.CommunicationList()->topLevelItem(2)->setSelected(true);
        log.CommunicationList()->topLevelItem(1)->setSelected(true);
        log.CopySelectedToClipboard();
        const QString t1 = log.CommunicationList()->topLevelItem(1)->text(0);
        const QString t2 = log.CommunicationList()->topLevelItem(2)->text(0);
        QCOMPARE(QApplication::clipboard()->text(),
                 t1 + QStringLiteral("\tACK\ttwo\r\n") + t2 + QStringLiteral("\tSYS\tthree\r\n"));
    }

    void saveWithItsQuestions()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        TLogForm log(nullptr, 1, true);
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("first"));
        // "/log" is saved as log.txt; the second name is not used by this first save.
        QStringList offered = {dir.path() + QStringLiteral("/log"), dir.path() + QStringLiteral("/other.txt")};
        TMessageDlg::SetFileAnswerer([&](const QString &) { return offered.isEmpty() ? QString() : offered.takeFirst(); });
        log.SaveToFileCommand();
        QCOMPARE(boxes.lastText(), QStringLiteral("Save successful."));
        const QString saved = readAll(dir.path() + QStringLiteral("/log.txt"));
        QVERIFY(saved.startsWith(QStringLiteral("System Time\tClass\tMessage\r\n")));
        QVERIFY(saved.endsWith(QStringLiteral("\tSYS\tfirst\r\n")));
        // An existing file: No asks for another name.
        offered = {dir.path() + QStringLiteral("/log.txt"), dir.path() + QStringLiteral("/other.txt")};
        boxes.texts.clear();
        // log.txt exists, so the Overwrite question comes first. No asks for another name, which
        // gives other.txt, and Ok confirms the success box. Clearing the texts first leaves only
        // these two.
        boxes.queue = {TMessageDlg::No, TMessageDlg::Ok};
        log.SaveToFileCommand();
        QCOMPARE(boxes.texts, (QStringList{"The file already exists!\r\nOverwrite?", "Save successful."}));
        QVERIFY(QFile::exists(dir.path() + QStringLiteral("/other.txt")));
        // Cancel ends without saving.
        offered = {dir.path() + QStringLiteral("/log.txt")};
        // Only one name is offered now. Cancel at the overwrite question ends the save, so the
        // line added afterwards never reaches the file.
        boxes.queue = {TMessageDlg::Cancel};
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("second"));
        log.SaveToFileCommand();
        QVERIFY(!readAll(dir.path() + QStringLiteral("/log.txt")).contains(QStringLiteral("second")));
        TMessageDlg::SetFileAnswerer({});
    }

    void autoAppend()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/auto.txt");
        TLogForm log(nullptr, 1, true);
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("before"));
        TMessageDlg::SetFileAnswerer([&](const QString &) { return file; });
        // Starting auto-append writes the header and the lines already logged, then appends each
        // new line.
        log.AutoAppendCommand();
        QVERIFY(log.AutoAppendAction()->isChecked());
        log.Add_Log(QStringLiteral("ACK"), QStringLiteral("after"));
        QString text = readAll(file);
        QVERIFY(text.startsWith(QStringLiteral("System Time\tClass\tMessage\r\n")));
        QVERIFY(text.contains(QStringLiteral("\tSYS\tbefore\r\n")));
        QVERIFY(text.endsWith(QStringLiteral("\tACK\tafter\r\n")));
        // Off, then on again: continue the same file.
        log.AutoAppendCommand();
        QVERIFY(!log.AutoAppendAction()->isChecked());
        boxes.queue = {TMessageDlg::Yes};
        // Turned on again, it asks whether to continue the last file. Yes continues it without
        // writing a second header.
        log.AutoAppendCommand();
        QCOMPARE(boxes.lastText(), QStringLiteral("Continue saving the file was last used?\r\nLast used file is: %1").arg(file));
        QVERIFY(log.AutoAppendAction()->isChecked());
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("continued"));
        text = readAll(file);
        QCOMPARE(text.count(QStringLiteral("System Time")), 1);
        QVERIFY(text.endsWith(QStringLiteral("\tSYS\tcontinued\r\n")));
        // Turned off before the test ends.
        log.AutoAppendCommand();
        TMessageDlg::SetFileAnswerer({});
    }

    void autoAppendToAForeignFileFails()
    {
        BoxAnswers boxes;
        QTemporaryDir dir;
        const QString file = dir.path() + QStringLiteral("/notes.txt");
        {
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            // A file without the log's header line.
            f.write("my own notes\r\n");
        }
        TLogForm log(nullptr, 1, true);
        log.Add_Log(QStringLiteral("SYS"), QStringLiteral("x"));
        TMessageDlg::SetFileAnswerer([&](const QString &) { return file; });
        // Continuing a file that is not a log fails with the error box, leaves auto-append off and
        // leaves the file unchanged.
        boxes.queue = {TMessageDlg::No}; // continue the existing file
        log.AutoAppendCommand();
        TMessageDlg::SetFileAnswerer({});
        QCOMPARE(boxes.lastText(), QStringLiteral("Error!\r\nCreate or open the specified file failed!"));
        QVERIFY(!log.AutoAppendAction()->isChecked());
        QVERIFY(!log.Model()->AutoAppendToFileModeOn());
        QCOMPARE(readAll(file), QStringLiteral("my own notes\r\n"));
    }

    void counters()
    {
        TLogForm log(nullptr, 2, true);
        // Two frames sent and one timeout appear in the counters line; Reset counters sets it back
        // to zero.
        log.Model()->Count(TComCounter::FramesSent);
        log.Model()->Count(TComCounter::FramesSent);
        log.Model()->Count(TComCounter::Timeouts);
        QVERIFY(log.CountersLabel()->text().startsWith(QStringLiteral("Sent: 2   Answers: 0   Retries: 0   Timeouts: 1")));
        menuAction(log, QStringLiteral("Reset counters"))->trigger();
        QVERIFY(log.CountersLabel()->text().startsWith(QStringLiteral("Sent: 0")));

        // Closed, the window leaves its line as it was; shown again, it tells the counts.
        log.SetLogOn(false);
        log.Model()->Count(TComCounter::FramesSent);
        QVERIFY(log.CountersLabel()->text().startsWith(QStringLiteral("Sent: 0")));
        log.SetLogOn(true);
        QVERIFY(log.CountersLabel()->text().startsWith(QStringLiteral("Sent: 1   Answers: 0")));
    }
};

// QTEST_MAIN creates the application and runs each private slot in turn.
QTEST_MAIN(TestLogWindow)
#include "tst_log_window.moc"
