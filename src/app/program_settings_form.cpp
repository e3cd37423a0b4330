// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/program_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QVBoxLayout>

namespace orvex {

namespace {
// Read and Write both use these keys, so a value written under one is read back under the same
// one.
const QString kOnlyOnce = QStringLiteral("MainForm/Only_be_start_once");
const QString kMainLog = QStringLiteral("MainForm/Main_Log_Visible");
const QString kNodeLog = QStringLiteral("MainForm/Node_Log_Visible");
const QString kDocked = QStringLiteral("MainForm/Node_Log_Default_Docked_State_Index");
const QString kTabbed = QStringLiteral("MainForm/Node_Windows_Tabbed");
const QString kMakerGeneric = QStringLiteral("MainForm/Detect_Maker_Generic_Transmitters");

// A missing key gives def. Otherwise the text is trimmed and lower-cased, then "true"/"1" and
// "false"/"0" are accepted: " TRUE " gives true, and "yes" or "2" fall back to def.
bool readBool(QSettings &ini, const QString &key, bool def)
{
    const QVariant v = ini.value(key);
    if (!v.isValid())
        return def;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return def;
}
} // namespace

// Starts from the struct's defaults, so each key that is missing or unreadable keeps its default.
TProgramSettings TProgramSettings::Read(QSettings &ini)
{
    TProgramSettings s;
    s.OnlyBeStartOnce = readBool(ini, kOnlyOnce, s.OnlyBeStartOnce);
    s.MainLogVisible = readBool(ini, kMainLog, s.MainLogVisible);
    s.NodeLogVisible = readBool(ini, kNodeLog, s.NodeLogVisible);
    bool ok = false;
    // A non-integer or out-of-range value keeps the default of 3: a stored "2" gives 2, while "7"
    // or "abc" give 3.
    const int docked = ini.value(kDocked, s.NodeLogDefaultDocked).toInt(&ok);
    if (ok && docked >= 0 && docked <= 3)
        s.NodeLogDefaultDocked = docked;
    s.NodeWindowsTabbed = readBool(ini, kTabbed, s.NodeWindowsTabbed);
    s.MakerGenericDetection = readBool(ini, kMakerGeneric, s.MakerGenericDetection);
    return s;
}

// Bools go through QVariant, which turns them into "true"/"false" text that readBool accepts
// again.
void TProgramSettings::Write(QSettings &ini) const
{
    ini.setValue(kOnlyOnce, OnlyBeStartOnce);
    ini.setValue(kMainLog, MainLogVisible);
    ini.setValue(kNodeLog, NodeLogVisible);
    ini.setValue(kDocked, NodeLogDefaultDocked);
    ini.setValue(kTabbed, NodeWindowsTabbed);
    ini.setValue(kMakerGeneric, MakerGenericDetection);
}

TProgramSettingsForm::TProgramSettingsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProgramSettingsForm"));
    setWindowTitle(QStringLiteral("Preferences"));
    FOnlyOnce = new QCheckBox(QStringLiteral("&Only one copy of the program may run"));
    FMainLog = new QCheckBox(QStringLiteral("Show the &system log window at start"));
    FNodeLog = new QCheckBox(QStringLiteral("Show the &log window of each new network"));
    FDock = new QComboBox;
    // The item order gives the index stored in NodeLogDefaultDocked: Floating 0, Left 1, Right 2,
    // Bottom 3.
    FDock->addItems({QStringLiteral("Floating"), QStringLiteral("Left"), QStringLiteral("Right"),
                     QStringLiteral("Bottom")});
    FTabbed = new QCheckBox(QStringLiteral("Show network windows as &tabs"));
    FMakerGeneric = new QCheckBox(QStringLiteral("Detect the maker's other transmitters (generic protocol)"));
    FMakerGeneric->setToolTip(QStringLiteral("Detection lists the ZR560 only unless this is checked. "
                                             "Detections started from now on follow it."));

    auto *form = new QFormLayout;
    form->addRow(FOnlyOnce);
    form->addRow(FMainLog);
    form->addRow(FNodeLog);
    auto *dockLabel = new QLabel(QStringLiteral("Network log windows &dock at:"));
    // The buddy gives the label's &d shortcut focus to the combo box.
    dockLabel->setBuddy(FDock);
    form->addRow(dockLabel, FDock);
    form->addRow(FTabbed);
    form->addRow(FMakerGeneric);
    auto *note = new QLabel(QStringLiteral("The single-copy choice takes effect at the next start."));
    note->setWordWrap(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addWidget(buttons);
    // Until the caller passes real settings, the dialog shows the struct's defaults.
    SetSettings(TProgramSettings());
}

void TProgramSettingsForm::SetSettings(const TProgramSettings &s)
{
    FOnlyOnce->setChecked(s.OnlyBeStartOnce);
    FMainLog->setChecked(s.MainLogVisible);
    FNodeLog->setChecked(s.NodeLogVisible);
    // Clamping keeps a stray value on a real item: 9 shows Bottom (3), and -1 shows Floating (0).
    FDock->setCurrentIndex(qBound(0, s.NodeLogDefaultDocked, 3));
    FTabbed->setChecked(s.NodeWindowsTabbed);
    FMakerGeneric->setChecked(s.MakerGenericDetection);
}

TProgramSettings TProgramSettingsForm::Settings() const
{
    TProgramSettings s;
    s.OnlyBeStartOnce = FOnlyOnce->isChecked();
    s.MainLogVisible = FMainLog->isChecked();
    s.NodeLogVisible = FNodeLog->isChecked();
    // The index is stored as is; the combo box holds exactly the four items, 0 to 3.
    s.NodeLogDefaultDocked = FDock->currentIndex();
    s.NodeWindowsTabbed = FTabbed->isChecked();
    s.MakerGenericDetection = FMakerGeneric->isChecked();
    return s;
}

} // namespace orvex
