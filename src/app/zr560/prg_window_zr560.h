// SPDX-License-Identifier: GPL-3.0-or-later
// The ZR560's programming window ("Quormat - ZR560 Sondrel") and the partner's layout of
// it. It edits the device's parameter list through grouped pages, runs every writing
// action through the device's write protection, keeps the output mode, the 20 mA value and
// the level-to-volume table consistent before anything is sent, and offers the special
// functions: write protection, identification, the probe length search, parameter resets,
// the service settings and the echo curve.
#pragma once

#include "app/prg_window.h"
#include "devices/zr560_upload_plan.h"

#include <QList>
#include <QPointer>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QProgressBar;
class QSpinBox;
class QTimer;

namespace orvex {

class THART_QorZR560;
class TOscilloscopeForm;
class TOscilloscopeDataHolderForCorvanePC;
class TParameterItems;
class TVMTHolder;
class TVMTList_Frame_ZR560;
class TVMTHolderEventsLink;
class TZR560ServiceSettingsModifyForm;

// The layer of the windows whose device has a parameter list: the list's page stays out
// of the page tree ("ProfileMode").
class THARTGenericProfilePrgWForm : public THARTGenericPrgWForm {
    Q_OBJECT
public:
    THARTGenericProfilePrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters);
};

// The sketch of the tank on the measurement configuration page: the tank height, the dead
// zone below the flange, the probe and the detection delay at its end, to scale.
class TTankSketch : public QWidget {
    Q_OBJECT
public:
    explicit TTankSketch(QWidget *parent = nullptr);
    void SetValues(float tankHeight, float deadZone, float probeLength, float detectionDelay, const QString &unit);
    QSize sizeHint() const override { return {220, 260}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    float FTank = 0, FDead = 0, FProbe = 0, FDelay = 0;
    QString FUnit;
};

// The progress window of the probe length search.
class TProbeSearchProgressForm : public QDialog {
    Q_OBJECT
public:
    explicit TProbeSearchProgressForm(QWidget *parent);
    void Start(int seconds);
    void SetElapsed(int seconds);
    QProgressBar *Bar() const { return FBar; }

private:
    QProgressBar *FBar;
};

class THARTQorZR560PrgWForm : public THARTGenericProfilePrgWForm {
    Q_OBJECT
public:
    // Probe types in the order of parameter 15.
    static QStringList ProbeTypeNames();
    static QStringList OutputModeNames();
    static QStringList ErrorModeNames();

    THARTQorZR560PrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters);
    ~THARTQorZR560PrgWForm() override;

    THART_QorZR560 *ZR560() const;
    TParameterItems *Params() const;
    TVMTHolder *VMT() const;

    // --- fields ----------------------------------------------------------------------------
    void ShowDeviceProgWindow(int devIndex) override;
    void ReleaseDevice() override;
    void UpdateDeviceAllFields() override;
    void UpdateFieldsOfAnswer(uint8_t cmd) override;
    // Every parameter field from the list, the write protection and the identification.
    void RefreshParamFields();
    bool IsChangeWhicheverDevSettings() const override;

    // --- the parameter edits ---------------------------------------------------------------
    // The editor of a parameter on its page (a spin box, combo box, check box or line edit).
    QWidget *ParamEditor(int number) const;
    // As a user changes it: into the list, marked as changed by the user.
    void UserSetParam(int number, float value);
    void UserSetParamText(int number, const QString &text);

    // --- special functions (each runs the write-protection gate first) --------------------
    void SetWriteProtectClicked();
    void ClearWriteProtectClicked();
    void ProbeSearchClicked();
    void ProbeSaveClicked();
    void ResetClicked();
    void ServiceSettingsClicked();
    void SpecialistPasswordClicked();
    void InputDistanceClicked();
    void ThresholdSaveClicked();
    void ReadIdentificationClicked();
    // The level-to-volume table (also what the table frame asks for).
    void VMTSend(bool onlySelected);
    void VMTRead(bool onlySelected);
    void VMTDeleteAll();
    void SetLinearization(bool on);
    // The output mode chosen by the user (the volume modes want the table).
    void OutputModeChosen(int mode);
    // The largest value the 20 mA assignment may take now, and the label that says when the
    // value is beyond it (it follows the tank height, the output mode and the table).
    float Max20mAValue() const;
    QLabel *Limit20mALabel() const { return F20mALimit; }

    // The echo curve window (opened by "Oscilloscope").
    TOscilloscopeForm *OpenOscilloscope();
    TOscilloscopeForm *Oscilloscope() const;
    void ReadEchoCurve(int askedGain);

