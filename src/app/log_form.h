// SPDX-License-Identifier: GPL-3.0-or-later
// TLogForm: the dockable window of one communication log (a network's, or the program's
// "System Log window"): the lines coloured by class, the error list, copy, save,
// auto-append to a text file, and the traffic counters. The lines live in the log model,
// which keeps them (up to its line limit) while the window is closed, so that opening the
// window shows what happened before.
#pragma once

#include <QDockWidget>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class ComLogModel;
struct TLogLine;

class TLogForm : public QDockWidget {
    Q_OBJECT
public:
    // ID −1: no node number in the caption.
    TLogForm(QWidget *AOwner, int ID, bool StartIsVisible);
    ~TLogForm() override;

    ComLogModel *Model() const { return FModel.get(); }
    int MYFormID() const;
    void SetAddFormTitle(const QString &text);
    void SetCaptionText(const QString &caption);

    // Shows or closes the window; the lines kept meanwhile are listed when it opens.
    void SetLogOn(bool on);
    bool IsLogOn() const;

    void Add_Log(const QString &class_str, const QString &log_str);
    void Clear_Log();
    void ShowErrorView();
    void HideErrorView();
    bool ErrorViewVisible() const { return FErrorLogVisible; }

    // The user's commands (also reached through the popup menu).
    void CopySelectedToClipboard();
    void SelectAll();
    void SaveToFileCommand();
    void AutoAppendCommand();

    QTreeWidget *CommunicationList() const { return FComList; }
    QTreeWidget *ErrorList() const { return FErrList; }
    QLabel *CountersLabel() const { return FCounters; }
    QAction *AutoAppendAction() const { return FActAutoAppend; }
    // The popup menu of the communication list, with its enabled states brought up to date.
    QMenu *PreparedPopupMenu();
    // New lines scroll the list down unless the pointer rests on it (a user reading it).
    bool ScrollToEndHeld() const { return FDisabledScrollToEnd; }

    // Raised when the user closes the window (it is only hidden).
    std::function<void(TLogForm *sender)> OnLogFormClose;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void LineAdded(const TLogLine &line);
    void ErrorLineAdded(const TLogLine &line);
    void RefreshCounters();
    void FitMessageColumns();
    // Fills both lists from the model (after lines came in while the window was closed).
    void RefillLists();
    // The save dialog with the ".txt" extension; empty when cancelled.
    QString ChooseTxtFile(const QString &startName);
    // Chooses the auto-append file (new, overwrite or continue); empty when none.
    QString ChooseAutoAppendFile(const QString &startName);
    void OpenAutoAppend(const QString &fileName);
    static QTreeWidgetItem *MakeItem(const TLogLine &line, bool errorList);

    std::unique_ptr<ComLogModel> FModel;
    QTabWidget *FPages;
    QTreeWidget *FComList;
    QTreeWidget *FErrList;
    QLabel *FCounters;
    QMenu *FPopup;
    QMenu *FErrPopup;
    QAction *FActClear;
    QAction *FActCopy;
    QAction *FActSelectAll;
    QAction *FActSave;
    QAction *FActAutoAppend;
    QAction *FActErrorView;
    QAction *FActResetCounters;
    bool FErrorLogVisible = false;
    bool FLogOn = false;
    bool FListsStale = false;
    bool FDisabledScrollToEnd = false;
    QString FBaseCaption = QStringLiteral("Log Window");
};

} // namespace orvex
