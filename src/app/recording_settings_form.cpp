// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/recording_settings_form.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "devices/hart_qor_zr560.h"
#include "hart/hart_generic.h"
#include "recording/zr560_sample_source.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvex {

namespace {

const char kClockHint[] = "Click here if you want to update the clock value of the current system time";
const char kBackgroundHint[] =
    "Click here, if the window closes, but does not break the recording process, will continue to run in the "
    "background!";

// Minutes are shown with two digits.
class TTwoDigitSpin : public QSpinBox {
protected:
    // Only the display is padded: 5 shows as "05". The default text parsing still reads "05" back
    // as 5.
    QString textFromValue(int value) const override { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }
};

QSpinBox *spin(int min, int max, int value, const QString &name, bool twoDigits = false)
{
    // The object name given here is what Spin(name) later finds through findChild, for example
    // "StartYear" or "PeriodMinutes".
    QSpinBox *s = twoDigits ? new TTwoDigitSpin : new QSpinBox;
    s->setRange(min, max);
    s->setValue(value);
    s->setObjectName(name);
    return s;
}

} // namespace

TRecordingSettingsForm::TRecordingSettingsForm(QWidget *parent, THART_Generic *recordingDevice, int deviceIndex,
                                               std::shared_ptr<IRecordingClock> clock)
    : QDialog(parent), FRecordingDevice(recordingDevice), FDeviceIndex(deviceIndex),
      FClock(clock ? std::move(clock) : std::make_shared<TSystemRecordingClock>()),
      FSampler(std::make_unique<TRecordingSampler>(FClock))
{
    setObjectName(QStringLiteral("RecordingSettingsForm"));
    setWindowTitle(QStringLiteral("Recording..."));
    BuildWindow();
    HookSampler();
    // The device suffix is added only to a title that has no bracket yet. With factory 26, type 5
    // and device 4660 it reads " [Device: 1a.05.001234]".
    if (FRecordingDevice && !windowTitle().contains(QLatin1String(" [")) && !windowTitle().contains(QLatin1Char(']'))) {
        const TDeviceIdentData &id = FRecordingDevice->DeviceIdentData();
        // Lower-case hexadecimal, as the device's other captions of this dialog family.
        setWindowTitle(windowTitle()
                       + QStringLiteral(" [Device: %1.%2.%3]")
                             .arg(id.FactoryID(), 2, 16, QLatin1Char('0'))
                             .arg(id.TypeID(), 2, 16, QLatin1Char('0'))
                             .arg(id.DevID(), 6, 16, QLatin1Char('0')));
    }
    // Sets the initial state: Start is visible, Stop is hidden, and the lamps are hidden.
    SetControlsRunning(false);
}

TRecordingSettingsForm::~TRecordingSettingsForm()
{
    // A running recording ends with its file finished.
    if (FSampler->RecordingProgress())
        FSampler->StopRecording();
}

