// SPDX-License-Identifier: GPL-3.0-or-later
// TNodeListForm: the window of one network: its device list and the commands that act on
// the loop (connect, detect, poll, measurement and status windows, in-place editing of
// address, tag, descriptor and message). It owns the network engine and turns the engine's
// events into what the user sees; it holds no protocol logic of its own.
#pragma once

#include <QDateTime>
#include <QMainWindow>
#include <QVector>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvex {

class TAppDeviceWindows;
class TStateLamp;
class TStatusTextPanel;
class THARTGenericPrgWForm;
struct TComEngineEventLinks;
class TDev_HartGeneric;
class TAppPortList;
class THARTNetwork;
class THART_Generic;
class TLogForm;
class TNodeNetworkSettingsHolder;
class TAddNetworkForm;
class TNodePrgRelay;
class TNodeRecording;

// The progress window of a detection ("Scanning network...").
class TScanningForm : public QWidget {
    Q_OBJECT
public:
    explicit TScanningForm(QWidget *parent);
    void SetRange(int max);
    void SetProgress(int position, const QString &text);
    QString Text() const;
    int Position() const;
    QPushButton *StopButton() const { return FStop; }

private:
    QLabel *FText;
    QProgressBar *FBar;
    QPushButton *FStop;
};

// The waiting window of a single-device batch (status query, settings reading ...).
class TWaitingForm : public QWidget {
    Q_OBJECT
public:
    explicit TWaitingForm(QWidget *parent);
    void Start(int nodeId, const QString &message, int total);
    void SetProgress(int position);
    QString Message() const;
    QPushButton *CancelButton() const { return FCancel; }

private:
    QLabel *FText;
    QProgressBar *FBar;
    QPushButton *FCancel;
};

class TNodeListForm : public QMainWindow {
    Q_OBJECT
public:
    // Columns of the device list.
    enum Column {
        colNo, colAddress, colFactory, colTypeID, colDeviceID, colTag, colDescriptor, colDate, colMessage,
        colStatus, colTimeStamp, colTxCount, colRxCount, ColumnCount
    };
    // Row states: 1 valid device id, 2 device id zero, 3 zero while zero ids are accepted.
    enum RowState { rsValid = 1, rsZeroId = 2, rsZeroIdAccepted = 3 };

    TNodeListForm(QWidget *parent, int nodeId, const QString &comName, std::unique_ptr<THARTNetwork> network,
                  TLogForm *nodeLog, TLogForm *systemLog, const TNodeNetworkSettingsHolder &settings);
    ~TNodeListForm() override;

    int MyID() const { return FMyID; }
    QString ComNev() const { return FComNev; }
    THARTNetwork *Network() const { return FHartNetworks.get(); }
    TLogForm *LogForm() const { return FLogForm; }
    const TNodeNetworkSettingsHolder &Settings() const { return *FMyNodeNetworkSettings; }
    void SetPortList(TAppPortList *ports) { FPorts = ports; }

    void SetAutomatikDeviceTagAndMessageOn(bool on) { FAutomatikDeviceTagAndMessageOn = on; }
    void SetAutomatikDeviceStatusLekeresOn(bool on) { FAutomatikDeviceStatusLekeresOn = on; }

    // Operations of the node.
    bool NodeDetectStart();
    void NodeDetectStop();
    bool PollingON();
    void PollingOFF();
    bool TryConnectToCommunicationPort();
    bool DisconnectFromCommunicationPort();
    void MeasWindowOnOFF(int devIndex, bool on);
    // "Device Settings": opens the device's programming window (on) or closes it. Refused,
    // with a message, while the network is busy or the device cannot be addressed.
    bool ProgWindowOnOFF(int devIndex, bool on = true);
    // The programming window open on this network, if any.
    THARTGenericPrgWForm *OpenProgWindow() const;
    // "Save Settings to file..." / "Load Settings from file...": through the device's
    // programming window, which opens for it (the settings are read first before a save
    // while RefreshSettingsBeforeSave is on). False when the window could not be opened.
    bool SaveSettingsToFile(int devIndex);
    bool LoadSettingsFromFile(int devIndex);
    bool RefreshSettingsBeforeSave() const { return FRefreshSettingsBeforeSave; }
    void SetRefreshSettingsBeforeSave(bool on) { FRefreshSettingsBeforeSave = on; }
    void NodeSettingsShow();
    void SetFormTitleComName(const QString &comName);
    void SetEnableDisableFormAtModemError(bool error);
    bool ModemError() const { return FErrorModem; }
    bool IsLogWindowEnabled() const;
    bool IsLogWindowOn() const;
    void SetLogWindowOnOffState(bool on);
    void FormMutat();
    void FormElrejt();
    bool FormHidden() const { return FMyHide; }
    static QString NodeTitle(int nodeId, const QString &comName);

