// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trend_dialogs.h"

#include "app/message_dlg.h"
#include "trend/archive_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace orvex {

namespace {

// Each character becomes one choice in a separator box. Decimal and list share ',', '.' and ';',
// which is why Validate rejects equal choices.
const char kDecimalChars[] = ",.;";
const char kListChars[] = ",.;\\/:";
const char kDateSepChars[] = ".,;\\/: ";
const char kTimeSepChars[] = ".:,;\\/ ";

QComboBox *separatorBox(const char *chars)
{
    auto *box = new QComboBox;
    // The item data is the character itself, so selectChar and charOf work by value and not by
    // index. A space is displayed as "(blank)".
    for (const char *c = chars; *c; ++c)
        box->addItem(*c == ' ' ? QStringLiteral("(blank)") : QString(QLatin1Char(*c)), QString(QLatin1Char(*c)));
    return box;
}

void selectChar(QComboBox *box, QChar c)
{
    const int i = box->findData(QString(c));
    // A character that is not offered leaves the box on its current item.
    if (i >= 0)
        box->setCurrentIndex(i);
}

QChar charOf(const QComboBox *box)
{
    const QString s = box->currentData().toString();
    // Yields a null QChar when nothing is selected.
    return s.size() == 1 ? s.at(0) : QChar();
}

QDialogButtonBox *okCancel(QDialog *dialog)
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

} // namespace

// --- archive settings ----------------------------------------------------------------------------

TArchiveSettingsForm::TArchiveSettingsForm(QWidget *parent, const TArchiveSettings &current) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Archive settings"));
    auto *layout = new QVBoxLayout(this);

    auto *fileBox = new QGroupBox(QStringLiteral("Archive file (CSV)"));
    auto *fileRow = new QHBoxLayout(fileBox);
    FPath = new QLineEdit(current.CSVFileSettings().FilePath());
    auto *browse = new QPushButton(QStringLiteral("..."));
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    fileRow->addWidget(FPath, 1);
    fileRow->addWidget(browse);
    layout->addWidget(fileBox);

    FHeader = new QCheckBox(QStringLiteral("Include data field header"));
    FHeader->setChecked(current.IncludeDataFieldHeaderOn());
    FUnits = new QCheckBox(QStringLiteral("Attach unit to data field"));
    FUnits->setChecked(current.AttachUnitToDataFieldOn());
    // The unit option only applies with a header row, so it is enabled only while the header box
    // is ticked.
    connect(FHeader, &QCheckBox::toggled, FUnits, &QWidget::setEnabled);
    FUnits->setEnabled(FHeader->isChecked());
    layout->addWidget(FHeader);
    layout->addWidget(FUnits);
    // One time stamp form every program reads alike, whatever the locale's date format.
    FIsoTime = new QCheckBox(QStringLiteral("ISO 8601 time stamps (2026-12-05T14:03:07+01:00)"));
    FIsoTime->setChecked(current.IsoTimeStamps());
    layout->addWidget(FIsoTime);

    auto *localBox = new QGroupBox(QStringLiteral("Local settings"));
    auto *form = new QFormLayout(localBox);
    FMode = new QComboBox;
    // Index 0 means system settings and index 1 means own settings; every later check tests for
    // index 1.
    FMode->addItems({QStringLiteral("System settings"), QStringLiteral("Own settings")});
    FDateFormat = new QLineEdit;
    FTimeFormat = new QLineEdit;
    FDecimal = separatorBox(kDecimalChars);
    FList = separatorBox(kListChars);
    FDateSep = separatorBox(kDateSepChars);
    FTimeSep = separatorBox(kTimeSepChars);
    form->addRow(QStringLiteral("Mode:"), FMode);
    form->addRow(QStringLiteral("Date format:"), FDateFormat);
    form->addRow(QStringLiteral("Time format:"), FTimeFormat);
    form->addRow(QStringLiteral("Decimal separator:"), FDecimal);
    form->addRow(QStringLiteral("List separator:"), FList);
    form->addRow(QStringLiteral("Date separator:"), FDateSep);
    form->addRow(QStringLiteral("Time separator:"), FTimeSep);
    layout->addWidget(localBox);
    layout->addWidget(okCancel(this));

    const TCSV_FileSettings &cs = current.CSVFileSettings();
    // The stored values are shown before the signal is connected. ModeChanged then runs once by
    // hand: in system mode it replaces them with the system's values, and in own mode it leaves
    // them.
    FMode->setCurrentIndex(cs.LocalSettingsMode() == LSMode_Manual ? 1 : 0);
    ShowLocalValues(cs);
    connect(FMode, &QComboBox::currentIndexChanged, this, [this] { ModeChanged(); });
    ModeChanged();
}

