// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/cal_meas_values_form.h"

#include "base/format.h"
#include "calibration/zr560_dist_cal.h"
#include "devicedata/additional_status.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_meas_block.h"
#include "devices/zr560_rules.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "params/param_items.h"

#include <QDateTime>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace orvex {

namespace {

// Joins the level-status flags of the device's additional status with single spaces, so a lost
// level in a full tank gives "Level Lost Tank Full". The result is empty when there is no device,
// no status block, or no flag set.
QString LevelStatusText(const THART_QorZR560 *dev)
{
    const TAdditionalTransmitterStatusAndErrorZR560 *h = dev ? dev->AdditionalTransmitterStatusAndError() : nullptr;
    if (!h)
        return {};
    const TTransAddST_LevelStatus s = h->LevelStatus();
    QStringList parts;
    if (s.LevelLost)
        parts << QStringLiteral("Level Lost");
    if (s.TankFull)
        parts << QStringLiteral("Tank Full");
    if (s.TankEmpty)
        parts << QStringLiteral("Tank Empty");
    return parts.join(QLatin1Char(' '));
}

// Keeps the colour twice: as a background style sheet for the look, and as the "colour" property
// so the current colour can be read back as text. An empty colour clears the style sheet and
// stores an empty property.
void Colour(QWidget *w, const QString &colour)
{
    w->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("background-color: %1;").arg(colour));
    w->setProperty("colour", colour);
}

// Builds a value label with an object name, so it can be found by name. It shows "-" until a value
// arrives.
QLabel *Value(const QString &name, const QString &text = QStringLiteral("-"))
{
    auto *l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

} // namespace

// The links are created here and live as long as the form, so the destructor's Detach can still
// unregister them.
TZR560CalMeasValuesForm::TZR560CalMeasValuesForm(QWidget *parent)
    : QDialog(parent), FMeasBlockLink(std::make_unique<TMeasBlockEventsLink>()),
      FHARTNetworkLink(std::make_unique<THARTNetworkEventLinks>())
{
    setObjectName(QStringLiteral("ZR560CalMeasValuesForm"));
    setWindowTitle(QStringLiteral("Measured values..."));
    setWindowFlags(Qt::Tool);
    auto *v = new QVBoxLayout(this);
    auto *row = new QHBoxLayout;
    FCaption = new QLabel(QStringLiteral("Measured distance (avg):"));
    FDistance = Value(QStringLiteral("MeasDistance"));
    // The average distance is the headline value: bold and four points larger than the label's
    // default font.
    QFont big = FDistance->font();
    big.setBold(true);
    big.setPointSize(big.pointSize() + 4);
    FDistance->setFont(big);
    FDistance->setAutoFillBackground(true);
    FDistanceUnit = Value(QStringLiteral("MeasDistanceUnit"), QStringLiteral("mm"));
    // The lamp, the arrows and the square are glyphs whose enabled (not greyed) state carries the
    // meaning. Init, ClearScreenValues and MeasUpdated switch them.
    FLamp = Value(QStringLiteral("StatusLamp"), QStringLiteral("\u25cf"));
    FUp = Value(QStringLiteral("ArrowUp"), QStringLiteral("\u25b2"));
    FDown = Value(QStringLiteral("ArrowDown"), QStringLiteral("\u25bc"));
    FSquare = Value(QStringLiteral("StabilSquare"), QStringLiteral("\u25a0"));
    FSquare->setToolTip(QStringLiteral("Stabil"));
    // The casts give the initializer list one element type. The row order is lamp, caption,
    // distance, unit, up, down, square.
    for (QWidget *w : {static_cast<QWidget *>(FLamp), static_cast<QWidget *>(FCaption), static_cast<QWidget *>(FDistance),
                       static_cast<QWidget *>(FDistanceUnit), static_cast<QWidget *>(FUp), static_cast<QWidget *>(FDown),
                       static_cast<QWidget *>(FSquare)})
        row->addWidget(w);
    row->addStretch(1);
    v->addLayout(row);
    auto *real = new QHBoxLayout;
    auto *realCaption = new QLabel(QStringLiteral("Real measured distance:"));
    FRealDistance = Value(QStringLiteral("RealDistance"));
    FRealDistanceUnit = Value(QStringLiteral("RealDistanceUnit"), QStringLiteral("mm"));
    const QString realHint = QStringLiteral("Készülék által mért valós távolság (korrekció nélküli nyers érték)");
    // The caption, the value and the unit of the raw-distance row all carry the same hint.
    for (QLabel *l : {realCaption, FRealDistance, FRealDistanceUnit}) {
        l->setToolTip(realHint);
        real->addWidget(l);
    }
    real->addStretch(1);
    v->addLayout(real);
    // Both notes start hidden. UpdateOffsetText and SetBeallasOkDoEventAtAttention show them, and
    // only while the label is enabled.
    FOffsetActive = Value(QStringLiteral("OffsetActive"), QStringLiteral("Offset Correction Active!"));
    FOffsetActive->setToolTip(QStringLiteral("A fentebb mutatott érték az \"Ofszet\" értékével korrigálva van!"));
    FOffsetActive->hide();
    FAutoStart = Value(QStringLiteral("AutoStartActive"), QStringLiteral("Auto start active!"));
    FAutoStart->hide();
    v->addWidget(FOffsetActive);
    v->addWidget(FAutoStart);

    // End of a measurement-block update drives MeasUpdated. The network callbacks drop the network
    // pointer and the arguments the form does not use, so PollingProgress only gets the device
    // index and the state.
    FMeasBlockLink->OnEndUpdate = [this](THART_GenericMeasBlock *) { MeasUpdated(); };
    FHARTNetworkLink->FOnPollingProgress = [this](THARTNetwork *, int32_t dev, int32_t, int32_t state) {
        PollingProgress(dev, state);
    };
    FHARTNetworkLink->FOnPollingError = [this](THARTNetwork *, const QString &text, int32_t) { PollingError(text); };
    FHARTNetworkLink->FOnNoMorePollingError = [this](THARTNetwork *, int32_t) { NoMorePollingError(); };
    // The tracker raises the settled event (inside the network's answer handling).
    FTracker.OnBeallasOkAttentionLimitUp = [this] {
        if (OnBeallasOkAttentionLimitUp)
            OnBeallasOkAttentionLimitUp();
    };
    // During construction these calls reach this class's versions only: the tracker restarts, the
    // colour is cleared, and the texts become "-".
    Init(false);
    ClearScreenValues();
}