void TRecordingSettingsForm::BuildWindow()
{
    auto *main = new QVBoxLayout(this);

    auto *file = new QGroupBox(QStringLiteral("File"));
    auto *fileRow = new QHBoxLayout(file);
    fileRow->addWidget(new QLabel(QStringLiteral("File path:")));
    FPath = new QLineEdit;
    FPath->setReadOnly(true);
    fileRow->addWidget(FPath, 1);
    auto *browse = new QPushButton(QStringLiteral("Browse..."));
    browse->setObjectName(QStringLiteral("Browse..."));
    connect(browse, &QPushButton::clicked, this, &TRecordingSettingsForm::Browse);
    // Kept in FButtons, where Button() finds it by its object name.
    FButtons << browse;
    fileRow->addWidget(browse);
    main->addWidget(file);

    auto *options = new QGroupBox(QStringLiteral("Options"));
    auto *optionsLayout = new QVBoxLayout(options);
    FOptions = new QListWidget;
    FOptions->setMaximumHeight(50);
    optionsLayout->addWidget(FOptions);
    main->addWidget(options);

    // Builds one group for the start and one for the end. Only the end group gets the period row,
    // and both place the date row at row 1 and the clock row at row 2.
    auto dateGroup = [this](const QString &title, bool start) {
        auto *g = new QGroupBox(title);
        auto *grid = new QGridLayout(g);
        const QDate today = FClock->Now().date();
        const QString p = start ? QStringLiteral("Start") : QStringLiteral("End");
        QRadioButton *first = new QRadioButton(start ? QStringLiteral("Now") : QStringLiteral("Period (HH:MM)"));
        QRadioButton *date = new QRadioButton(QStringLiteral("Date"));
        first->setChecked(true);
        grid->addWidget(first, 0, 0);
        int row = 0;
        if (!start) {
            FPeriodHours = spin(0, 24, 1, QStringLiteral("PeriodHours"));
            FPeriodMinutes = spin(0, 59, 0, QStringLiteral("PeriodMinutes"), true);
            auto *period = new QHBoxLayout;
            period->addWidget(FPeriodHours);
            period->addWidget(new QLabel(QStringLiteral(":")));
            period->addWidget(FPeriodMinutes);
            period->addStretch();
            grid->addLayout(period, 0, 1, 1, 7);
        }
        ++row;
        grid->addWidget(date, row, 0);
        QSpinBox *y = spin(1900, 2100, today.year(), p + QStringLiteral("Year"));
        QSpinBox *m = spin(1, 12, today.month(), p + QStringLiteral("Month"));
        // The day's upper limit starts at the length of the current month. UpdateDayRange adjusts
        // it whenever year, month or day change.
        QSpinBox *d = spin(1, today.daysInMonth(), today.day(), p + QStringLiteral("Day"));
        QSpinBox *h = spin(0, 23, 0, p + QStringLiteral("Hour"));
        QSpinBox *n = spin(0, 59, 0, p + QStringLiteral("Minute"), true);
        auto *cal = new QToolButton;
        cal->setText(QStringLiteral("..."));
        cal->setToolTip(QStringLiteral("Calendar"));
        cal->setObjectName(p + QStringLiteral("Calendar"));
        auto *clk = new QToolButton;
        clk->setText(QStringLiteral("Clock"));
        clk->setToolTip(QString::fromLatin1(kClockHint));
        clk->setObjectName(p + QStringLiteral("Clock"));
        int col = 1;
        for (auto [label, box] : {std::pair{"Year:", y}, {"Month:", m}, {"Day:", d}}) {
            grid->addWidget(new QLabel(QString::fromLatin1(label)), row, col++);
            grid->addWidget(box, row, col++);
        }
        grid->addWidget(new QLabel(QStringLiteral("Clock:")), row + 1, 1);
        auto *clock = new QHBoxLayout;
        clock->addWidget(h);
        clock->addWidget(new QLabel(QStringLiteral(":")));
        clock->addWidget(n);
        clock->addWidget(cal);
        clock->addWidget(clk);
        clock->addStretch();
        grid->addLayout(clock, row + 1, 2, 1, 5);
        for (QSpinBox *box : {y, m, d})
            connect(box, &QSpinBox::valueChanged, this, [this, start](int) { UpdateDayRange(start); });
        connect(cal, &QToolButton::clicked, this, [this, start] { ShowCalendar(start); });
        connect(clk, &QToolButton::clicked, this, [this, start] { FillClock(start); });
        // The widgets are stored only after both groups exist. UpdateModeControls and the field
        // setters use these pointers, so they must not run before BuildWindow has finished.
        if (start) {
            FStartNow = first;
            FStartDate = date;
            FStartYear = y, FStartMonth = m, FStartDay = d, FStartHour = h, FStartMinute = n;
            FStartCalendar = cal, FStartClock = clk;
            connect(first, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetStartMode(TRecordingSettings::StartNow);
            });
            connect(date, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetStartMode(TRecordingSettings::StartAtDate);
            });
        } else {
            FEndPeriod = first;
            FEndDate = date;
            FEndYear = y, FEndMonth = m, FEndDay = d, FEndHour = h, FEndMinute = n;
            FEndCalendar = cal, FEndClock = clk;
            connect(first, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetEndMode(TRecordingSettings::EndPeriod);
            });
            connect(date, &QRadioButton::toggled, this, [this](bool on) {
                if (on)
                    SetEndMode(TRecordingSettings::EndAtDate);
            });
        }
        return g;
    };
    auto *times = new QHBoxLayout;
    times->addWidget(dateGroup(QStringLiteral("Start of recording"), true));
    times->addWidget(dateGroup(QStringLiteral("End of recording"), false));
    main->addLayout(times);

    auto *lower = new QHBoxLayout;
    auto *slice = new QGroupBox(QStringLiteral("Time slice"));
    auto *sliceRow = new QHBoxLayout(slice);
    FSlice = spin(1, 30, 1, QStringLiteral("TimeSlice"));
    sliceRow->addWidget(FSlice);
    sliceRow->addWidget(new QLabel(QStringLiteral("minute")));
    lower->addWidget(slice);
    auto *comments = new QGroupBox(QStringLiteral("Comments (max 50 characters)"));
    auto *commentsRow = new QHBoxLayout(comments);
    FComments = new QLineEdit;
    FComments->setMaxLength(recfile::kMaxComments);
    commentsRow->addWidget(FComments);
    lower->addWidget(comments, 1);
    main->addLayout(lower);

    auto *bottom = new QHBoxLayout;
    for (const char *caption : {"Start Recording", "Stop Recording", "Cancel"}) {
        auto *b = new QPushButton(QString::fromLatin1(caption));
        // The caption doubles as the object name, which Button(caption) relies on.
        // SetControlsRunning dereferences each lookup, so these captions must stay as they are.
        b->setObjectName(QString::fromLatin1(caption));
        // Without auto-default, pressing Enter in the comments field does not press Start
        // Recording.
        b->setAutoDefault(false);
        FButtons << b;
        bottom->addWidget(b);
    }
    connect(Button(QStringLiteral("Start Recording")), &QPushButton::clicked, this, &TRecordingSettingsForm::StartRecording);
    connect(Button(QStringLiteral("Stop Recording")), &QPushButton::clicked, this, &TRecordingSettingsForm::StopRecording);
    connect(Button(QStringLiteral("Cancel")), &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    FBackground = new QCheckBox(QStringLiteral("Recording in background"));
    connect(FBackground, &QCheckBox::toggled, this,
            [this](bool on) { SetRecordModeType(on ? rMode_SilentBackGround : rMode_Normal); });
    bottom->addWidget(FBackground);
    FRecLamp = new QLabel;
    FSampleLamp = new QLabel;
    FSampleLamp->setToolTip(QStringLiteral("Sampled"));
    for (QLabel *lamp : {FRecLamp, FSampleLamp}) {
        lamp->setFixedSize(16, 16);
        lamp->hide();
        bottom->addWidget(lamp);
    }
    bottom->addStretch();
    // Window managers offer no button of ours in the title bar: it stands in the window's corner.
    FBackgroundButton = new QToolButton;
    FBackgroundButton->setText(QStringLiteral("_"));
    FBackgroundButton->setObjectName(QStringLiteral("BackgroundButton"));
    FBackgroundButton->setToolTip(QString::fromLatin1(kBackgroundHint));
    // Enabled only while the background mode is chosen; see SetRecordModeType.
    FBackgroundButton->setEnabled(false);
    connect(FBackgroundButton, &QToolButton::clicked, this, &TRecordingSettingsForm::RunInBackground);
    bottom->addWidget(FBackgroundButton);
    main->addLayout(bottom);

    // Drives the recording lamp's blinking, inverting it every 500 ms.
    FBlink = new QTimer(this);
    FBlink->setInterval(500);
    connect(FBlink, &QTimer::timeout, this, &TRecordingSettingsForm::Blink);
    // Runs last because it touches every date and period widget created above.
    UpdateModeControls();
}