void TArchiveSettingsForm::ShowLocalValues(const TMyLocalSettingsInfo &info)
{
    FDateFormat->setText(info.DateFormat());
    FTimeFormat->setText(info.TimeFormat());
    selectChar(FDecimal, info.DecimalSeparator());
    selectChar(FList, info.ListItemSeparator());
    selectChar(FDateSep, info.DateSeparator());
    selectChar(FTimeSep, info.TimeSeparator());
}

void TArchiveSettingsForm::ModeChanged()
{
    const bool manual = FMode->currentIndex() == 1;
    // Switching to system mode overwrites the user's edits with the system values. Switching back
    // to own mode starts from the values then shown.
    if (!manual)
        ShowLocalValues(TMyLocalSettingsInfo()); // what the system gives
    for (QWidget *w : std::initializer_list<QWidget *>{FDateFormat, FTimeFormat, FDecimal, FList, FDateSep, FTimeSep})
        w->setEnabled(manual);
}

void TArchiveSettingsForm::Browse()
{
    QString start = FPath->text();
    // An empty path offers "trend.csv" as the starting name.
    if (start.isEmpty())
        start = QStringLiteral("trend.csv");
    const QString name =
        TMessageDlg::SaveFileName(this, start, QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"));
    // An empty name keeps the old path; it is taken as the dialog having been cancelled.
    if (!name.isEmpty())
        FPath->setText(name);
}

QString TArchiveSettingsForm::Validate() const
{
    // System mode needs no checks. An empty result means the input is valid.
    if (FMode->currentIndex() != 1)
        return {};
    if (!TMyLocalSettingsInfo::IsValidDateFormat(FDateFormat->text()))
        return QStringLiteral("Error! Incorrect date format!\r\nUse the letters Y, M and D, blanks and the "
                              "characters . , ; \\ / :");
    if (!TMyLocalSettingsInfo::IsValidTimeFormat(FTimeFormat->text()))
        return QStringLiteral("Error! Incorrect time format!\r\nUse the letters H, M and S, \"AMPM\", blanks and "
                              "the characters . : , ; \\ /");
    // The decimal and list separators must differ. Example: ',' for both returns the clash text.
    // The date and time separators are not compared with the others.
    if (charOf(FDecimal) == charOf(FList))
        return TMyLocalSettingsInfo::SeparatorClashText();
    return {};
}

void TArchiveSettingsForm::accept()
{
    const QString error = Validate();
    // On an error the message is shown and the dialog stays open for correction.
    if (!error.isEmpty()) {
        TMessageDlg::Show(this, TMessageDlg::Error, error);
        return;
    }
    QDialog::accept();
}

void TArchiveSettingsForm::Apply(TArchiveSettings &settings) const
{
    settings.SetSaveFileMode(sfMode_CSV);
    TCSV_FileSettings &cs = settings.CSVFileSettings();
    // Leading and trailing blanks are trimmed from the path.
    cs.SetFilePath(FPath->text().trimmed());
    settings.SetIncludeDataFieldHeaderOn(FHeader->isChecked());
    settings.SetAttachUnitToDataFieldOn(FUnits->isChecked());
    settings.SetIsoTimeStamps(FIsoTime->isChecked());
    if (FMode->currentIndex() != 1) {
        // In system mode only the mode is stored; the own values already in the settings are left
        // as they were.
        cs.SetLocalSettingsMode(LSMode_Auto);
        return;
    }
    cs.SetLocalSettingsMode(LSMode_Manual);
    cs.SetDateFormat(FDateFormat->text());
    cs.SetTimeFormat(FTimeFormat->text());
    cs.SetNumberSeparators(charOf(FDecimal), charOf(FList));
    cs.SetDateSeparator(charOf(FDateSep));
    cs.SetTimeSeparator(charOf(FTimeSep));
}

// --- column list ---------------------------------------------------------------------------------

TArchiveListSettingsForm::TArchiveListSettingsForm(QWidget *parent, TDataFieldsMapping &map,
                                                   std::function<bool(const QString &)> shown)
    : QDialog(parent), FMap(map), FShown(std::move(shown)), FLink(std::make_unique<TDataFieldsMappingEventsLink>())
{
    setWindowTitle(QStringLiteral("Archive Save List"));
    auto *layout = new QVBoxLayout(this);
    FListWidget = new QListWidget;
    layout->addWidget(FListWidget);
    auto *row = new QHBoxLayout;
    // Each button is named after its caption and calls the given member function when clicked.
    auto button = [&](const char *caption, void (TArchiveListSettingsForm::*fn)()) {
        auto *b = new QPushButton(QString::fromLatin1(caption));
        b->setObjectName(QString::fromLatin1(caption));
        connect(b, &QPushButton::clicked, this, [this, fn] { (this->*fn)(); });
        row->addWidget(b);
    };
    button("Select All", &TArchiveListSettingsForm::SelectAll);
    button("Deselect All", &TArchiveListSettingsForm::DeselectAll);
    button("Select Invert", &TArchiveListSettingsForm::SelectInvert);
    button("Select Visible Series", &TArchiveListSettingsForm::SelectVisibleSeries);
    layout->addLayout(row);
    layout->addWidget(okCancel(this));
    // The ticks reach the mapping only on OK; Cancel leaves FMap unchanged.
    connect(this, &QDialog::accepted, this, [this] { Apply(); });
    // The list is filled before the link is registered, so the first fill comes from the
    // constructor alone.
    Refill();
    FLink->OnListChanged = [this](TDataFieldsMapping *) { Refill(); };
    FLink->OnItemChanged = [this](TDataFieldsMapping *, TMappingDataFieldsItem *item) {
        // A unit or header text changed: the row's text follows, the tick stays the user's.
        const int i = FMap.IndexOfFieldName(item->FieldName());
        if (QListWidgetItem *row = FListWidget->item(i))
            row->setText(item->FieldMUnit().isEmpty() ? item->FieldValue()
                                                      : item->FieldValue() + QStringLiteral(" [") + item->FieldMUnit()
                                                            + QLatin1Char(']'));
    };
    FMap.RegisterLink(FLink.get());
}

TArchiveListSettingsForm::~TArchiveListSettingsForm() { FMap.UnRegisterLink(FLink.get()); }

void TArchiveListSettingsForm::Refill()
{
    // Row i always stands for map item i. A list change rebuilds every row from FieldActive, so
    // ticks not yet applied are lost.
    FListWidget->clear();
    for (int i = 0; i < FMap.Count(); ++i) {
        const TMappingDataFieldsItem *item = FMap.Item(i);
        // The row text is the value alone, or the value with its unit in brackets, for example
        // "Pressure [bar]".
        auto *row = new QListWidgetItem(item->FieldMUnit().isEmpty()
                                            ? item->FieldValue()
                                            : item->FieldValue() + QStringLiteral(" [") + item->FieldMUnit() + QLatin1Char(']'));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(item->FieldActive() ? Qt::Checked : Qt::Unchecked);
        FListWidget->addItem(row);
    }
}

bool TArchiveListSettingsForm::IsChecked(int row) const
{
    const QListWidgetItem *item = FListWidget->item(row);
    return item && item->checkState() == Qt::Checked;
}

void TArchiveListSettingsForm::SelectAll()
{
    for (int i = 0; i < FListWidget->count(); ++i)
        FListWidget->item(i)->setCheckState(Qt::Checked);
}

void TArchiveListSettingsForm::DeselectAll()
{
    for (int i = 0; i < FListWidget->count(); ++i)
        FListWidget->item(i)->setCheckState(Qt::Unchecked);
}

void TArchiveListSettingsForm::SelectInvert()
{
    for (int i = 0; i < FListWidget->count(); ++i)
        FListWidget->item(i)->setCheckState(IsChecked(i) ? Qt::Unchecked : Qt::Checked);
}

void TArchiveListSettingsForm::SelectVisibleSeries()
{
    for (int i = 0; i < FListWidget->count() && i < FMap.Count(); ++i) {
        // Without a callback every row is unticked.
        const bool shown = FShown && FShown(FMap.Item(i)->FieldName());
        FListWidget->item(i)->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
    }
}

void TArchiveListSettingsForm::Apply()
{
    // Only rows that have a map item are written back.
    for (int i = 0; i < FListWidget->count() && i < FMap.Count(); ++i)
        FMap.Item(i)->SetFieldActive(IsChecked(i));
}

// --- chart settings ------------------------------------------------------------------------------

TTrendDiagramSettings TTrendDiagramSettings::Read(QSettings &ini)
{
    TTrendDiagramSettings s;
    ini.beginGroup(QStringLiteral("TrendDiagram"));
    // Stored values are clamped to the ranges the form's spin boxes allow. Example: a stored
    // DateTimeStep of 100000 reads as 86400, and a LineWidth of 0 reads as 1.
    s.DateTimeStep = std::clamp(ini.value(QStringLiteral("DateTimeStep"), s.DateTimeStep).toInt(), 1, 86400);
    s.Grid = ini.value(QStringLiteral("Grid"), s.Grid).toBool();
    s.LineWidth = std::clamp(ini.value(QStringLiteral("LineWidth"), s.LineWidth).toInt(), 1, 10);
    s.PVAxisAuto = ini.value(QStringLiteral("PVAxisAuto"), s.PVAxisAuto).toBool();
    s.PVAxisMin = ini.value(QStringLiteral("PVAxisMin"), s.PVAxisMin).toDouble();
    s.PVAxisMax = ini.value(QStringLiteral("PVAxisMax"), s.PVAxisMax).toDouble();
    // Example: a minimum and maximum of 5 and 5 switches the axis to automatic. The same rule is
    // applied in Values.
    if (!(s.PVAxisMax > s.PVAxisMin))
        s.PVAxisAuto = true; // an empty or reversed range cannot be drawn
    ini.endGroup();
    return s;
}

void TTrendDiagramSettings::Write(QSettings &ini) const
{
    // Same group and keys as Read, so a written value reads back unchanged.
    ini.beginGroup(QStringLiteral("TrendDiagram"));
    ini.setValue(QStringLiteral("DateTimeStep"), DateTimeStep);
    ini.setValue(QStringLiteral("Grid"), Grid);
    ini.setValue(QStringLiteral("LineWidth"), LineWidth);
    ini.setValue(QStringLiteral("PVAxisAuto"), PVAxisAuto);
    ini.setValue(QStringLiteral("PVAxisMin"), PVAxisMin);
    ini.setValue(QStringLiteral("PVAxisMax"), PVAxisMax);
    ini.endGroup();
}

TTrendDiagramSettingsForm::TTrendDiagramSettingsForm(QWidget *parent, const TTrendDiagramSettings &current)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Diagram settings"));
    auto *form = new QFormLayout(this);
    FStep = new QSpinBox;
    // The spin ranges match the clamps in Read.
    FStep->setRange(1, 86400);
    FStep->setSuffix(QStringLiteral(" s"));
    FStep->setValue(current.DateTimeStep);
    FGrid = new QCheckBox;
    FGrid->setChecked(current.Grid);
    FLineWidth = new QSpinBox;
    FLineWidth->setRange(1, 10);
    FLineWidth->setValue(current.LineWidth);
    FPVAuto = new QCheckBox;
    FPVAuto->setChecked(current.PVAxisAuto);
    FPVMin = new QDoubleSpinBox;
    FPVMax = new QDoubleSpinBox;
    for (QDoubleSpinBox *b : {FPVMin, FPVMax}) {
        // Axis limits range from -1e9 to 1e9 with four decimals; the spin box holds a stored value
        // outside that range at the nearest end.
        b->setRange(-1e9, 1e9);
        b->setDecimals(4);
    }
    FPVMin->setValue(current.PVAxisMin);
    FPVMax->setValue(current.PVAxisMax);
    // The limits are editable only while the axis is not automatic. The call below sets this for
    // the initial state.
    auto follow = [this] {
        FPVMin->setEnabled(!FPVAuto->isChecked());
        FPVMax->setEnabled(!FPVAuto->isChecked());
    };
    connect(FPVAuto, &QCheckBox::toggled, this, follow);
    follow();
    form->addRow(QStringLiteral("Auto scroll step:"), FStep);
    form->addRow(QStringLiteral("Grid:"), FGrid);
    form->addRow(QStringLiteral("Line width:"), FLineWidth);
    form->addRow(QStringLiteral("PV axis automatic:"), FPVAuto);
    form->addRow(QStringLiteral("PV axis minimum:"), FPVMin);
    form->addRow(QStringLiteral("PV axis maximum:"), FPVMax);
    form->addRow(okCancel(this));
}

