// SPDX-License-Identifier: GPL-3.0-or-later
// TAddNetworkForm: the dialog that creates a network and edits a network's settings later:
// the port (a serial port or a HART-IP gateway), answer timing, the detection range and the
// frame-end detection.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace orvex {

class TAppPortList;
class TNodeNetworkSettingsHolder;

class TAddNetworkForm : public QDialog {
    Q_OBJECT
public:
    // node −1: a new network. ownPort: the port the edited network holds (offered too).
    TAddNetworkForm(QWidget *parent, TAppPortList *ports, const TNodeNetworkSettingsHolder &settings,
                    const QString &preselectedPort, int node = -1, const QString &ownPort = {});
    ~TAddNetworkForm() override;

    // The settings as the dialog shows them.
    const TNodeNetworkSettingsHolder &Settings();
    QString SelectedPort() const;
    int Node() const { return FNode; }

    void RefreshPortList();
    void SelectPort(const QString &name);
    QStringList OfferedPorts() const;

    QComboBox *PortBox() const { return FPort; }
    // The HART-IP gateway in place of a serial port: checked, host, port, TCP or UDP.
    QGroupBox *HartIpBox() const { return FHartIp; }
    QLineEdit *HartIpHostEdit() const { return FHartIpHost; }
    QSpinBox *HartIpPortBox() const { return FHartIpPort; }
    QComboBox *HartIpProtocolBox() const { return FHartIpProtocol; }
    QSpinBox *CycleTimeBox() const { return FCycle; }
    QSpinBox *GapTimeBox() const { return FGap; }
    QGroupBox *SpecialDetectBox() const { return FSpecial; }
    QSpinBox *StartAddressBox() const { return FStart; }
    QSpinBox *EndAddressBox() const { return FEnd; }
    QSpinBox *MaxRetryBox() const { return FRetry; }
    QCheckBox *OnlyFirstBox() const { return FOnlyFirst; }
    QCheckBox *FullRangeBox() const { return FFullRange; }
    QCheckBox *FrameEndBox() const { return FFrameEnd; }
    QCheckBox *NoOtherMasterBox() const { return FNoOtherMaster; }
    QCheckBox *FastScanBox() const { return FFastScan; }
    QCheckBox *AutoUpdateBox() const { return FAutoUpdate; }
    QPushButton *SaveDefaultButton() const { return FSaveDefault; }
    QPushButton *ClearDefaultButton() const { return FClearDefault; }

    // OK: refused, with a message, while the special detection range is empty.
    void accept() override;
    static QString RangeRefusedText(int start, int end);

    // "Save settings as default" / "Clear default settings".
    std::function<void(TAddNetworkForm *sender, const TNodeNetworkSettingsHolder &settings)> OnSaveAsDefault;
    std::function<void(TAddNetworkForm *sender)> OnClearDefault;
    // "Further modem settings...": the QLM610 dialog on the chosen port.
    std::function<void(TAddNetworkForm *sender)> OnMoreModemSettings;
    QPushButton *MoreModemSettingsButton() const { return FMoreModemSettings; }

private:
    void Load(const TNodeNetworkSettingsHolder &settings);
    void Store();
    void UpdateEnabled();
    QString HartIpPortName() const;

    TAppPortList *FPorts;
    std::unique_ptr<TNodeNetworkSettingsHolder> FSettings;
    int FNode;
    QString FOwnPort;
    QComboBox *FPort;
    QGroupBox *FHartIp;
    QLineEdit *FHartIpHost;
    QSpinBox *FHartIpPort;
    QComboBox *FHartIpProtocol;
    QCheckBox *FAutoUpdate;
    QCheckBox *FOnlyCompatible = nullptr;
    QSpinBox *FGap;
    QSpinBox *FCycle;
    QGroupBox *FSpecial;
    QSpinBox *FStart;
    QSpinBox *FEnd;
    QSpinBox *FRetry;
    QCheckBox *FOnlyFirst;
    QCheckBox *FFullRange;
    QCheckBox *FFrameEnd;
    QCheckBox *FNoOtherMaster;
    QCheckBox *FFastScan;
    QPushButton *FSaveDefault;
    QPushButton *FClearDefault;
    QPushButton *FMoreModemSettings = nullptr;
};

} // namespace orvex