    // Device list.
    int DeviceNum() const { return FDeviceNum; }
    QTreeWidget *DeviceList() const { return FList; }
    QString CellText(int row, int column) const;
    int RowState(int row) const;
    bool RowChecked(int row) const;
    void SetRowChecked(int row, bool on);
    void RefreshRow(int row);
    TDev_HartGeneric *Slot(int row) const;
    TAppDeviceWindows *Windows(int row) const;

    // In-place editing: opens the editor over a cell; Commit takes the editor's text.
    bool BeginEdit(int row, int column);
    QLineEdit *Editor() const { return FEditor; }
    void CommitEdit();
    void AbandonEdit();
    bool EditInProgress() const { return FAktEditedDeviceIndex >= 0; }

    // Actions, by caption.
    QAction *Action(const QString &caption) const;
    void UpdateActionsNow() { UpdateActions(); }
    int SelectedDevice() const { return SelectedRow(); }
    // The recording dialog, the recording status bar and the markers diagrams.
    TNodeRecording *Recording() const { return FRecording; }
    TScanningForm *ScanningForm() const { return FScanning; }
    TWaitingForm *WaitingForm() const { return FWaiting; }
    // The waiting window's message for a batch run under the given system status.
    static QString BatchMessage(int systemStatus);
    QString StatusMessage() const;
    QString StatusStateText() const;
    TStateLamp *StateLamp() const { return FStatusState; }
    // The polling time limits' remaining time: a panel of its own, so that the devices'
    // progress and "no answer" texts stay readable beside it.
    QLabel *PollingTimerPanel() const { return FPollingTimer; }
    // True when the transport state panel is drawn as an alarm (red).
    bool StatusStateAlarm() const { return FStatusStateAlarm; }
    // The device did not answer its last request; its Status reads "No answer!".
    bool RowNoAnswer(int row) const { return row >= 0 && row < FRowNoAnswer.size() && FRowNoAnswer[row]; }
    // The full text of a cell whose column is too narrow for it; empty when it fits.
    QString CellToolTip(int row, int column) const;
    // Sizes the columns to their contents (within a limit).
    void FitColumns();
    // The last progress text of polling or of the tag and message reading.
    QString ProgressText() const { return FProgressText; }

    // Events towards the main window.
    std::function<void(TNodeListForm *sender, const QString &oldPort, const QString &newPort)> OnNodeSettingsChanged;
    std::function<void(TNodeListForm *sender)> OnNodeFormClose;
    std::function<void(TNodeListForm *sender, int devIndex, const QString &status, int count, const QString &name)>
        OnDeviceAdded;
    std::function<void(TNodeListForm *sender, int count)> OnDetectEnd;
    // A row's address or tag changed (an in-place edit, or read from the device).
    std::function<void(TNodeListForm *sender, int row)> OnDeviceRowChanged;
    std::function<void(TNodeListForm *sender, int devIndex, bool on)> OnMeasWindowCheckChanged;
    std::function<void(TNodeListForm *sender)> OnLogWindowToggled;
    std::function<void(TNodeListForm *sender, bool hidden)> OnHiddenChanged;
    // Opens the settings dialog for this node (the main window owns the defaults).
    std::function<TAddNetworkForm *(TNodeListForm *sender)> OnCreateSettingsDialog;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void HookNetwork();
    void UnhookNetwork();
    void UpdateActions();
    void SysLog(const QString &text);
    void NodeLog(const QString &cls, const QString &text);