TTrendDiagramSettings TTrendDiagramSettingsForm::Values() const
{
    TTrendDiagramSettings s;
    s.DateTimeStep = FStep->value();
    s.Grid = FGrid->isChecked();
    s.LineWidth = FLineWidth->value();
    s.PVAxisMin = FPVMin->value();
    s.PVAxisMax = FPVMax->value();
    // An empty or reversed range forces the automatic axis even when the box is clear. Example: a
    // minimum of 10 and a maximum of 10 gives automatic.
    s.PVAxisAuto = FPVAuto->isChecked() || !(s.PVAxisMax > s.PVAxisMin);
    return s;
}

// --- progress ------------------------------------------------------------------------------------

TTrendSaveProgressForm::TTrendSaveProgressForm(QWidget *parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Archiving progress..."));
    auto *layout = new QVBoxLayout(this);
    FText = new QLabel(QStringLiteral("Please wait!"));
    FBar = new QProgressBar;
    FBar->setRange(0, 100);
    layout->addWidget(FText);
    layout->addWidget(FBar);
    setMinimumWidth(300);
}

void TTrendSaveProgressForm::SetProgress(qint64 done, qint64 total)
{
    // Integer percent, computed in 64 bits so that done * 100 cannot overflow. Example: 37 of 120
    // gives 3700 / 120 = 30. A total of zero or less shows 0.
    FBar->setValue(total > 0 ? int(done * 100 / total) : 0);
}

int TTrendSaveProgressForm::Percent() const { return FBar->value(); }

} // namespace orvex
