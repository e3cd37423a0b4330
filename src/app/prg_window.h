// SPDX-License-Identifier: GPL-3.0-or-later
// THARTGenericPrgWForm: the programming window of one HART device ("HART Generic
// Device"). A page tree beside the pages of identification, sensor, output and calibration
// settings; every field the user changes marks its group, and "Send" writes only the
// changed groups in one batch. The maker's windows derive from it and add their pages.
// The window is modal while it is open; its node window hands it the network's batch
// events of its device (ownership of those events stays with the node window).
#pragma once

#include "network/network_types.h"

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <array>
#include <functional>
#include <memory>

class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace orvex {

struct TComEngineEventLinks;
struct THARTNetworkEventLinks;
class THARTNetwork;
class THART_Generic;
class TParameterHolder;

// The progress of a batch the window runs, with its Cancel button.
class TPrgProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPrgProgressPanel(QWidget *parent);
    void Start(const QString &text, int total);
    void SetPosition(int position);
    void SetText(const QString &text);
    QString Text() const;
    int Position() const;
    int Total() const;
    QPushButton *CancelButton() const { return FCancel; }

private:
    QLabel *FText;
    QProgressBar *FBar;
    QPushButton *FCancel;
};

class THARTGenericPrgWForm : public QDialog {
    Q_OBJECT
public:
    // The editable groups with their change flags.
    enum TChangeGroup { cg_PollingAddress, cg_FinalAssemblyNumber, cg_Tag, cg_Descriptor, cg_Date, cg_Message, cg_Count };
    static constexpr int kDefaultUserSecurityLevel = 17;

    THARTGenericPrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters);
    ~THARTGenericPrgWForm() override;

    // Stores the device's index, fills every field from the device object, clears the
    // change flags and shows the window (modal; returns at once, the end is finished()).
    virtual void ShowDeviceProgWindow(int devIndex);
    int DeviceIndex() const { return FDeviceSAddressIndex; }
    THART_Generic *Device() const;
    THARTNetwork *Network() const { return FNetwork; }
    TParameterHolder *ParameterHolder() const { return FParameterHolder; }
    bool Attached() const { return FHARTNetworkConnected; }
    bool OffLineModeAktiv() const { return FOffLineModeAktiv; }
    void SetOffLineModeAktiv(bool on) { FOffLineModeAktiv = on; }
    bool AutoDownloadDeviceSettingsATFormShow() const { return FAutoDownloadDeviceSettingsATFormShow; }
    void SetAutoDownloadDeviceSettingsATFormShow(bool on) { FAutoDownloadDeviceSettingsATFormShow = on; }

    // --- fields from the device object (change tracking suppressed) ------------------------
    void UpdateAddressingFields();
    void UpdateTagAndDateFields();
    void UpdateMessageFields();
    void UpdateSensorInfoFields();
    void UpdateOutputAndPVFields();
    void UpdateCalibrationFields();
    virtual void UpdateDeviceAllFields();

    // --- status bar ------------------------------------------------------------------------
    void UpdateDeviceStatusPanel();
    void SetDeviceStatusPanelStr(const QString &text);
    QString GetDeviceStatusPanelStr() const { return FDeviceStatusPanelStr; }
    void UpdateDeviceStatusPanelFromHART_ErrANDStat();
    QString StatusPanelText(int panel) const;
    // The user level mark: empty below 18, "SuU", "ClU", "SeU".
    static QString UserLevelMark(int level);
    void SetUserSecurityLevel(int level);
    int GetUserSecurityLevel() const { return FUserSecurityLevel; }
    // Disables (true) or enables the whole window but the progress panel.
    void SetAblakTiltva(bool disabled);
    bool GetAblakTiltva() const { return FAblakTiltva; }

    // --- change tracking -------------------------------------------------------------------
    bool GroupChanged(TChangeGroup group) const { return FChangedDevSettingsArray[size_t(group)]; }
    virtual bool IsChangeWhicheverDevSettings() const;
    // A field of the group was edited (only the first change of a group counts).
    virtual void DevSettingsChanged(TChangeGroup group);
    virtual void EnableSendButton();
    void ClearChangeFlags();

    // --- actions ---------------------------------------------------------------------------
    // "Send": asks, then writes the changed groups.
    void SendClicked();
    // Reads every setting from the device ("Read All").
    void ReadAllSettings();
    // The window asks before it closes with changes; Escape closes too.
    void reject() override;
    // Closes without asking (the slot or the network goes); a running batch is cancelled.
    void ForceClose();
    // The window is done with its device: it lets go of the network and everything of the
    // device it follows, and touches neither again (it may be freed later than they are).
    virtual void ReleaseDevice();

    // A handled answer of the device (its slot routes them here): the status panel and the
    // fields the command carries.
    virtual void UpdateFieldsOfAnswer(uint8_t cmd);

    // --- the network's events of this device (handed over by the node window) ----------------
    virtual void DeviceChangedEvent(int devIndex, TSystemStatus status, TRetryErrorMode &mode);
    virtual void BatchStartEvent(int devIndex, int total, TSystemStatus status);
    virtual void BatchProgressEvent(bool request, int devIndex, int total, int position, int cmd, const QString &error);
    virtual void BatchCancelEvent(int devIndex, int total, int position, bool &enabledCancel);
    virtual void BatchEndEvent(bool error, int refused);
    virtual void BatchEndCancelEvent(int devIndex, int total, int position);
    virtual void BatchErrorEvent(const QString &text, int devIndex, TRetryErrorMode &mode);
    virtual void RepeatTimerEvent(int remaining, int stateIndex);

    // --- pages -----------------------------------------------------------------------------
    // Adds a page; the first one is the tree's root, pages captioned "ProfileMode" stay
    // out of the tree. Returns its index.
    int AddPage(const QString &caption, const QString &hint, QWidget *page);
    void SetPageCaption(int index, const QString &caption);
    void ShowPage(int index);
    int PageIndex(const QString &caption) const;
    int CurrentPage() const;
    QString CaptionPanelText() const;
    QTreeWidget *PageTree() const { return FPageTree; }
    QStringList PageCaptions() const;

    // Widgets by object name, for tests and the screenshot tool.
    QLineEdit *Edit(const QString &name) const;
    QPushButton *Button(const QString &name) const;
    QPushButton *SendButton() const { return FSend; }
    QPushButton *ReadAllButton() const { return FReadAll; }
    TPrgProgressPanel *ProgressPanel() const { return FProgress; }
    bool BatchRunning() const;
    // A read of all settings runs now.
    bool ReadAllRunning() const { return FReadAllRunning; }

    // --- the universal settings in a file (a device without a parameter list) ------------
    // Tag, descriptor, date, message, final assembly number and long tag as the window shows
    // them (readFirst: read from the device first) into a settings file.
    void SaveUniversalSettingsToFile(bool readFirst);
    // A settings file into the window's fields, where the values wait, marked, for "Send".
    bool LoadUniversalSettingsFromFile();

