// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/log_form.h"

#include "app/message_dlg.h"
#include "transport/com_log.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Maps a log class's background setting to a brush. SystemWindow, and any value the switch does
// not list, fall through to the palette's base brush.
QBrush backgroundOf(TLogClassType type)
{
    const TLogClassColor &c = LogClassColors(type);
    switch (c.background) {
    case TLogClassColor::SystemButtonFace:
        return QApplication::palette().button();
    case TLogClassColor::Rgb:
        return QBrush(QColor::fromRgb(QRgb(c.backgroundRgb)));
    case TLogClassColor::SystemWindow:
        break;
    }
    return QApplication::palette().base();
}

// Shared setup for both lists: flat rows of uniform height, multi-row selection, read-only, a
// fixed-pitch 8-point font. The message column starts at 400 pixels until FitMessageColumns sizes
// it. The custom context menu policy lets the form show its own popups.
QTreeWidget *makeList(const QStringList &headers, int firstWidth, int secondWidth)
{
    auto *list = new QTreeWidget;
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(headers);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(8);
    list->setFont(font);
    list->header()->setMinimumSectionSize(70);
    list->setColumnWidth(0, firstWidth);
    list->setColumnWidth(1, secondWidth);
    list->setColumnWidth(2, 400);
    list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    return list;
}

} // namespace

TLogForm::TLogForm(QWidget *AOwner, int ID, bool StartIsVisible)
    : QDockWidget(AOwner), FModel(std::make_unique<ComLogModel>(ID, true))
{
    // -1 marks the main log; a network's log gets its ID in the name, e.g. ID 3 gives
    // "NodeLogForm3".
    setObjectName(ID == -1 ? QStringLiteral("MainLogForm") : QStringLiteral("NodeLogForm%1").arg(ID));
    setWindowTitle(FModel->Caption());
    resize(400, 140);

    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    FPages = new QTabWidget;
    FComList = makeList({QStringLiteral("Systime"), QStringLiteral("Class"), QStringLiteral("Message")}, 90, 70);
    FErrList = makeList({QStringLiteral("Systime"), QStringLiteral("Source"), QStringLiteral("Message")}, 70, 100);
    FPages->addTab(FComList, QStringLiteral("Communication Log."));
    FPages->addTab(FErrList, QStringLiteral("Error Log."));
    // The tab bar is hidden and only the communication page is shown; the error page appears only
    // through the error view, and the debug page is never made visible here.
    FPages->addTab(new QWidget, QStringLiteral("Debug"));
    FPages->tabBar()->hide();
    FPages->setTabVisible(1, false);
    FPages->setTabVisible(2, false);
    FPages->setCurrentIndex(0);
    layout->addWidget(FPages, 1);
    FCounters = new QLabel;
    FCounters->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The counters wrap rather than widen the dock (and with it the main window).
    FCounters->setWordWrap(true);
    layout->addWidget(FCounters);
    // Traffic counters belong to a network's log.
    FCounters->setVisible(ID != -1);
    setWidget(body);

    FPopup = new QMenu(this);
    FActClear = FPopup->addAction(QStringLiteral("Clear"), this, [this] { Clear_Log(); });
    FActCopy = FPopup->addAction(QStringLiteral("Copy"), this, [this] { CopySelectedToClipboard(); });
    // With this shortcut context, Ctrl+C and Ctrl+A act only while the communication list or one
    // of its children has focus.
    FActCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    FActCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FActSelectAll = FPopup->addAction(QStringLiteral("Select &All"), this, [this] { SelectAll(); });
    FActSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    FActSelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    FPopup->addSeparator();
    FActSave = FPopup->addAction(QStringLiteral("Save to file..."), this, [this] { SaveToFileCommand(); });
    FActAutoAppend = FPopup->addAction(QStringLiteral("Auto append to file"), this, [this] { AutoAppendCommand(); });
    FActAutoAppend->setCheckable(true);
    FPopup->addSeparator();
    // Being checkable, the action passes its new checked state, which picks the show or hide path.
    FActErrorView = FPopup->addAction(QStringLiteral("Error Log."), this, [this](bool on) {
        on ? ShowErrorView() : HideErrorView();
    });
    FActErrorView->setCheckable(true);
    FActResetCounters = FPopup->addAction(QStringLiteral("Reset counters"), this, [this] { FModel->ResetCounters(); });
    FComList->addAction(FActCopy);
    FComList->addAction(FActSelectAll);
    // The viewport's enter and leave events drive the scroll hold in eventFilter.
    FComList->viewport()->installEventFilter(this);
    connect(FComList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PreparedPopupMenu()->popup(FComList->viewport()->mapToGlobal(p)); });
    FErrPopup = new QMenu(this);
    // The error popup's Clear empties both the model's error lines and the list.
    FErrPopup->addAction(QStringLiteral("Clear"), this, [this] {
        FModel->ClearErrorLog();
        FErrList->clear();
    });
    connect(FErrList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { FErrPopup->popup(FErrList->viewport()->mapToGlobal(p)); });

    // The model keeps every line, shown or not; a closed window fills its lists when it opens.
    FModel->OnLineAdded = [this](ComLogModel *, const TLogLine &line) {
        // The list is updated live only while the log is on and still in step. The first missed
        // event marks the lists stale, and later events only keep that flag until RefillLists
        // rebuilds them from the model.
        if (FLogOn && !FListsStale)
            LineAdded(line);
        else
            FListsStale = true;
    };
    FModel->OnOldestLineRemoved = [this](ComLogModel *) {
        if (FLogOn && !FListsStale)
            delete FComList->takeTopLevelItem(0);
        else
            FListsStale = true;
    };
    FModel->OnErrorLineAdded = [this](ComLogModel *, const TLogLine &line) {
        if (FLogOn && !FListsStale)
            ErrorLineAdded(line);
        else
            FListsStale = true;
    };
    // A clear brings the lists back in step even while the window is hidden.
    FModel->OnCleared = [this](ComLogModel *) {
        FComList->clear();
        FErrList->clear();
        FListsStale = false;
    };
    FModel->OnCountersChanged = [this](ComLogModel *) { RefreshCounters(); };
    // A failed auto append removes the check mark from its menu item.
    FModel->OnAutoAppendFailed = [this](ComLogModel *) { FActAutoAppend->setChecked(false); };
    RefreshCounters();
    if (StartIsVisible)
        SetLogOn(true);
    else
        hide();
}

