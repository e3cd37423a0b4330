// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/add_network_form.h"

#include "app/message_dlg.h"
#include "ports/port_list.h"
#include "base/format.h"
#include "network/network_settings.h"
#include "transport/hartip_line.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvex {

namespace {
// Makes a spin box with an inclusive range and no parent; the layout it is added to reparents it,
// so the dialog owns and deletes it.
QSpinBox *spin(int lo, int hi)
{
    auto *s = new QSpinBox;
    s->setRange(lo, hi);
    return s;
}
} // namespace

// Builds the widgets top to bottom and connects their signals before Load runs, so the checkbox
// states Load sets fire the same handlers as user clicks. Then it fills the port list and picks
// the port. FSettings starts as an empty holder until Load copies the settings into it.
TAddNetworkForm::TAddNetworkForm(QWidget *parent, TAppPortList *ports, const TNodeNetworkSettingsHolder &settings,
                                 const QString &preselectedPort, int node, const QString &ownPort)
    : QDialog(parent), FPorts(ports), FSettings(std::make_unique<TNodeNetworkSettingsHolder>()), FNode(node),
      FOwnPort(ownPort)
{
    setWindowTitle(node < 0 ? QStringLiteral("Add Network") : Fmt("Node Settings - Node [%0.2d]", node));
    // Application modal: while the dialog is open, no other window of the program takes input.
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);

    auto *portBox = new QGroupBox(QStringLiteral("Communication port"));
    auto *portLayout = new QVBoxLayout(portBox);
    FPort = new QComboBox;
    FPort->setMinimumWidth(320);
    portLayout->addWidget(FPort);
    auto *portRow = new QHBoxLayout;
    auto *refresh = new QPushButton(QStringLiteral("Refresh Communication port list..."));
    FAutoUpdate = new QCheckBox(QStringLiteral("Automatic port list update"));
    FOnlyCompatible = new QCheckBox(QStringLiteral("Show only compatible"));
    portRow->addWidget(refresh);
    portRow->addWidget(FOnlyCompatible);
    portRow->addWidget(FAutoUpdate);
    portLayout->addLayout(portRow);
    FMoreModemSettings = new QPushButton(QStringLiteral("Further modem settings..."));
    portLayout->addWidget(FMoreModemSettings, 0, Qt::AlignLeft);
    // The dialog has no modem settings of its own; the button does nothing unless the owner set
    // OnMoreModemSettings.
    connect(FMoreModemSettings, &QPushButton::clicked, this, [this] {
        if (OnMoreModemSettings)
            OnMoreModemSettings(this);
    });
    layout->addWidget(portBox);

    // A gateway or multiplexer on the plant network instead of a modem.
    FHartIp = new QGroupBox(QStringLiteral("HART-IP gateway instead of a communication port"));
    // A checkable QGroupBox disables its child widgets while unchecked, so the host, port and
    // protocol fields can only be edited once the box is checked.
    FHartIp->setCheckable(true);
    FHartIp->setChecked(false);
    auto *hartIp = new QFormLayout(FHartIp);
    FHartIpHost = new QLineEdit;
    FHartIpHost->setPlaceholderText(QStringLiteral("host name or IP address"));
    FHartIpPort = spin(1, 65535);
    FHartIpPort->setValue(HartIpDefaultPort);
    // Index 0 is TCP and index 1 is UDP; HartIpPortName and SelectPort both rely on this order.
    FHartIpProtocol = new QComboBox;
    FHartIpProtocol->addItem(QStringLiteral("TCP"));
    FHartIpProtocol->addItem(QStringLiteral("UDP"));
    hartIp->addRow(QStringLiteral("Host"), FHartIpHost);
    hartIp->addRow(QStringLiteral("Port"), FHartIpPort);
    hartIp->addRow(QStringLiteral("Protocol"), FHartIpProtocol);
    FHartIp->setToolTip(QStringLiteral("HART-IP is not encrypted: use it on the plant network only."));
    layout->addWidget(FHartIp);
    // The serial port group and the HART-IP group exclude each other: checking HART-IP disables
    // the whole port group, including refresh and the modem button.
    connect(FHartIp, &QGroupBox::toggled, this, [portBox](bool on) { portBox->setEnabled(!on); });

    auto *timing = new QFormLayout;
    // Both times range from 10 to 60000 ms; a stored value outside that range is clamped by the
    // spin box when Load sets it, and that clamped value is what Store writes back.
    FGap = spin(10, 60000);
    FGap->setSuffix(QStringLiteral(" ms"));
    FCycle = spin(10, 60000);
    FCycle->setSuffix(QStringLiteral(" ms"));
    timing->addRow(QStringLiteral("Timeout time"), FGap);
    timing->addRow(QStringLiteral("Cycle time"), FCycle);
    layout->addLayout(timing);

    FSpecial = new QGroupBox(QStringLiteral("Special detect mode On"));
    FSpecial->setCheckable(true);
    auto *special = new QFormLayout(FSpecial);
    // Addresses run from 0 to MaxPollingAddress; Store narrows them to uint8_t.
    FStart = spin(0, TNodeNetworkSettingsHolder::MaxPollingAddress);
    FEnd = spin(0, TNodeNetworkSettingsHolder::MaxPollingAddress);
    FRetry = spin(0, 9);
    FOnlyFirst = new QCheckBox(QStringLiteral("Only first detect"));
    special->addRow(QStringLiteral("Start address"), FStart);
    special->addRow(QStringLiteral("End address"), FEnd);
    special->addRow(QStringLiteral("Max Retry Count"), FRetry);
    special->addRow(FOnlyFirst);
    layout->addWidget(FSpecial);
    FFullRange = new QCheckBox(QStringLiteral("Scan full address range"));
    layout->addWidget(FFullRange);
    FFrameEnd = new QCheckBox(QStringLiteral("Frame end detection"));
    FFrameEnd->setToolTip(QStringLiteral("An answer ends as soon as it holds one complete frame, without waiting "
                                         "for the line to fall silent."));
    layout->addWidget(FFrameEnd);
    FNoOtherMaster = new QCheckBox(QStringLiteral("No other master on the loop"));
    FNoOtherMaster->setToolTip(QStringLiteral("Only when no handheld or second master shares the loop: the pause "
                                              "after each transaction, kept for another master, is left out."));
    layout->addWidget(FNoOtherMaster);
    FFastScan = new QCheckBox(QStringLiteral("Fast scan"));
    FFastScan->setToolTip(QStringLiteral("Detection gives up on an address soon after the request (a device must "
                                         "start its answer within 257 ms) and asks each address once."));
    layout->addWidget(FFastScan);

    auto *defaults = new QHBoxLayout;
    FSaveDefault = new QPushButton(QStringLiteral("Save settings as default"));
    FClearDefault = new QPushButton(QStringLiteral("Clear default settings"));
    defaults->addWidget(FSaveDefault);
    defaults->addWidget(FClearDefault);
    layout->addLayout(defaults);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // FPorts may be null; RefreshPortList still runs and then leaves the combo empty.
    connect(refresh, &QPushButton::clicked, this, [this] {
        // Asked for by the user: a complete look, the modems asked again and paired anew.
        if (FPorts)
            FPorts->RefreshComportListAndUSBModemToList(true, true, true, true);
        RefreshPortList();
    });
    connect(FOnlyCompatible, &QCheckBox::toggled, this, [this] { RefreshPortList(); });
    // Only turning automatic update on refreshes at once; turning it off leaves the list as it is.
    connect(FAutoUpdate, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            RefreshPortList();
    });
    connect(FSpecial, &QGroupBox::toggled, this, [this] { UpdateEnabled(); });
    connect(FFullRange, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Store runs first, so the callback receives what the dialog shows now rather than the
    // settings it was opened with.
    connect(FSaveDefault, &QPushButton::clicked, this, [this] {
        Store();
        if (OnSaveAsDefault)
            OnSaveAsDefault(this, *FSettings);
    });
    connect(FClearDefault, &QPushButton::clicked, this, [this] {
        if (OnClearDefault)
            OnClearDefault(this);
    });

    // Load must come before SelectPort, and RefreshPortList must fill the combo before SelectPort
    // can find a serial port in it. A preselected port wins over the one stored in the settings.
    Load(settings);
    RefreshPortList();
    SelectPort(preselectedPort.isEmpty() ? settings.SelectedComPort() : preselectedPort);
}

