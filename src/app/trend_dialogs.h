// SPDX-License-Identifier: GPL-3.0-or-later
// The dialogs of a trend window: the archive settings (file, header, local settings), the
// archive column list, the chart settings, and the progress window of "Save Trend".
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;

namespace orvex {

class TArchiveSettings;
class TDataFieldsMapping;
class TMyLocalSettingsInfo;
struct TDataFieldsMappingEventsLink;

// "Archive settings": works on its own fields; Apply copies them into the archive settings.
// OK closes the dialog only when every value passes its check.
class TArchiveSettingsForm : public QDialog {
    Q_OBJECT
public:
    TArchiveSettingsForm(QWidget *parent, const TArchiveSettings &current);

    // Copies the dialog's values into settings.
    void Apply(TArchiveSettings &settings) const;
    // The checks OK runs; the first failing one's message, empty when all pass.
    QString Validate() const;

    QLineEdit *PathEdit() const { return FPath; }
    QCheckBox *HeaderBox() const { return FHeader; }
    QCheckBox *UnitsBox() const { return FUnits; }
    QCheckBox *IsoTimeBox() const { return FIsoTime; }
    QComboBox *ModeBox() const { return FMode; }
    QLineEdit *DateFormatEdit() const { return FDateFormat; }
    QLineEdit *TimeFormatEdit() const { return FTimeFormat; }
    QComboBox *DecimalBox() const { return FDecimal; }
    QComboBox *ListBox() const { return FList; }
    QComboBox *DateSeparatorBox() const { return FDateSep; }
    QComboBox *TimeSeparatorBox() const { return FTimeSep; }

public slots:
    void accept() override;

private:
    void Browse();
    void ModeChanged();
    void ShowLocalValues(const TMyLocalSettingsInfo &info);

    QLineEdit *FPath;
    QCheckBox *FHeader;
    QCheckBox *FUnits;
    QCheckBox *FIsoTime;
    QComboBox *FMode;
    QLineEdit *FDateFormat;
    QLineEdit *FTimeFormat;
    QComboBox *FDecimal;
    QComboBox *FList;
    QComboBox *FDateSep;
    QComboBox *FTimeSep;
};

// "Archive Save List": which columns are written. Follows changes of the columns while open.
class TArchiveListSettingsForm : public QDialog {
    Q_OBJECT
public:
    // shown tells whether the series of a column (by field name) is shown in the chart.
    TArchiveListSettingsForm(QWidget *parent, TDataFieldsMapping &map, std::function<bool(const QString &)> shown);
    ~TArchiveListSettingsForm() override;

    QListWidget *List() const { return FListWidget; }
    bool IsChecked(int row) const;
    void SelectAll();
    void DeselectAll();
    void SelectInvert();
    void SelectVisibleSeries();
    // Writes the ticks into the columns' active flags.
    void Apply();

private:
    void Refill();

    TDataFieldsMapping &FMap;
    std::function<bool(const QString &)> FShown;
    std::unique_ptr<TDataFieldsMappingEventsLink> FLink;
    QListWidget *FListWidget;
};

// The chart settings, kept in the section "TrendDiagram" of the program settings file.
struct TTrendDiagramSettings {
    int DateTimeStep = 10; // seconds the auto scroll leaves after the newest point
    bool Grid = true;
    int LineWidth = 1;
    bool PVAxisAuto = true;
    double PVAxisMin = 0;
    double PVAxisMax = 0;

    static TTrendDiagramSettings Read(QSettings &ini);
    void Write(QSettings &ini) const;
};

class TTrendDiagramSettingsForm : public QDialog {
    Q_OBJECT
public:
    TTrendDiagramSettingsForm(QWidget *parent, const TTrendDiagramSettings &current);
    TTrendDiagramSettings Values() const;

private:
    QSpinBox *FStep;
    QCheckBox *FGrid;
    QSpinBox *FLineWidth;
    QCheckBox *FPVAuto;
    QDoubleSpinBox *FPVMin;
    QDoubleSpinBox *FPVMax;
};

// "Archiving progress..." while "Save Trend" writes.
class TTrendSaveProgressForm : public QWidget {
    Q_OBJECT
public:
    explicit TTrendSaveProgressForm(QWidget *parent);
    void SetProgress(qint64 done, qint64 total);
    int Percent() const;

private:
    QLabel *FText;
    QProgressBar *FBar;
};

} // namespace orvex