TLogForm::~TLogForm()
{
    // The callbacks capture this. The model is destroyed only after this body runs, so clearing
    // them keeps any late callback from reaching a form that is being torn down.
    FModel->OnLineAdded = nullptr;
    FModel->OnOldestLineRemoved = nullptr;
    FModel->OnErrorLineAdded = nullptr;
    FModel->OnCleared = nullptr;
    FModel->OnCountersChanged = nullptr;
    FModel->OnAutoAppendFailed = nullptr;
}

int TLogForm::MYFormID() const { return FModel->MYFormID(); }

void TLogForm::SetAddFormTitle(const QString &text)
{
    FModel->SetAddFormTitle(text);
    // The title is the base caption followed by the added title; SetCaptionText builds the same
    // shape from the other side.
    setWindowTitle(FBaseCaption + text);
}

void TLogForm::SetCaptionText(const QString &caption)
{
    FBaseCaption = caption;
    setWindowTitle(caption + FModel->AddFormTitle());
}

void TLogForm::SetLogOn(bool on)
{
    FLogOn = on;
    // The lists are refilled before the dock is shown, so stale lines never appear.
    if (on && FListsStale)
        RefillLists();
    setVisible(on);
    if (on)
        raise();
}

bool TLogForm::IsLogOn() const { return FLogOn; }