TAddNetworkForm::~TAddNetworkForm() = default;

// Static, so code outside the dialog can build the same refusal message; for start 10 and end 5 it
// names both numbers.
QString TAddNetworkForm::RangeRefusedText(int start, int end)
{
    return Fmt("Error! The start address (%d) is above the end address (%d)!\r\nSet a start address that is not "
               "above the end address, or switch the special detect mode off.",
               start, end);
}

// Runs two checks in order: the HART-IP address, then the special detection range. The first that
// fails shows its message, moves focus to the field at fault and returns without closing, so the
// dialog stays open for correction.
void TAddNetworkForm::accept()
{
    // Detection would scan nothing: the user hears why instead of a Detect that does nothing.
    if (FHartIp->isChecked()) {
        HartIpEndpoint endpoint;
        QString why;
        // Checks the name built from host, port and protocol with the same parser SelectPort uses,
        // so an accepted gateway name is one the dialog can read back later.
        if (!ParseHartIpPortName(HartIpPortName(), &endpoint, &why)) {
            TMessageDlg::Show(this, TMessageDlg::Error,
                              QStringLiteral("Error! The HART-IP gateway address is not valid:\r\n") + why);
            FHartIpHost->setFocus();
            return;
        }
    }
    // Only a start above the end is refused: start 5 and end 5 is accepted as a one-address range.
    // With special detection off, the range is not checked at all.
    if (FSpecial->isChecked() && FStart->value() > FEnd->value()) {
        TMessageDlg::Show(this, TMessageDlg::Error, RangeRefusedText(FStart->value(), FEnd->value()));
        FStart->setFocus();
        return;
    }
    QDialog::accept();
}