    // Timing of the probe length search: the result is asked for every pollMs until
    // timeoutMs have passed.
    void SetProbeSearchTiming(int pollMs, int timeoutMs);
    TProbeSearchProgressForm *ProbeSearchProgress() const;
    bool ProbeSearchRunning() const { return FProbeSearchRunning; }

    // A loaded file asked to delete the device's table.
    void SetVMTTorolniFileLoad(bool on) { FVMT_Torolni_FileLoad = on; }
    bool ResetParameters() const { return FResetParameters; }
    QFrame *VMTFrameHost() const { return FVMTFrameHost; }
    TVMTList_Frame_ZR560 *VMTFrame() const { return FVMTFrame; }
    QCheckBox *ReadAfterResetBox() const { return FReadAfterReset; }
    QCheckBox *ResetUserBox() const { return FResetUser; }
    QCheckBox *ResetFactoryBox() const { return FResetFactory; }
    QLabel *WriteProtectStatus() const { return FWpStatus; }
    TZR560ServiceSettingsModifyForm *ServiceWindow() const;

    // --- settings files (the node window's and the service window's load and save) ---------
    // The settings into a parameter file; with readFirst they are read from the device first.
    void SaveSettingsToFile(bool readFirst);
    // A parameter file or a configuration file of the older program (".krf") into the list
    // and the table: the loaded values wait, marked, for "Send". False when nothing loaded.
    bool LoadSettingsFromFile();
    // Runs fn when the settings read that runs now ends (ok: read without error), or at once
    // (ok: true) when none runs.
    void AfterReadAll(std::function<void(bool ok)> fn);

    // --- events ----------------------------------------------------------------------------
    void BatchStartEvent(int devIndex, int total, TSystemStatus status) override;
    void BatchEndEvent(bool error, int refused) override;
    void BatchEndCancelEvent(int devIndex, int total, int position) override;
    void BatchErrorEvent(const QString &text, int devIndex, TRetryErrorMode &mode) override;

    // The batch a service window (or another part of this window) runs; false when it did
    // not start. done hears the end (true: without error).
    bool RunBatch(TSystemStatus status, std::function<void(bool ok)> done);
    // The network is ready and the device not write protected (else the unlocking is offered).
    bool WriteGateForService() { return ReadyForCommand() && WriteGate(); }

protected:
    bool WriteGate() override;
    void ContinueUpload(std::function<void(bool go)> done) override;
    void UploadFinished(bool error) override;
    QStringList UploadDetails() override;
    void DiscardChanges() override;
    void ReadAllFinished(bool error) override;
    void AnswerReceived(uint8_t cmd, bool ok) override;
    QString BatchText(TSystemStatus status) const override;
    void PrepareReadAllBatch() override;
    // The partner's layout: caption and device page.
    void SetLayoutCaptions(const QString &caption, const QString &devicePage);

private:
    enum TOperation {
        op_None,
        op_Password,
        op_Reset,
        op_ProbeStart,
        op_ProbeResult,
        op_ProbeSave,
        op_EchoCurve,
        op_Threshold,
        op_Table,
        op_Other,
    };
    struct TBinding {
        int number = -1;
        QWidget *editor = nullptr;
        QLabel *unit = nullptr;
        enum { b_Float, b_Combo, b_Text, b_Check, b_Int } kind = b_Float;
        enum { u_None, u_Length, u_Output, u_Own } unitKind = u_None;
    };