void TRecordingSettingsForm::HookSampler()
{
    TRecordingSampler &s = *FSampler;
    // Only a ZR560 yields samples. Any other device gives an empty source.
    s.SetSampleSource([this]() -> TRecordSampleSource {
        if (auto *zr = dynamic_cast<THART_QorZR560 *>(FRecordingDevice))
            return Zr560SampleSource(*zr);
        return {};
    });
    s.OnStartRecordingIsEnabled = [this](TRecordModeType mode, unsigned startMode) {
        // A host handler that is not set counts as consent. A refusal is remembered so that
        // StartRecording shows no error message of its own.
        const bool ok = !OnStartRecordingIsEnabled || OnStartRecordingIsEnabled(this, mode, startMode);
        FHostRefused = !ok;
        return ok;
    };
    s.OnStartRecording = [this](TRecordModeType mode) { return !OnStartRecording || OnStartRecording(this, mode); };
    s.OnStartRecordingWaitWhileStartTimerElapsed = [this](TRecordModeType mode) {
        return !OnStartRecordingWaitWhileStartTimerElapsed || OnStartRecordingWaitWhileStartTimerElapsed(this, mode);
    };
    s.OnStartTimerElapsed = [this](TRecordModeType mode) { return !OnStartTimerElapsed || OnStartTimerElapsed(this, mode); };
    s.OnStopRecording = [this] {
        if (OnStopRecording)
            OnStopRecording(this);
    };
    s.OnSampleTimerProgress = [this](unsigned left) {
        if (OnSampleTimerProgress)
            OnSampleTimerProgress(this, left);
    };
    s.OnRecordingProgress = [this](const QDateTime &start, const QDateTime &end, TRecordProgressState state) {
        // The lamps are updated before the host hears of the change.
        ProgressChanged(state);
        if (OnRecordingProgress)
            OnRecordingProgress(this, start, end, state);
    };
    s.OnStartError = [this] {
        if (OnStartError)
            OnStartError(this);
    };
    s.OnRecordingError = [this](const QString &error) {
        if (OnRecordingError)
            OnRecordingError(this, error);
    };
}