void TLogForm::RefillLists()
{
    // Updates are switched off while the whole list is rebuilt in one batch, and the error list is
    // rebuilt the same way. The view scrolls to the end only while the pointer is not resting on
    // the list.
    FListsStale = false;
    FComList->setUpdatesEnabled(false);
    FComList->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(int(FModel->Lines().size()));
    for (const TLogLine &line : FModel->Lines())
        items.append(MakeItem(line, false));
    FComList->addTopLevelItems(items);
    FComList->setUpdatesEnabled(true);
    FErrList->clear();
    items.clear();
    for (const TLogLine &line : FModel->ErrorLines())
        items.append(MakeItem(line, true));
    FErrList->addTopLevelItems(items);
    if (!FDisabledScrollToEnd)
        FComList->scrollToBottom();
}

bool TLogForm::eventFilter(QObject *watched, QEvent *event)
{
    // The pointer resting on the list holds the scrolling; leaving it, or turning to the
    // popup menu (whose dialogs may swallow the leave), lets it go on.
    if (watched == FComList->viewport()) {
        if (event->type() == QEvent::Enter)
            FDisabledScrollToEnd = true;
        else if (event->type() == QEvent::Leave)
            FDisabledScrollToEnd = false;
    }
    // The filter only watches; it never consumes an event.
    return QDockWidget::eventFilter(watched, event);
}

void TLogForm::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the dock from closing by itself. The log is turned off, so new
    // lines only mark the lists stale, and then the owner is told.
    event->ignore();
    SetLogOn(false);
    if (OnLogFormClose)
        OnLogFormClose(this);
}

void TLogForm::resizeEvent(QResizeEvent *event)
{
    QDockWidget::resizeEvent(event);
    // The columns are fitted after the base class has applied the new size.
    FitMessageColumns();
}

void TLogForm::FitMessageColumns()
{
    for (QTreeWidget *list : {FComList, FErrList}) {
        // The message column takes what is left, but never less than 100 pixels. Example: a
        // 500-pixel viewport with columns of 90 and 70 gives 340; a 200-pixel viewport gives 100.
        const int rest = list->viewport()->width() - list->columnWidth(0) - list->columnWidth(1);
        list->setColumnWidth(2, qMax(100, rest));
    }
}

void TLogForm::Add_Log(const QString &class_str, const QString &log_str) { FModel->Add_Log(class_str, log_str); }

void TLogForm::Clear_Log() { FModel->Clear_Log(); }

QTreeWidgetItem *TLogForm::MakeItem(const TLogLine &line, bool errorList)
{
    (void)errorList;
    auto *item = new QTreeWidgetItem({ComLogModel::TimeText(line.Time), line.ClassName, line.Message});
    // The class type is kept in column 0's user role alongside the shown text.
    item->setData(0, Qt::UserRole, int(line.ClassType));
    item->setTextAlignment(1, Qt::AlignCenter);
    const QBrush back = backgroundOf(line.ClassType);
    const QBrush fore(QColor::fromRgb(QRgb(LogClassColors(line.ClassType).textRgb)));
    for (int c = 0; c < 3; ++c) {
        item->setBackground(c, back);
        item->setForeground(c, fore);
    }
    return item;
}

void TLogForm::LineAdded(const TLogLine &line)
{
    FComList->addTopLevelItem(MakeItem(line, false));
    // A user reading the list with the mouse over it is not disturbed.
    if (!FDisabledScrollToEnd)
        FComList->scrollToBottom();
}

void TLogForm::ErrorLineAdded(const TLogLine &line)
{
    // Keeps the list the same length as the model. Example: the model holds 50 error lines, the
    // new one included. If the list already has 50, the oldest item is removed before the new one
    // is added, leaving 50; if it has 49, nothing is removed. The second test keeps an empty list
    // from being trimmed.
    if (FErrList->topLevelItemCount() > int(FModel->ErrorLines().size()) - 1 && FErrList->topLevelItemCount() > 0)
        delete FErrList->takeTopLevelItem(0);
    FErrList->addTopLevelItem(MakeItem(line, true));
}