// Unregistering both links keeps the device and the network from calling back into a destroyed
// form.
TZR560CalMeasValuesForm::~TZR560CalMeasValuesForm() { Detach(); }

// Unregisters from the current measurement block and network, then forgets both. A second call
// finds both null and does nothing.
void TZR560CalMeasValuesForm::Detach()
{
    if (FDeviceHart && FDeviceHart->MeasBlock())
        FDeviceHart->MeasBlock()->UnRegisterLink(FMeasBlockLink.get());
    if (FHartNetwork)
        FHartNetwork->UnRegisterLink(FHARTNetworkLink.get());
    FDeviceHart = nullptr;
    FHartNetwork = nullptr;
}

// Returns early for the same pair, so the links are never registered twice. Otherwise the old
// registrations go before the new ones. Either argument may be null, and a device without a
// measurement block gets no measurement updates.
void TZR560CalMeasValuesForm::SetDeviceHART(THART_QorZR560 *device, THARTNetwork *network)
{
    if (device == FDeviceHart && network == FHartNetwork)
        return;
    Detach();
    FDeviceHart = device;
    FHartNetwork = network;
    if (FDeviceHart && FDeviceHart->MeasBlock())
        FDeviceHart->MeasBlock()->RegisterLink(FMeasBlockLink.get());
    if (FHartNetwork)
        FHartNetwork->RegisterLink(FHARTNetworkLink.get());
}

// With aColorNotChanged true the current distance colour stays. Either way the tracker restarts
// and the arrows and square are greyed. The texts are left as they are.
void TZR560CalMeasValuesForm::Init(bool aColorNotChanged)
{
    FTracker.Init();
    if (!aColorNotChanged)
        SetDistanceColour(QString());
    FUp->setEnabled(false);
    FDown->setEnabled(false);
    FSquare->setEnabled(false);
}

// Clears the texts, the colour and the glyphs but not the tracker, so the next update continues
// the running statistics.
void TZR560CalMeasValuesForm::ClearScreenValues()
{
    FDistance->setText(QStringLiteral("-"));
    SetDistanceColour(QString());
    FRealDistance->setText(QStringLiteral("-"));
    FUp->setEnabled(false);
    FDown->setEnabled(false);
    FSquare->setEnabled(false);
}

void TZR560CalMeasValuesForm::SetDistanceColour(const QString &colour) { Colour(FDistance, colour); }

void TZR560CalMeasValuesForm::SetUsedTargetUnitCode(uint8_t code) { FTracker.UsedTargetUnitCode = code; }