QPushButton *TRecordingSettingsForm::Button(const QString &caption) const
{
    // A linear search by object name; returns nullptr for an unknown caption.
    for (QPushButton *b : FButtons)
        if (b->objectName() == caption)
            return b;
    return nullptr;
}

QSpinBox *TRecordingSettingsForm::Spin(const QString &name) const { return findChild<QSpinBox *>(name); }

void TRecordingSettingsForm::AddOption(const QString &caption)
{
    auto *item = new QListWidgetItem(caption, FOptions);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // Options start unchecked; a subclass checks the ones it wants, as the ZR560 form does.
    item->setCheckState(Qt::Unchecked);
}

// --- settings ------------------------------------------------------------------------------

void TRecordingSettingsForm::SetRecordModeType(TRecordModeType mode)
{
    FRecordModeType = mode;
    {
        // The blocker keeps setChecked from emitting toggled, which would call this method again
        // when the mode is set from code.
        const QSignalBlocker block(FBackground);
        FBackground->setChecked(mode == rMode_SilentBackGround);
    }
    // The corner button works only in background mode; RunInBackground checks the same condition.
    FBackgroundButton->setEnabled(mode == rMode_SilentBackGround);
}

void TRecordingSettingsForm::SetStartMode(unsigned mode)
{
    // Mode changes are ignored while recording. Checking the radio button calls back here with the
    // same mode, and that call ends because checking an already checked button emits nothing.
    if (FSampler->RecordingProgress())
        return;
    FStartMode = mode;
    (mode == TRecordingSettings::StartNow ? FStartNow : FStartDate)->setChecked(true);
    UpdateModeControls();
}

void TRecordingSettingsForm::SetEndMode(unsigned mode)
{
    if (FSampler->RecordingProgress())
        return;
    FEndMode = mode;
    (mode == TRecordingSettings::EndPeriod ? FEndPeriod : FEndDate)->setChecked(true);
    UpdateModeControls();
}