void TLogForm::ShowErrorView()
{
    FErrorLogVisible = true;
    // Turning the view on discards the error lines gathered so far, in the model and the list
    // alike, so the page shows only errors from then on.
    FModel->ClearErrorLog();
    FErrList->clear();
    FPages->setTabVisible(1, true);
    FPages->tabBar()->show();
    FActErrorView->setChecked(true);
}

void TLogForm::HideErrorView()
{
    FErrorLogVisible = false;
    FPages->setTabVisible(1, false);
    FPages->tabBar()->hide();
    // Hiding the view returns to the communication page, because the error page is no longer
    // reachable.
    FPages->setCurrentIndex(0);
    FActErrorView->setChecked(false);
}

void TLogForm::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    RefreshCounters();
}

// The counters change with every frame: a log window nobody sees leaves its line alone (and
// so its dock's layout) until it is shown.
void TLogForm::RefreshCounters()
{
    if (!isVisible())
        return;
    const TComCounters &c = FModel->Counters();
    const QString text(QStringLiteral("Sent: %1   Answers: %2   Retries: %3   Timeouts: %4   Checksum errors: %5   "
                                      "Frame errors: %6   Undefined RX: %7")
                           .arg(c.FramesSent)
                           .arg(c.Answers)
                           .arg(c.Retries)
                           .arg(c.Timeouts)
                           .arg(c.ChecksumErrors)
                           .arg(c.FrameErrors)
                           .arg(c.UndefinedRx));
    // The text is set only when it differs, so a frame that leaves the counters unchanged causes
    // no relayout.
    if (FCounters->text() != text)
        FCounters->setText(text);
}

QMenu *TLogForm::PreparedPopupMenu()
{
    // Opening the menu also releases the scroll hold. The menu's items are enabled only when the
    // communication list has lines.
    FDisabledScrollToEnd = false;
    const bool any = FComList->topLevelItemCount() > 0;
    FActCopy->setEnabled(any);
    FActSelectAll->setEnabled(any);
    FActSave->setEnabled(any);
    // The check mark is synced with the model, which may have stopped appending on its own.
    FActAutoAppend->setChecked(FModel->AutoAppendToFileModeOn());
    return FPopup;
}