// Copying the whole holder first keeps any setting without a widget intact through a later Store.
// The selected port is not set here; the constructor's SelectPort does that. UpdateEnabled is
// called explicitly because setChecked emits toggled only when the state actually changes.
void TAddNetworkForm::Load(const TNodeNetworkSettingsHolder &settings)
{
    FSettings->Assign(settings);
    FGap->setValue(int(settings.GapTime()));
    FCycle->setValue(int(settings.CycleTime()));
    FSpecial->setChecked(settings.SpecialDetectOn());
    FStart->setValue(settings.SDStartAddress());
    FEnd->setValue(settings.SDEndAddress());
    FRetry->setValue(settings.MaxRetryCount());
    FOnlyFirst->setChecked(settings.OnlyFirstDetect());
    FFullRange->setChecked(settings.FullAddressRangeOn());
    FFrameEnd->setChecked(settings.FrameEndDetection());
    FNoOtherMaster->setChecked(settings.NoOtherMaster());
    FFastScan->setChecked(settings.FastScanOn());
    FAutoUpdate->setChecked(settings.AutoRefreshComportList());
    UpdateEnabled();
}

// BeginUpdate and EndUpdate bracket the whole write, so the holder sees a single update rather
// than one per field.
void TAddNetworkForm::Store()
{
    TNodeNetworkSettingsHolder &s = *FSettings;
    s.BeginUpdate();
    s.SetSelectedComPort(SelectedPort());
    s.SetGapTime(uint32_t(FGap->value()));
    s.SetCycleTime(uint32_t(FCycle->value()));
    s.SetSpecialDetectOn(FSpecial->isChecked());
    s.SetSDStartAddress(uint8_t(FStart->value()));
    s.SetSDEndAddress(uint8_t(FEnd->value()));
    s.SetMaxRetryCount(uint8_t(FRetry->value()));
    s.SetOnlyFirstDetect(FOnlyFirst->isChecked());
    s.SetFullAddressRangeOn(FFullRange->isChecked());
    s.SetFrameEndDetection(FFrameEnd->isChecked());
    s.SetNoOtherMaster(FNoOtherMaster->isChecked());
    s.SetFastScanOn(FFastScan->isChecked());
    s.SetAutoRefreshComportList(FAutoUpdate->isChecked());
    s.EndUpdate();
}