void TRecordingSettingsForm::UpdateModeControls()
{
    const bool running = FSampler->RecordingProgress();
    // Date fields are editable only in their date mode and only while no recording runs. The
    // period spins follow the same rule for EndPeriod.
    const bool startDate = FStartMode == TRecordingSettings::StartAtDate && !running;
    const bool endDate = FEndMode == TRecordingSettings::EndAtDate && !running;
    for (QWidget *w : std::initializer_list<QWidget *>{FStartYear, FStartMonth, FStartDay, FStartHour, FStartMinute,
                                                       FStartCalendar, FStartClock})
        w->setEnabled(startDate);
    for (QWidget *w : std::initializer_list<QWidget *>{FEndYear, FEndMonth, FEndDay, FEndHour, FEndMinute,
                                                       FEndCalendar, FEndClock})
        w->setEnabled(endDate);
    for (QWidget *w : std::initializer_list<QWidget *>{FPeriodHours, FPeriodMinutes})
        w->setEnabled(FEndMode == TRecordingSettings::EndPeriod && !running);
}

int TRecordingSettingsForm::TimeSlice() const { return FSlice->value(); }
QString TRecordingSettingsForm::Comments() const { return FComments->text(); }

void TRecordingSettingsForm::SetFilePath(const QString &path, bool overwrite)
{
    if (FSampler->RecordingProgress())
        return;
    FSampler->SetFilePath(path, overwrite);
    // The line edit shows the path the sampler stores, not the argument.
    FPath->setText(FSampler->FilePath());
}

void TRecordingSettingsForm::SetStartFields(const QDateTime &t)
{
    // Year and month are set before the day, because each change resets the day's maximum through
    // UpdateDayRange. Moving from 31 January to 15 February first clamps the day to 28 or 29, then
    // sets 15.
    FStartYear->setValue(t.date().year());
    FStartMonth->setValue(t.date().month());
    FStartDay->setValue(t.date().day());
    FStartHour->setValue(t.time().hour());
    FStartMinute->setValue(t.time().minute());
}

void TRecordingSettingsForm::SetEndFields(const QDateTime &t)
{
    FEndYear->setValue(t.date().year());
    FEndMonth->setValue(t.date().month());
    FEndDay->setValue(t.date().day());
    FEndHour->setValue(t.time().hour());
    FEndMinute->setValue(t.time().minute());
}

void TRecordingSettingsForm::SetPeriod(int hours, int minutes)
{
    FPeriodHours->setValue(hours);
    FPeriodMinutes->setValue(minutes);
}

void TRecordingSettingsForm::UpdateDayRange(bool start)
{
    if (FSampler->RecordingProgress())
        return;
    QSpinBox *y = start ? FStartYear : FEndYear;
    QSpinBox *m = start ? FStartMonth : FEndMonth;
    QSpinBox *d = start ? FStartDay : FEndDay;
    // The current day is clamped by QSpinBox: day 31 with month 4 becomes 30, and with 2024 and
    // month 2 it becomes 29.
    d->setMaximum(QDate(y->value(), m->value(), 1).daysInMonth());
}

void TRecordingSettingsForm::FillClock(bool start)
{
    if (FSampler->RecordingProgress())
        return;
    const QTime now = FClock->Now().time();
    (start ? FStartHour : FEndHour)->setValue(now.hour());
    (start ? FStartMinute : FEndMinute)->setValue(now.minute());
}

void TRecordingSettingsForm::ShowCalendar(bool start)
{
    if (FSampler->RecordingProgress())
        return;
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Calendar"));
    auto *layout = new QVBoxLayout(&dlg);
    auto *cal = new QCalendarWidget;
    // Opens on the date in the fields when it forms a valid date, otherwise on today.
    cal->setSelectedDate(FieldsTime(start).date().isValid() ? FieldsTime(start).date() : FClock->Now().date());
    layout->addWidget(cal);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    layout->addWidget(buttons);
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The picked date is combined with the current time of day, so the hour and minute fields are
    // overwritten too.
    const QDateTime t(cal->selectedDate(), FClock->Now().time());
    if (start)
        SetStartFields(t);
    else
        SetEndFields(t);
}