void TLogForm::CopySelectedToClipboard()
{
    QString text;
    // Collects the selected rows in display order, tab-separated and each ending in CRLF. With
    // nothing selected, the clipboard is left unchanged.
    for (int i = 0; i < FComList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = FComList->topLevelItem(i);
        if (item->isSelected())
            text += item->text(0) + QLatin1Char('\t') + item->text(1) + QLatin1Char('\t') + item->text(2)
                + QStringLiteral("\r\n");
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TLogForm::SelectAll() { FComList->selectAll(); }

QString TLogForm::ChooseTxtFile(const QString &startName)
{
    QString name = TMessageDlg::SaveFileName(this, startName, QStringLiteral("Text file (*.txt)"));
    if (name.isEmpty())
        return {};
    // ".txt" is added unless the suffix is already txt in any case: "log.TXT" is kept, "log.csv"
    // becomes "log.csv.txt".
    if (QFileInfo(name).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) != 0)
        name += QStringLiteral(".txt");
    return name;
}

void TLogForm::SaveToFileCommand()
{
    if (FModel->Lines().empty())
        return;
    // On overwrite, No asks for another name, Yes goes ahead, and Cancel or closing the dialog
    // ends the command. Each command makes at most one save attempt.
    for (;;) {
        const QString name = ChooseTxtFile(QString());
        if (name.isEmpty())
            return;
        if (QFileInfo::exists(name)) {
            const int answer = TMessageDlg::AskNow(this, TMessageDlg::Warning,
                                                   QStringLiteral("The file already exists!\r\nOverwrite?"),
                                                   TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel);
            if (answer == TMessageDlg::No)
                continue;
            if (answer != TMessageDlg::Yes)
                return;
        }
        QString error;
        if (FModel->SaveComLogToFile(name, &error)) {
            // A successful save remembers the file for a later auto append, unless auto append is
            // already running.
            if (!FModel->AutoAppendToFileModeOn())
                FModel->SetAutoAppendFileName(name);
            TMessageDlg::AskNow(this, TMessageDlg::Information, QStringLiteral("Save successful."), TMessageDlg::Ok);
        } else {
            TMessageDlg::AskNow(this, TMessageDlg::Error,
                                QStringLiteral("The log could not be saved!\r\n%1\r\n%2").arg(name, error),
                                TMessageDlg::Ok);
        }
        return;
    }
}

QString TLogForm::ChooseAutoAppendFile(const QString &startName)
{
    const QString name = ChooseTxtFile(startName);
    if (name.isEmpty())
        return {};
    // A new file gets overwrite off. For an existing file, Yes sets overwrite on and No keeps the
    // name with overwrite off, which appends to it; any other answer chooses nothing.
    if (!QFileInfo::exists(name)) {
        FModel->SetAutoAppendFileOverWriteOn(false);
        return name;
    }
    const int answer = TMessageDlg::AskNow(this, TMessageDlg::Warning,
                                           QStringLiteral("The file already exists!\r\nOverwrite?"),
                                           TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel);
    if (answer == TMessageDlg::Yes) {
        FModel->SetAutoAppendFileOverWriteOn(true);
        return name;
    }
    if (answer == TMessageDlg::No) {
        FModel->SetAutoAppendFileOverWriteOn(false);
        return name;
    }
    return {};
}

void TLogForm::AutoAppendCommand()
{
    // The menu item toggles: while auto append runs, choosing it stops appending.
    if (FModel->AutoAppendToFileModeOn()) {
        FModel->CloseAutoAppendFile();
        FActAutoAppend->setChecked(false);
        return;
    }
    QString name = FModel->AutoAppendFileName();
    bool chosenNow = false;
    if (name.isEmpty()) {
        name = ChooseAutoAppendFile(QString());
        chosenNow = true;
        if (name.isEmpty()) {
            FActAutoAppend->setChecked(false);
            return;
        }
        FModel->SetAutoAppendFileName(name);
    }
    // Any previous auto-append file is closed before a file is opened again.
    FModel->CloseAutoAppendFile();
    if (!chosenNow) {
        // With a remembered file, Yes continues it, No picks a new one starting from the old name,
        // and any other answer leaves auto append off.
        const int answer = TMessageDlg::AskNow(
            this, TMessageDlg::Confirmation,
            QStringLiteral("Continue saving the file was last used?\r\nLast used file is: %1").arg(name),
            TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel);
        if (answer == TMessageDlg::No) {
            name = ChooseAutoAppendFile(name);
            if (name.isEmpty()) {
                FActAutoAppend->setChecked(false);
                return;
            }
            FModel->SetAutoAppendFileName(name);
        } else if (answer != TMessageDlg::Yes) {
            FActAutoAppend->setChecked(false);
            return;
        }
    }
    OpenAutoAppend(name);
}

void TLogForm::OpenAutoAppend(const QString &fileName)
{
    // The overwrite flag is the one ChooseAutoAppendFile set last; when a remembered file is
    // continued, it is the flag from that file's earlier choice.
    const bool ok = FModel->OpenAutoAppendFile(fileName, FModel->AutoAppendFileOverWriteOn());
    // The check mark shows whether the file actually opened.
    FActAutoAppend->setChecked(ok);
    if (!ok)
        TMessageDlg::AskNow(this, TMessageDlg::Error,
                            QStringLiteral("Error!\r\nCreate or open the specified file failed!"), TMessageDlg::Ok);
}

} // namespace orvex