    // Network events.
    void SearchingStart(bool special);
    void SearchingProgress(int position, int all, int found);
    void DetectFinished(int count, int how, const QString &error);
    // Refills the device list from the network; logAdded logs each device as newly added.
    void RebuildList(bool logAdded = true);
    void DeleteSelectedDevice();
    void DeviceChanged(THART_Generic *dev);
    void PollingProgress(int devIndex, int cmdIndex, int state);
    void PollingEnded();
    void TransportStateText(const QString &text);
    void CheckPortFailure();
    // What the message panel shows, so that a text can be cleared once it no longer holds.
    enum TStatusKind { skPlain, skProgress, skPortError };
    void SetStatusMessage(const QString &text, TStatusKind kind);
    void ClearStatusMessage(TStatusKind kind);
    void SetRowNoAnswer(int row, bool on);
    void ClearDeviceList();

    bool EnsurePortOpen();
    bool ValidateEdit(int row, int column, const QString &text, QString &stored);
    void WriteEdit(int row, int column, const QString &value);
    // The in-place write ended; a write the device did not confirm shows the old value again.
    void EditWriteEnded(bool confirmed);
    // A batch error: shown, and when the batch waits for it, the Retry/Cancel/Ignore question.
    void BatchError(const QString &text, int devIndex, bool ask);
    void FinishEditUi();
    void ReadTagsAndMessages();
    int SelectedRow() const;
    void ShowStatusWindow(int row);
    void StatusRefreshRequest(TAppDeviceWindows *slot);

    int FMyID;
    QString FComNev;
    std::unique_ptr<THARTNetwork> FHartNetworks;
    std::unique_ptr<TComEngineEventLinks> FComLink;
    TLogForm *FLogForm;
    TLogForm *FSystemLog;
    std::unique_ptr<TNodeNetworkSettingsHolder> FMyNodeNetworkSettings;
    TAppPortList *FPorts = nullptr;
    int FDeviceNum = 0;
    bool FAutomatikDeviceTagAndMessageOn = false;
    bool FAutomatikDeviceStatusLekeresOn = false;
    bool FErrorModem = false;
    bool FMyHide = false;
    int FAktEditedDeviceIndex = -1;
    int FAktEditedItemIndex = -1;
    int FAktEditedSubItemIndex = -1;
    int FAktEditedOtherDevIndex = -1;
    QString FOldEditSubItemValue;
    // The in-place write on the line: its row, column and the value before it (row -1: none).
    struct {
        int row = -1;
        int column = -1;
        QString before;
    } FPendingEditWrite;
    bool FRefreshSettingsBeforeSave = true;
    bool FEditQuestionOpen = false;
    bool FFillingList = false;
    QVector<QDateTime> FTimeStamps;
    QVector<bool> FRowNoAnswer;
    QString FProgressText;
    TStatusKind FStatusKind = skPlain;
    bool FStatusStateAlarm = false;
    // What the running detection heard: devices that answered, were listed, not supported.
    struct {
        int answered = 0;
        int listed = 0;
        int notSupported = 0;
    } FDetectCounts;

    QTreeWidget *FList;
    // Rows whose cells changed since the list was last drawn: drawn at most twice a second.
    QTimer *FRowRepaint = nullptr;
    QVector<int> FRowsToRepaint;
    void RepaintRow(int row);
    QLineEdit *FEditor;
    TStatusTextPanel *FStatusMsg;
    TStateLamp *FStatusState;
    QLabel *FPollingTimer = nullptr;
    TScanningForm *FScanning = nullptr;
    TWaitingForm *FWaiting = nullptr;
    QList<QAction *> FActions;
    TNodeRecording *FRecording = nullptr;
    std::unique_ptr<TNodePrgRelay> FPrgRelay;
    // What ran when the port was lost: resumed when the port returns.
    struct {
        QVector<int> ticked;
        QVector<int> trends;
        bool polling = false;
    } FResumeAfterPortLoss;
    void ResumeAfterPortReturn();
};

} // namespace orvex