QDateTime TRecordingSettingsForm::FieldsTime(bool start) const
{
    const QDate d(start ? FStartYear->value() : FEndYear->value(), start ? FStartMonth->value() : FEndMonth->value(),
                  start ? FStartDay->value() : FEndDay->value());
    const QTime t(start ? FStartHour->value() : FEndHour->value(), start ? FStartMinute->value() : FEndMinute->value());
    // A combination the spin boxes do not form into a valid date gives a null QDateTime rather
    // than a rolled-over one.
    return d.isValid() ? QDateTime(d, t) : QDateTime();
}

TRecordingSettings TRecordingSettingsForm::SettingsFromFields() const
{
    TRecordingSettings s;
    s.Mode = FRecordModeType;
    s.StartMode = FStartMode;
    s.EndMode = FEndMode;
    s.StartDate = FieldsTime(true);
    s.EndDate = FieldsTime(false);
    s.PeriodHours = FPeriodHours->value();
    s.PeriodMinutes = FPeriodMinutes->value();
    s.TimeSlice = FSlice->value();
    s.Comments = FComments->text();
    s.DeviceHasOptions = FOptions->count() > 0;
    // OptionsIndex is 1 only when a subclass reports its first option checked; the ZR560 form does
    // this for its oscilloscope option.
    s.EchoCurve = OptionsIndex() == 1;
    return s;
}

// --- starting and stopping --------------------------------------------------------------------

void TRecordingSettingsForm::StartRecording()
{
    // A second start or a form without a device does nothing except bring the title up to date.
    if (FSampler->RecordingProgress() || !FRecordingDevice) {
        RefreshCaption();
        return;
    }
    FSampler->SetDevice(RecordDeviceData(*FRecordingDevice));
    // Reset before Start because the start hook sets it during the call.
    FHostRefused = false;
    if (!FSampler->Start(SettingsFromFields())) {
        // A host that refuses says nothing more; every other reason is shown.
        if (!FHostRefused && FSampler->State() == rsStop)
            TMessageDlg::Show(this, TMessageDlg::Error, FSampler->LastError());
        RefreshCaption();
        return;
    }
    SetControlsRunning(true);
    // In background mode the dialog closes with Accepted, which done() lets through even while
    // recording.
    if (FRecordModeType == rMode_SilentBackGround)
        done(QDialog::Accepted);
    RefreshCaption();
}

void TRecordingSettingsForm::StopRecording() { FSampler->StopRecording(); }
void TRecordingSettingsForm::ReallyStartRecording() { FSampler->ReallyStartRecording(); }
void TRecordingSettingsForm::ReallyStopRecording() { FSampler->ReallyStopRecording(); }
void TRecordingSettingsForm::StopByError(const QString &error) { FSampler->StopByError(error); }

void TRecordingSettingsForm::SetControlsRunning(bool running)
{
    // Start and Stop share a place: only one of them is visible at a time.
    Button(QStringLiteral("Start Recording"))->setVisible(!running);
    Button(QStringLiteral("Stop Recording"))->setVisible(running);
    Button(QStringLiteral("Cancel"))->setEnabled(!running);
    Button(QStringLiteral("Browse..."))->setEnabled(!running);
    for (QWidget *w : std::initializer_list<QWidget *>{FStartNow, FStartDate, FEndPeriod, FEndDate, FSlice, FOptions,
                                                       FComments, FBackground})
        w->setEnabled(!running);
    UpdateModeControls();
    // The lamps are only hidden here; ProgressChanged shows them again during the next run.
    if (!running) {
        FBlink->stop();
        FRecLamp->hide();
        FSampleLamp->hide();
    }
}

void TRecordingSettingsForm::SetLamp(QLabel *lamp, const QColor &colour, const QString &hint, bool blinking)
{
    lamp->setStyleSheet(QStringLiteral("background:%1;border:1px solid gray;border-radius:8px").arg(colour.name()));
    // An empty hint keeps the tooltip the lamp already has.
    if (!hint.isEmpty())
        lamp->setToolTip(hint);
    lamp->show();
    // Only the recording lamp keeps its colour and blink state, which Blink and ProgressChanged
    // use. The sample lamp is simply repainted.
    if (lamp == FRecLamp) {
        FRecLampColour = colour;
        FRecLampBlinking = blinking;
        FRecLampOn = true;
        if (blinking)
            FBlink->start();
        else
            FBlink->stop();
    }
}