protected:
    void closeEvent(QCloseEvent *event) override;
    // The maker's windows run their write-protection check here; false: the action is
    // not carried out this time.
    virtual bool WriteGate() { return true; }
    // The maker's part of an upload: after the generic groups are in the batch list and the
    // user confirmed. done(true) starts the batch, done(false) stops the upload.
    virtual void ContinueUpload(std::function<void(bool go)> done) { done(true); }
    // The user closes the window without sending: the maker's part drops what waits unsent.
    virtual void DiscardChanges() {}
    // Lines that tell what a "Send" writes, appended to its question (none: the question alone).
    virtual QStringList UploadDetails() { return {}; }
    // The batch list was run to its end (error: it ended with an error).
    virtual void UploadFinished(bool error) { (void)error; }
    // A single command or a batch went out; after a read of all settings the maker's
    // window refreshes its pages.
    virtual void ReadAllFinished(bool error) { (void)error; }
    // Called for every answer the window hears (after the generic field refresh).
    virtual void AnswerReceived(uint8_t cmd, bool ok) { (void)cmd, (void)ok; }
    // Texts of the batch statuses the window shows progress for; empty for none.
    virtual QString BatchText(TSystemStatus status) const;
    // The batch of "Read All" into the device's batch list.
    virtual void PrepareReadAllBatch();
    // The page widget (inside its scroll area) at an index.
    QWidget *PageWidget(int index) const;
    QLabel *IdentitySummary() const { return FIdentitySummary; }
    void Refuse(const QString &text);
    // The window's caption; the device's label follows it.
    void SetCaption(const QString &caption);

    // Sends one command the caller built in the device's outgoing buffer.
    bool SendBuiltCommand(bool built);
    // Runs the device's batch list.
    bool StartBatch(TSystemStatus status);
    // Networks idle and the port open; else a message and false.
    bool ReadyForCommand();
    // Marks a group changed when fields are edited by the user.
    void TrackEdits(QLineEdit *edit, TChangeGroup group);
    void TrackEdits(QDateEdit *edit, TChangeGroup group);
    bool Filling() const { return FDevSettingsChangedDisabled; }
    // The message panel of the status bar (the transport's messages share it).
    void SetStatusMessage(const QString &text);
    // A scope that fills fields without marking changes.
    struct TFillGuard {
        explicit TFillGuard(THARTGenericPrgWForm *w) : form(w), was(w->FDevSettingsChangedDisabled)
        {
            w->FDevSettingsChangedDisabled = true;
        }
        ~TFillGuard() { form->FDevSettingsChangedDisabled = was; }
        THARTGenericPrgWForm *form;
        bool was;
    };
    QWidget *BottomBar() const { return FBottomBar; }
    void AddBottomButton(QPushButton *button);
    QLineEdit *NewEdit(const QString &name, QWidget *parent = nullptr);
    QPushButton *NewButton(const QString &caption, const QString &name, const QString &hint = {});
    // The identification edits the maker's windows show again on their own page.
    struct TIdentEdits {
        QLineEdit *address = nullptr;
        QLineEdit *tag = nullptr;
        QLineEdit *descriptor = nullptr;
        QDateEdit *date = nullptr;
        QLineEdit *message = nullptr;
        QLineEdit *longTag = nullptr;
    };
    // A second set of identification edits kept in step with the first.
    TIdentEdits AddMirrorIdentEdits(QWidget *page);
    int FUserSecurityLevel = kDefaultUserSecurityLevel;