void TZR560CalMeasValuesForm::SetOffsetValue(float v)
{
    FTracker.OffsetValue = v;
    UpdateOffsetText();
}

void TZR560CalMeasValuesForm::SetOffsetUsedOn(bool on)
{
    FTracker.OffsetUsedOn = on;
    UpdateOffsetText();
}

// The note shows only when offset correction is on, the offset is strictly positive (0 or a
// negative offset hides it), and the label is enabled.
void TZR560CalMeasValuesForm::UpdateOffsetText()
{
    FOffsetActive->setVisible(FTracker.OffsetUsedOn && FTracker.OffsetValue > 0 && FOffsetActive->isEnabled());
}

void TZR560CalMeasValuesForm::SetBeallasOkDoEventAtAttention(bool on)
{
    FTracker.BeallasOkDoEventAtAttention = on;
    FAutoStart->setVisible(on && FAutoStart->isEnabled());
}

// Returns false without a device or an additional status block.
bool TZR560CalMeasValuesForm::LevelLost() const
{
    const TAdditionalTransmitterStatusAndErrorZR560 *h =
        FDeviceHart ? FDeviceHart->AdditionalTransmitterStatusAndError() : nullptr;
    return h && h->LevelStatus().LevelLost;
}

// Returns the unit shown beside the average distance, which MeasUpdated copies from the secondary
// value's unit.
QString TZR560CalMeasValuesForm::AktUnitCodeStr() const { return FDistanceUnit->text(); }

// Snapshots the tracker's last distance and average, feeds it the secondary value, its unit code
// and the level-lost flag, and rewrites the headline only when one of them changed. The raw row,
// tooltip, colour and glyphs are refreshed on every update.
void TZR560CalMeasValuesForm::MeasUpdated()
{
    if (!FDeviceHart || !FDeviceHart->MeasBlock())
        return;
    const THART_GenericMeasBlock *m = FDeviceHart->MeasBlock();
    const float before = FTracker.LastDistance();
    const float beforeMean = FTracker.LastAverage();
    FTracker.Update(m->SV(), m->SVUnitCode(), LevelLost());
    // The unit follows only a change of the distance: a new average with the same last distance
    // leaves the unit text untouched.
    if (FTracker.LastDistance() != before)
        FDistanceUnit->setText(m->SVUnit());
    if (FTracker.LastDistance() != before || FTracker.LastAverage() != beforeMean)
        FDistance->setText(FTracker.DistanceText(FFloatSzamFormatum));
    // A negative secondary value shows "-" instead of a number.
    FRealDistance->setText(m->SV() < 0 ? QStringLiteral("-") : Format(FFloatSzamFormatum, {double(m->SV())}));
    FRealDistanceUnit->setText(m->SVUnit());
    FDistance->setToolTip(LevelStatusText(FDeviceHart));
    // Maps the tracker's colour to a background; cmc_Normal clears it.
    switch (FTracker.DistanceColour()) {
    case cmc_Red: SetDistanceColour(QStringLiteral("red")); break;
    case cmc_Lime: SetDistanceColour(QStringLiteral("lime")); break;
    case cmc_Yellow: SetDistanceColour(QStringLiteral("yellow")); break;
    case cmc_Normal: SetDistanceColour(QString()); break;
    }
    FUp->setEnabled(FTracker.Growing());
    FDown->setEnabled(FTracker.Decreasing());
    FSquare->setEnabled(FTracker.StatisticsSettled());
}

// Only events for this form's device index count. States 1, 2, 3/12 and 5/6/8 get yellow, green,
// lime and red. Any other state, e.g. 4, gives an empty colour, which clears the lamp.
void TZR560CalMeasValuesForm::PollingProgress(int devIndex, int state)
{
    if (!FDeviceHart || devIndex != FDeviceHart->Index())
        return;
    QString c;
    switch (state) {
    case 1: c = QStringLiteral("yellow"); break;
    case 2: c = QStringLiteral("green"); break;
    case 3:
    case 12: c = QStringLiteral("lime"); break;
    case 5:
    case 6:
    case 8: c = QStringLiteral("red"); break;
    default: break;
    }
    Colour(FLamp, c);
}

// --- the service window's variant -------------------------------------------------------