void TRecordingSettingsForm::Blink()
{
    // Alternates between the stored colour and dark grey without touching the blink flag.
    FRecLampOn = !FRecLampOn;
    const QColor c = FRecLampOn ? FRecLampColour : QColor(Qt::darkGray);
    FRecLamp->setStyleSheet(QStringLiteral("background:%1;border:1px solid gray;border-radius:8px").arg(c.name()));
}

void TRecordingSettingsForm::ProgressChanged(TRecordProgressState state)
{
    switch (state) {
    case rsWaitForStartTimeDate: SetLamp(FRecLamp, QColor(Qt::yellow), QStringLiteral("Wait for the start date"), true); break;
    case rsWaitForFirstStartTrigger: SetLamp(FRecLamp, QColor(Qt::red), QStringLiteral("Recording"), true); break;
    // The sample lamp is green while a sample is taken and grey after it.
    case rsSampledStart: SetLamp(FSampleLamp, QColor(Qt::green), QString(), false); break;
    case rsSampledEnd: SetLamp(FSampleLamp, QColor(Qt::darkGray), QString(), false); break;
    // The first tick after a blinking state, or with the lamp hidden, turns the lamp steady red;
    // later ticks invert it.
    case rsWaitForTimerExpiredTimeSlice:
        // Between samples the lamp flashes once a second: each tick inverts it.
        if (FRecLampBlinking || FRecLamp->isHidden())
            SetLamp(FRecLamp, QColor(Qt::red), QStringLiteral("Recording"), false);
        else
            Blink();
        break;
    case rsStop:
    // Both stop states restore the editable form and remove the title's running note.
    case rsStopWhenTimerExpired:
        SetControlsRunning(false);
        RefreshCaption();
        break;
    }
}

void TRecordingSettingsForm::RefreshCaption()
{
    QString t = windowTitle();
    const QString running = QStringLiteral(" (Recording is in progress)");
    // The note is added only to a title without parentheses and removed only from one that has
    // them. Removal cuts from the first " (" up to the next ")".
    if (FSampler->RecordingProgress() && !t.contains(QLatin1String(" (")) && !t.contains(QLatin1Char(')')))
        t += running;
    else if (!FSampler->RecordingProgress() && t.contains(QLatin1String(" (")) && t.contains(QLatin1Char(')'))) {
        const qsizetype from = t.indexOf(QLatin1String(" ("));
        const qsizetype to = t.indexOf(QLatin1Char(')'), from);
        if (to > from)
            t.remove(from, to - from + 1);
    }
    setWindowTitle(t);
}

// --- the file -----------------------------------------------------------------------------------

void TRecordingSettingsForm::Browse()
{
    if (FSampler->RecordingProgress())
        return;
    const QString chosen = TMessageDlg::SaveFileName(this, QStringLiteral("Browse..."), FSampler->FilePath(),
                                                     QStringLiteral("Record data file|*.dat|All files|*.*"), nullptr);
    if (chosen.isEmpty())
        return;
    // A directory is not accepted. The dialog opens again once this call has returned to the event
    // loop.
    if (QFileInfo(chosen).isDir()) {
        QTimer::singleShot(0, this, &TRecordingSettingsForm::Browse);
        return;
    }
    const QFileInfo fi(chosen);
    // The extension is always replaced: "run.csv" becomes "run.dat", and "run" becomes "run.dat"
    // in the same folder.
    BrowseChosen(fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".dat")));
}

void TRecordingSettingsForm::BrowseChosen(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        SetFilePath(path, false);
        return;
    }
    // Refusing the overwrite opens the file dialog again. Only Yes keeps the name, and then with
    // overwrite set.
    TMessageDlg::Ask(this, TMessageDlg::Warning, QStringLiteral("The file already exists!\r\nOverwrite?"),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [this, path](int answer) {
                         if (answer == TMessageDlg::Yes)
                             SetFilePath(path, true);
                         else
                             Browse();
                     });
}