// Non-const because it first copies the widgets into FSettings; the returned reference stays valid
// as long as the dialog does.
const TNodeNetworkSettingsHolder &TAddNetworkForm::Settings()
{
    Store();
    return *FSettings;
}

// Full address range is offered only while special detection is off.
void TAddNetworkForm::UpdateEnabled() { FFullRange->setEnabled(!FSpecial->isChecked()); }

// A checked HART-IP group takes precedence; otherwise the result is the combo item's data (the
// port name), not its caption, and an empty combo gives an empty string.
QString TAddNetworkForm::SelectedPort() const
{
    if (FHartIp->isChecked())
        return HartIpPortName();
    return FPort->currentData().toString();
}

QString TAddNetworkForm::HartIpPortName() const
{
    QString host = FHartIpHost->text().trimmed();
    if (host.isEmpty())
        return {};
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QStringLiteral("[%1]").arg(host);
    return QStringLiteral("hart-ip://%1:%2%3")
        .arg(host)
        .arg(FHartIpPort->value())
        .arg(FHartIpProtocol->currentIndex() == 1 ? QStringLiteral("?udp") : QString());
}

void TAddNetworkForm::SelectPort(const QString &name)
{
    HartIpEndpoint endpoint;
    // A name that parses as HART-IP fills the gateway fields and checks the group, which also
    // disables the serial port box through the toggled handler.
    if (ParseHartIpPortName(name, &endpoint, nullptr)) {
        FHartIpHost->setText(endpoint.host);
        FHartIpPort->setValue(endpoint.port);
        FHartIpProtocol->setCurrentIndex(endpoint.udp ? 1 : 0);
        FHartIp->setChecked(true);
        return;
    }
    // A serial name is matched against the item data; a name not in the list leaves the current
    // choice unchanged. The HART-IP group is not unchecked here.
    const int i = FPort->findData(name);
    if (i >= 0)
        FPort->setCurrentIndex(i);
}

// Returns port names (item data) in combo order, not the captions the user sees.
QStringList TAddNetworkForm::OfferedPorts() const
{
    QStringList list;
    for (int i = 0; i < FPort->count(); ++i)
        list.append(FPort->itemData(i).toString());
    return list;
}

void TAddNetworkForm::RefreshPortList()
{
    // The selection is read before clear() empties the combo and restored after the refill. If the
    // HART-IP group is checked, the saved name is the gateway name, and SelectPort just fills the
    // same gateway fields again.
    const QString keep = SelectedPort();
    FPort->clear();
    if (!FPorts)
        return;
    // A port another network uses is never offered; the edited network keeps its own.
    // "Compatible": the maker's modems and the machine's own serial ports.
    if (FOnlyCompatible->isChecked())
        FPorts->SetVisibleOnOnlyCompatible();
    else
        FPorts->SetVisibleOnAll();
    // The visibility filter is set on the shared port list just above, so the items returned here
    // are already marked for the chosen filter.
    for (const TAppPortItem &item : FPorts->OfferedPorts(FOwnPort)) {
        // The edited network's own port is listed even when the filter hides it, so editing a
        // network cannot silently lose its port.
        if (!item.Visible && item.ComportNev != FOwnPort)
            continue;
        // The "used by another program" mark appears only when the port is in use elsewhere and
        // the port list is set to show that state in captions.
        const QString mark = item.OutUsed && FPorts->ShowUsedStateATCaption()
            ? QStringLiteral(" (used by another program)")
            : QString();
        FPort->addItem(item.Caption + mark, item.ComportNev);
        QStringList hint;
        if (!item.AliasName.isEmpty())
            hint << item.AliasName;
        // The tooltip lists the alias, plus the port name when it differs from a non-empty kernel
        // name, one per line; with neither, the tooltip is empty.
        if (item.ComportNev != item.KernelName && !item.KernelName.isEmpty())
            hint << item.ComportNev;
        FPort->setItemData(FPort->count() - 1, hint.join(QLatin1Char('\n')), Qt::ToolTipRole);
    }
    if (!keep.isEmpty())
        SelectPort(keep);
}

} // namespace orvex