TZR560CalMeasValuesFormForZR560SSModifyFrom::TZR560CalMeasValuesFormForZR560SSModifyFrom(QWidget *parent)
    : TZR560CalMeasValuesForm(parent)
{
    // This group holds the full set of values shown in the normal measure mode.
    FGroup = new QGroupBox(QStringLiteral("Measured values"));
    FGroup->setObjectName(QStringLiteral("MeasuredValuesGroup"));
    auto *g = new QGridLayout(FGroup);
    FPV = Value(QStringLiteral("PrimaryValue"));
    FCurrent = Value(QStringLiteral("CurrentValue"));
    FSV = Value(QStringLiteral("SecondaryValue"));
    FTV = Value(QStringLiteral("TVValue"));
    FQV = Value(QStringLiteral("QVValue"));
    F4mA = Value(QStringLiteral("Assigned4mA"));
    F20mA = Value(QStringLiteral("Assigned20mA"));
    FUpdated = Value(QStringLiteral("LastUpdated"));
    FLevelStatus = Value(QStringLiteral("LevelStatus"));
    FDevStatus = Value(QStringLiteral("DeviceStatus"));
    FPVBar = new QProgressBar;
    FPVBar->setObjectName(QStringLiteral("PVBar"));
    FPVBar->setFormat(QStringLiteral("PV"));
    FCurrentBar = new QProgressBar;
    FCurrentBar->setObjectName(QStringLiteral("CurrentBar"));
    FCurrentBar->setFormat(QStringLiteral("Current"));
    // The current bar spans 0..20 in whole milliamps.
    FCurrentBar->setRange(0, 20);
    int r = 0;
    // Puts the caption in column 0 and the widget in column 1, then moves r to the next row. The
    // two status labels below span both columns.
    auto add = [&](const QString &caption, QWidget *w) {
        g->addWidget(new QLabel(caption), r, 0);
        g->addWidget(w, r++, 1);
    };
    add(QStringLiteral("Primary value:"), FPV);
    add(QStringLiteral("Current:"), FCurrent);
    add(QStringLiteral("Secondary value:"), FSV);
    add(QStringLiteral("TV:"), FTV);
    add(QStringLiteral("QV:"), FQV);
    add(QStringLiteral("PV"), FPVBar);
    add(QStringLiteral("Current"), FCurrentBar);
    add(QStringLiteral("4mA->"), F4mA);
    add(QStringLiteral("20mA->"), F20mA);
    add(QStringLiteral("Last updated:"), FUpdated);
    g->addWidget(FLevelStatus, r++, 0, 1, 2);
    g->addWidget(FDevStatus, r++, 0, 1, 2);
    // The cast holds because the base constructor set a QVBoxLayout on the dialog. The group goes
    // below the offset and auto-start notes.
    static_cast<QVBoxLayout *>(layout())->addWidget(FGroup);
    // The base constructor's call cleared only the base labels, so this one also resets the
    // group's labels and bars.
    ClearScreenValues();
    SetDisplayMode(tDispMode_NormalMeasureMode);
}

// Normal mode shows the group and hides the caption, the headline distance, its unit, the arrows
// and the square. Any other mode does the reverse and shrinks the window to 385x85. The lamp and
// the raw-distance row stay visible in both modes.
void TZR560CalMeasValuesFormForZR560SSModifyFrom::SetDisplayMode(TDisplayModeType mode)
{
    FDisplayMode = mode;
    const bool normal = mode == tDispMode_NormalMeasureMode;
    FGroup->setVisible(normal);
    FCaption->setVisible(!normal);
    for (QWidget *w : {static_cast<QWidget *>(FUp), static_cast<QWidget *>(FDown), static_cast<QWidget *>(FSquare),
                       static_cast<QWidget *>(FDistance), static_cast<QWidget *>(FDistanceUnit)})
        w->setVisible(!normal);
    resize(normal ? QSize(512, 275) : QSize(385, 85));
}

// Besides the base reset, clears the two status colours unless colours are to be kept.
void TZR560CalMeasValuesFormForZR560SSModifyFrom::Init(bool aColorNotChanged)
{
    TZR560CalMeasValuesForm::Init(aColorNotChanged);
    if (!aColorNotChanged) {
        Colour(FLevelStatus, QString());
        Colour(FDevStatus, QString());
    }
}

void TZR560CalMeasValuesFormForZR560SSModifyFrom::ClearScreenValues()
{
    TZR560CalMeasValuesForm::ClearScreenValues();
    for (QLabel *l : {FPV, FCurrent, FSV, FTV, FQV, FUpdated, FLevelStatus, FDevStatus, F4mA, F20mA}) {
        l->setText(QStringLiteral("-"));
        Colour(l, QString());
    }
    FPVBar->setValue(0);
    FCurrentBar->setValue(0);
    FGroup->setToolTip(QString());
}