private:
    void BuildGenericPages();
    QWidget *BuildDevicePage();
    QWidget *BuildIdentificationPage();
    QWidget *BuildSensorPage();
    QWidget *BuildOutputPage();
    QWidget *BuildCalibrationPage();
    void BuildStatusBar();
    void AttachToNetwork();
    void DetachFromNetwork();
    void TransportState(const QString &text);
    void PageSelected(QTreeWidgetItem *item);

    // Each refuses with a message when a field cannot be sent; true when fine.
    bool TakeAddressField(uint8_t &address);
    bool TakeTagFields();
    bool TakeMessageField();
    bool TakeLongTagField();
    bool TakeFinalAssemblyField(const QLineEdit *edit, uint32_t &value, bool deviceIdRule);
    // Asks about another device at the address; go(true) lets the write happen.
    void AddressConflictTest(uint8_t address, std::function<void(bool go)> go);
    void BeginUpload();
    void AddGroupsToBatch();
    void SnapshotForUpload();
    void RestoreUnconfirmed();
    void ClearGroupAfterAnswer(uint8_t cmd);
    void AskCloseWithChanges();
    void SingleWrite(const std::function<bool()> &prepare);

    // Single actions of the generic pages.
    void WriteDeviceId();
    void WriteFinalAssembly();
    void WriteAddress();
    void WriteTagDescDate();
    void WriteMessage();
    void WriteLongTag();
    void WriteRange();
    void WriteDamping();
    void WriteFixCurrent(bool clear);
    void WriteTrim(bool zero);

    THARTNetwork *FNetwork;
    int FDeviceSAddressIndex = -1;
    TParameterHolder *FParameterHolder;
    bool FHARTNetworkConnected = false;
    bool FOffLineModeAktiv = false;
    bool FAutoDownloadDeviceSettingsATFormShow = false;
    std::array<bool, cg_Count> FChangedDevSettingsArray{};
    bool FIsChangeWhicheverDevSettings = false;
    bool FDevSettingsChangedDisabled = false;
    QString FDeviceStatusPanelStr;
    QString FCaption;
    bool FAblakTiltva = false;
    bool FCloseConfirmed = false;
    bool FCloseAfterUpload = false;
    bool FUploadRunning = false;
    bool FReadAllRunning = false;
    // Runs once the read of all settings running now ends (ok: without error).
    std::function<void(bool ok)> FAfterGenericRead;
    void SaveUniversalSettingsNow();
    TSystemStatus FBatchStatus = sys_stat_IDLE;
    std::unique_ptr<TComEngineEventLinks> FComLink;
    std::unique_ptr<THARTNetworkEventLinks> FNetLink;
    // The identity as it was before an upload, for groups the device does not confirm.
    struct {
        uint8_t address = 0;
        uint32_t finalAssembly = 0;
        QString tag, descriptor, message, longTag;
        QDateTime date;
    } FBeforeUpload;

    QTreeWidget *FPageTree;
    QStackedWidget *FPages;
    QLabel *FCaptionPanel;
    QList<QTreeWidgetItem *> FPageItems; // one per page (none for hidden pages)
    QStringList FPageCaptions;
    QStringList FPageHints;
    QWidget *FBody;
    QWidget *FBottomBar;
    QPushButton *FSend;
    QPushButton *FReadAll;
    QPushButton *FClose;
    TPrgProgressPanel *FProgress;
    std::array<QLabel *, 5> FStatusPanels{};
    QLabel *FIdentitySummary = nullptr;

    // Generic fields.
    QLineEdit *FDeviceId = nullptr;
    QLineEdit *FFinalAssembly = nullptr;
    TIdentEdits FIdent;
    QList<TIdentEdits> FMirrors;
    QPushButton *FLongTagRead = nullptr;
    QPushButton *FLongTagWrite = nullptr;
    QList<QLabel *> FSensorLabels;
    QList<QLabel *> FOutputLabels;
    QLineEdit *FUpperRange = nullptr;
    QLineEdit *FLowerRange = nullptr;
    QLabel *FRangeUnit = nullptr;
    QLabel *FLowerRangeUnit = nullptr;
    QLineEdit *FDamping = nullptr;
    QLineEdit *FFixCurrent = nullptr;
    QLineEdit *FTrimZero = nullptr;
    QLineEdit *FTrimSpan = nullptr;
};

} // namespace orvex
