// SPDX-License-Identifier: GPL-3.0-or-later
// TProgramSettingsForm: "Preferences". The program-wide choices kept in the "MainForm"
// section of the settings file: one copy at a time, which log windows show at start, where
// new node log windows dock, whether node windows are tabs or free windows, and whether
// detection lists the maker's other transmitters (generic protocol) besides the ZR560.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QSettings;

namespace orvex {

struct TProgramSettings {
    bool OnlyBeStartOnce = true;
    bool MainLogVisible = false;
    bool NodeLogVisible = false;
    int NodeLogDefaultDocked = 3; // 0 floating, 1 left, 2 right, 3 bottom
    bool NodeWindowsTabbed = true;
    bool MakerGenericDetection = false;

    // The "MainForm" keys; a value that cannot be read keeps its default.
    static TProgramSettings Read(QSettings &ini);
    void Write(QSettings &ini) const;
    bool operator==(const TProgramSettings &) const = default;
};

class TProgramSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TProgramSettingsForm(QWidget *parent = nullptr);

    void SetSettings(const TProgramSettings &s);
    TProgramSettings Settings() const;

    QCheckBox *OnlyOnceBox() const { return FOnlyOnce; }
    QCheckBox *MainLogBox() const { return FMainLog; }
    QCheckBox *NodeLogBox() const { return FNodeLog; }
    QComboBox *DockBox() const { return FDock; }
    QCheckBox *TabbedBox() const { return FTabbed; }
    QCheckBox *MakerGenericBox() const { return FMakerGeneric; }

private:
    QCheckBox *FOnlyOnce;
    QCheckBox *FMainLog;
    QCheckBox *FNodeLog;
    QComboBox *FDock;
    QCheckBox *FTabbed;
    QCheckBox *FMakerGeneric;
};

} // namespace orvex