// Runs the base part first (tracker and headline), then fills the group. It returns when there is
// no measurement block.
void TZR560CalMeasValuesFormForZR560SSModifyFrom::MeasUpdated()
{
    TZR560CalMeasValuesForm::MeasUpdated();
    if (!FDeviceHart || !FDeviceHart->MeasBlock())
        return;
    const THART_GenericMeasBlock *m = FDeviceHart->MeasBlock();
    // The number format followed by a space and the unit text.
    const QString fmt = FFloatSzamFormatum + QStringLiteral(" %s");
    auto show = [&fmt](QLabel *l, float v, const QString &unit) { l->setText(Format(fmt, {double(v), unit})); };
    float height = 0, v4 = 0, v20 = 0;
    // The tank height and the 4 mA and 20 mA values come from the device parameters. Without a
    // parameter holder they stay 0.
    if (TParameterHolder *ph = FDeviceHart->ParameterData()) {
        ph->Parameters().GetPValue(zp_TankHeight, height);
        ph->Parameters().GetPValue(zp_Value4mA, v4);
        ph->Parameters().GetPValue(zp_Value20mA, v20);
    }
    // Truncates toward zero (1234.9 gives 1234, -3.7 gives -3). A non-finite value or one of
    // magnitude 2e9 or more gives 0, which keeps the int conversion in range.
    const auto whole = [](float v) {
        return std::isfinite(v) && std::abs(v) < 2.0e9f ? int(std::trunc(v)) : 0;
    };
    // The PV bar spans 0..tank height, and a negative height gives 0..0. PV is clamped: with
    // height 5000, a PV of 6200.5 shows 5000 and a negative PV shows 0.
    FPVBar->setRange(0, std::max(0, whole(height)));
    FPVBar->setValue(std::clamp(whole(m->PV()), FPVBar->minimum(), FPVBar->maximum()));
    // The current is clamped too: 21.3 mA shows 20.
    FCurrentBar->setValue(std::clamp(whole(m->Current()), FCurrentBar->minimum(), FCurrentBar->maximum()));
    show(FPV, m->PV(), m->PVUnit());
    FCurrent->setText(Fmt("%f mA", double(m->Current())));
    // The 4 mA and 20 mA values are shown in the primary value's unit.
    show(F4mA, v4, m->PVUnit());
    show(F20mA, v20, m->PVUnit());
    show(FSV, m->SV(), m->SVUnit());
    show(FTV, m->TV(), m->TVUnit());
    show(FQV, m->QV(), m->QVUnit());
    // Shows the local time of this update.
    FUpdated->setText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    const QString status = LevelStatusText(FDeviceHart);
    FLevelStatus->setText(status);
    FPV->setToolTip(status);
    // The level-status label is yellow exactly when the level is lost.
    Colour(FLevelStatus, LevelLost() ? QStringLiteral("yellow") : QString());
}

// The base lamp is set first. State 5 writes "No answer!". The next state 3 or 12 then only clears
// the status colour before the frame error text replaces it. Otherwise 3 or 12 colours the status
// yellow when the polling-list entry counts errors. Other states leave the status as it is.
void TZR560CalMeasValuesFormForZR560SSModifyFrom::PollingProgress(int devIndex, int state)
{
    TZR560CalMeasValuesForm::PollingProgress(devIndex, state);
    if (!FDeviceHart || devIndex != FDeviceHart->Index())
        return;
    const QString noAnswer = QStringLiteral("No answer!");
    if (state == 3 || state == 12) {
        if (FDevStatus->text() == noAnswer) {
            Colour(FDevStatus, QString());
        } else {
            int errors = 0;
            if (FHartNetwork) {
                // A negative index or one past the list end leaves the error count at 0.
                const int i = FHartNetwork->FoundPollingListItemByDevIndexID(FDeviceHart->Index());
                if (i >= 0 && size_t(i) < FHartNetwork->PollingList().size())
                    errors = FHartNetwork->PollingList().at(size_t(i)).fErr_db;
            }
            Colour(FDevStatus, errors > 0 ? QStringLiteral("yellow") : QString());
        }
        FDevStatus->setText(FDeviceHart->LastFrameErrorStr());
    } else if (state == 5) {
        FDevStatus->setText(noAnswer);
    }
}

// The polling error text stays as the group's tooltip until NoMorePollingError clears it.
void TZR560CalMeasValuesFormForZR560SSModifyFrom::PollingError(const QString &text) { FGroup->setToolTip(text); }

void TZR560CalMeasValuesFormForZR560SSModifyFrom::NoMorePollingError() { FGroup->setToolTip(QString()); }

} // namespace orvex