// --- closing ------------------------------------------------------------------------------------

void TRecordingSettingsForm::RunInBackground()
{
    // Closes the dialog but leaves the recording running, since Accepted passes through done()
    // without a question.
    if (FRecordModeType == rMode_SilentBackGround && FSampler->RecordingProgress())
        done(QDialog::Accepted);
}

void TRecordingSettingsForm::done(int result)
{
    // Without a recording, with Accepted or ResultNo, or while a question is already open, the
    // dialog closes at once. In the last case the recording is not stopped.
    if (!FSampler->RecordingProgress() || result == QDialog::Accepted || result == ResultNo || FClosingAsked) {
        QDialog::done(result);
        return;
    }
    // Closing while recording: ask first; the answer arrives later.
    FClosingAsked = true;
    // In normal mode, Yes stops the recording and closes with the original result, and Cancel
    // keeps the dialog open.
    if (FRecordModeType == rMode_Normal) {
        TMessageDlg::Ask(this, TMessageDlg::Warning, QStringLiteral("The recording is in progress! Really abort the process?"),
                         TMessageDlg::Yes | TMessageDlg::Cancel, [this, result](int answer) {
                             FClosingAsked = false;
                             if (answer != TMessageDlg::Yes)
                                 return;
                             StopRecording();
                             QDialog::done(result);
                         });
        return;
    }
    // In background mode, Yes stops and closes with Accepted, No closes with ResultNo and leaves
    // the recording running, and Cancel keeps the dialog open.
    TMessageDlg::Ask(this, TMessageDlg::Warning, QStringLiteral("The recording is in progress!\r\nAbort the recording now?"),
                     TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel, [this](int answer) {
                         FClosingAsked = false;
                         if (answer == TMessageDlg::Yes) {
                             StopRecording();
                             QDialog::done(QDialog::Accepted);
                         } else if (answer == TMessageDlg::No) {
                             QDialog::done(ResultNo);
                         }
                     });
}

void TRecordingSettingsForm::closeEvent(QCloseEvent *event)
{
    // The window stays open until done() decides, possibly after its question has been answered.
    event->ignore();
    done(QDialog::Rejected);
}

void TRecordingSettingsForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Minimising the dialog minimises the whole program.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
        // The dialog's own minimised state is undone; the parent's top-level window is minimised
        // instead.
        setWindowState(windowState() & ~Qt::WindowMinimized);
        if (QWidget *top = parentWidget() ? parentWidget()->window() : nullptr)
            top->showMinimized();
    }
}

void TRecordingSettingsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Start and end fields reset to now on each showing, except during a recording, when they keep
    // the running settings.
    if (!FSampler->RecordingProgress()) {
        const QDateTime now = FClock->Now();
        SetStartFields(now);
        SetEndFields(now);
    }
    RefreshCaption();
}

// --- the ZR560 ----------------------------------------------------------------------------------

TRecordingSettingsFormQorZR560::TRecordingSettingsFormQorZR560(QWidget *parent, THART_Generic *recordingDevice,
                                                               int deviceIndex, std::shared_ptr<IRecordingClock> clock)
    : TRecordingSettingsForm(parent, recordingDevice, deviceIndex, std::move(clock))
{
    // The option is added first, so InitRecordingOptions finds it at index 0 and checks it by
    // default.
    AddOption(QStringLiteral("Add Oscilloscope"));
    InitRecordingOptions();
}

void TRecordingSettingsFormQorZR560::InitRecordingOptions()
{
    if (OptionList()->count() > 0)
        OptionList()->item(0)->setCheckState(Qt::Checked);
}

int TRecordingSettingsFormQorZR560::OptionsIndex() const
{
    // Index 1 means the oscilloscope option is checked, and SettingsFromFields turns that into
    // EchoCurve. Any other state gives 0.
    return OptionList()->count() > 0 && OptionList()->item(0)->checkState() == Qt::Checked ? 1 : 0;
}

} // namespace orvex