    void BuildPages();
    QWidget *BuildDeviceInfoBox();
    QWidget *BuildSpecialPage();
    QWidget *BuildApplicationPage();
    QWidget *BuildMeasurementPage();
    QWidget *BuildOutputsPage();
    QWidget *BuildOptimalizationPage();
    QWidget *BuildLinearizationPage();
    // Editors bound to a parameter.
    QDoubleSpinBox *FloatEditor(int number, int unitKind, double min, double max);
    QComboBox *ComboEditor(int number, const QStringList &items);
    QLineEdit *TextEditor(int number);
    QSpinBox *IntEditor(int number, int min, int max);
    void AddRow(QWidget *page, const QString &caption, QWidget *editor, QLabel *unit = nullptr);
    void Bind(const TBinding &b);
    const TBinding *BindingOf(int number) const;
    uint8_t LengthUnitCode() const;
    void LengthFieldsIntoUnit(uint8_t from, double fromFactor);
    void UpdateUnsentMark(const TBinding &b);
    void RefreshBinding(const TBinding &b);
    void FillUnitCombos();
    void UpdateWriteProtectState();
    void UpdateIdentificationLabels();
    QString LengthUnitText() const;
    QString OutputUnitText() const;
    int PInt(int number, int fallback = 0) const;
    float PFloat(int number, float fallback = 0) const;
    void ShowLinearizationPage();
    // Asks for a password and starts the password batch.
    void AskPasswordAndSend(const QString &caption, bool newPassword);
    bool StartOperation(TOperation op, TSystemStatus status);
    bool SendOperation(TOperation op, bool built);
    void ProbeSearchTick();
    void ProbePoll();
    void ProbeSearchEnd(bool found, bool cancelled);
    void SaveSettingsFileNow();
    // A setting's value as the window shows it (the device's value with device), with its unit.
    QString SettingText(int number, bool device) const;
    // After an upload that did not end cleanly: what is known, and the offer to read back.
    void ReportUnfinishedUpload(bool cancelled);
    // Reads the device back; what it holds loses its mark, the rest stays marked as the
    // user's with the device's value beside it. A message tells which is which.
    void ReadBackKeepingChanges();
    // The table as the device holds it, while no table change waits unsent.
    void NoteDeviceTable();
    void Update20mALimit();
    void FollowUploadPlan(std::shared_ptr<TZR560UploadPlan> plan, const TZR560UploadPlan::TDecision &decision,
                          std::function<void(bool go)> done);

    QList<TBinding> FBindings;
    // The table the window follows: a change the user makes marks the table as changed.
    std::unique_ptr<TVMTHolderEventsLink> FVMTLink;
    TVMTHolder *FVMTLinked = nullptr;
    bool FVMT_Torolni_FileLoad = false;
    bool FResetParameters = false;
    bool FResetCustomer = false;
    bool FUploadTableGoes = false;
    bool FUploadTableCleared = false;
    bool FUploadUnitsWritten = false;
    TOperation FOperation = op_None;
    std::function<void(bool ok)> FBatchDone;
    std::function<void(bool ok)> FAfterReadAll;
    // The upload running now: answers the device gave, steps it refused.
    bool FUploadActive = false;
    int FUploadAnswered = 0;
    int FUploadRefused = 0;
    bool FUploadCancelled = false;
    // The device's table as last read or written (what a discarded edit goes back to).
    std::unique_ptr<TVMTHolder> FDeviceTable;
    bool FSpecialistOk = false;
    // The settings were read from the device (the window serves one device).
    bool FSettingsRead = false;
    // The password dialog's last caption and kind, for asking again after a refusal.
    QString FPasswordCaption;
    bool FPasswordNew = false;
    bool FPasswordAskAgain = false;
    bool FSuppressBusyError = false;

    // Probe length search.
    bool FProbeSearchRunning = false;
    int FProbePollMs = 1000;
    int FProbeTimeoutMs = 30000;
    int FProbeElapsedMs = 0;
    QTimer *FProbeTimer;
    QTimer *FProbePollTimer;
    QPointer<TProbeSearchProgressForm> FProbeProgress;

    // Widgets.
    QLabel *FDeviceInfo = nullptr;
    TTankSketch *FTankSketch = nullptr;
    QLabel *FWpStatus = nullptr;
    QPushButton *FWpSet = nullptr;
    QPushButton *FWpClear = nullptr;
    QList<QLabel *> FIdentLabels;
    QDoubleSpinBox *FProbeLength = nullptr;
    QLabel *FProbeUnit = nullptr;
    QPushButton *FProbeSearch = nullptr;
    QPushButton *FProbeSave = nullptr;
    QCheckBox *FResetUser = nullptr;
    QCheckBox *FResetFactory = nullptr;
    QCheckBox *FReadAfterReset = nullptr;
    QComboBox *FLengthUnit = nullptr;
    QComboBox *FVolumeUnit = nullptr;
    QSpinBox *FOperatingMode = nullptr;
    QLabel *FMeasuredDistance = nullptr;
    QLabel *FThresholdDistance = nullptr;
    QLabel *FTableInfo = nullptr;
    QLabel *F20mALimit = nullptr;
    QFrame *FVMTFrameHost = nullptr;
    TVMTList_Frame_ZR560 *FVMTFrame = nullptr;
    QCheckBox *FLinearization = nullptr;
    QPointer<TOscilloscopeForm> FOscilloscope;
    QPointer<TZR560ServiceSettingsModifyForm> FServiceWindow;
};

// The partner's layout of the same window.
class THARTQorZR560VorlindPrgWForm : public THARTQorZR560PrgWForm {
    Q_OBJECT
public:
    THARTQorZR560VorlindPrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters);
};

} // namespace orvex
