// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/prg_window_zr560.h"

#include "app/zr560/vmt_list_frame_zr560.h"

#include "app/zr560/echo_curve_window.h"
#include "app/message_dlg.h"
#include "app/password_dialog.h"
#include "app/zr560/zr560_service_form.h"
#include "base/format.h"
#include "devicedata/identity.h"
#include "devices/echo_curve_target.h"
#include "devices/hart_qor_zr560.h"
#include "devices/zr560_rules.h"
#include "devices/zr560_upload_plan.h"
#include "hart/response_codes.h"
#include "network/hart_network.h"
#include "params/param_holder.h"
#include "tables/vmt_holder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace orvex {

namespace {

// The device's parameters under the names the window uses.
enum : int {
    // Short names for the device's parameter numbers. UserSetParam treats pTankHeight to
    // pDetectionDelay as a number range, and ReadIdentificationClicked treats pSerial to pVersion
    // as one, so any parameter whose zp_ number falls between those ends is handled with them.
    pSystem = zp_EngineeringSystem, pLengthUnit = zp_LengthUnit, pVolumeUnit = zp_VolumeUnit,
    pOptionalUnit = zp_OptionalUnit, pOptionalFactor = zp_OptionalUnitFactor, pTankHeight = zp_TankHeight,
    pDeadZone = zp_DeadZone, pProbeLength = zp_ProbeLength, pDetectionDelay = zp_DetectionDelay,
    pThreshold = zp_ThresholdAmplitude, pThresholdDistance = zp_ThresholdDistance, pOutputMode = zp_OutputMode,
    pErrorMode = zp_ErrorMode, pErrorDelay = zp_ErrorDelay, pProbeType = zp_ProbeTypeRead, p4mA = zp_Value4mA,
    p20mA = zp_Value20mA, pDamping = zp_Damping, pVMTOnOff = zp_VMTOnOff, pVMTPoints = zp_VMTPointNumber,
    pInputDistance = zp_InputDistance, pApplType = zp_ApplType, pSerial = zp_SerialNumber,
    pNomenclature = zp_NomenclatureNumber, pChecksum = zp_Checksum, pVersion = zp_VersionNumber,
    pNewProbeLength = zp_NewProbeLength, pVMTChanged = zp_VMTChanged,
};

// Lengths the device takes, in millimetres (the setting check's rules).
constexpr double kMaxTankHeightMm = ZR560Limits::kMaxTankHeightMM;
// Millimetre bounds. FloatEditor stores them on the editor as "mmMin"/"mmMax", and RefreshBinding
// divides them by the millimetres per length unit. The probe bound also limits the dead zone, the
// detection delay and the input distance.
constexpr double kMaxProbeLengthMm = ZR560Limits::kMaxProbeLengthMM;

// The table page's caption. BuildPages adds the page under it, and ShowLinearizationPage finds the
// page again by the same text, so the two always match.
const char *const kLinPage = "Linearization curve";

// Makes a group box with a form layout and appends it to the page. The page must come from
// newPage, because its layout is cast to QVBoxLayout without a check.
QGroupBox *group(const QString &caption, QWidget *page)
{
    auto *g = new QGroupBox(caption);
    new QFormLayout(g);
    static_cast<QVBoxLayout *>(page->layout())->addWidget(g);
    return g;
}

// Only valid for boxes made by group(), whose layout is always a QFormLayout.
QFormLayout *formOf(QGroupBox *g) { return static_cast<QFormLayout *>(g->layout()); }

// A page whose layout is the vertical layout that group() and endPage() cast to.
QWidget *newPage()
{
    auto *page = new QWidget;
    new QVBoxLayout(page);
    return page;
}

// The stretch after the last group keeps the groups packed at the top of a tall page.
void endPage(QWidget *page) { static_cast<QVBoxLayout *>(page->layout())->addStretch(1); }

// Lays widgets out in a row without margins. Null entries are skipped, so a binding's unit label
// can be passed even when it was never made (u_Own bindings). The closing stretch keeps the row
// left-aligned.
QWidget *hbox(std::initializer_list<QWidget *> widgets)
{
    auto *w = new QWidget;
    auto *h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *x : widgets)
        if (x)
            h->addWidget(x);
    h->addStretch(1);
    return w;
}

// Auto-default is off, so the button never becomes the default button that Enter presses while a
// field has focus.
QPushButton *button(const QString &caption, const QString &name, const QString &hint = {})
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    b->setAutoDefault(false);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    return b;
}

// Returns the millimetres per unit for a length unit code. An unknown code gives 1, so the ranges
// then stay in millimetres. For example, at 1000 mm per unit an mmMax of 6000 becomes a maximum of
// 6.
double mmPerUnit(uint8_t code, float optionalFactor)
{
    double mm = 1;
    return ZR560Units::MMPerUnit(code, double(optionalFactor), mm) ? mm : 1.0;
}

} // namespace

// --- profile layer --------------------------------------------------------------------------------

THARTGenericProfilePrgWForm::THARTGenericProfilePrgWForm(QWidget *parent, THARTNetwork *network,
                                                         TParameterHolder *parameters)
    : THARTGenericPrgWForm(parent, network, parameters)
{
    // An empty page registered under this name; nothing is placed on it here.
    AddPage(QStringLiteral("ProfileMode"), QString(), new QWidget);
}

// --- tank sketch ----------------------------------------------------------------------------------

TTankSketch::TTankSketch(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TankSketch"));
    setMinimumSize(200, 240);
}

void TTankSketch::SetValues(float tankHeight, float deadZone, float probeLength, float detectionDelay,
                            const QString &unit)
{
    // NaN, infinity, zero and negative lengths all become 0, so the drawing maths only ever sees
    // usable lengths.
    auto ok = [](float v) { return std::isfinite(v) && v > 0 ? v : 0.0f; };
    FTank = ok(tankHeight);
    FDead = ok(deadZone);
    FProbe = ok(probeLength);
    FDelay = ok(detectionDelay);
    FUnit = unit;
    update();
}

void TTankSketch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 30 px margin at the left and the top, 80 px at the right for the dimension labels (30 +
    // width - 110 = width - 80), and 20 px at the bottom.
    const QRectF tank(30, 30, width() - 110, height() - 50);
    // The scale is the longer of the tank and the probe, so both fit. The 1e-6 floor avoids
    // dividing by zero when both are 0.
    const float scaleTo = std::max({FTank, FProbe, 1e-6f});
    // Maps a distance below the flange to a y coordinate, clamped at the scale so nothing is drawn
    // below the rectangle. With a tank of 10, a probe of 8 and a rectangle 190 px high, the probe
    // ends 152 px below the top.
    auto y = [&](float distance) { return tank.top() + tank.height() * double(std::min(distance, scaleTo) / scaleTo); };
    // The flange and the tank.
    p.setPen(QPen(Qt::darkGray, 2));
    p.setBrush(QColor(235, 242, 250));
    // The tank reaches down to its own height. When the probe is longer, the tank is drawn shorter
    // than the rectangle and the probe sticks out below it.
    p.drawRect(QRectF(tank.left(), tank.top(), tank.width(), y(FTank) - tank.top()));
    p.setBrush(QColor(120, 120, 120));
    // The flange: a 36 x 14 block centred on the tank just above its top edge.
    p.drawRect(QRectF(tank.center().x() - 18, tank.top() - 14, 36, 14));
    // The dead zone under the flange.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 200, 120, 140));
    // Inset by 1 px so the tank outline stays visible around the translucent dead zone.
    p.drawRect(QRectF(tank.left() + 1, tank.top() + 1, tank.width() - 2, y(FDead) - tank.top()));
    // The probe, and the detection delay at its end.
    p.setPen(QPen(QColor(60, 60, 60), 3));
    p.drawLine(QPointF(tank.center().x(), tank.top()), QPointF(tank.center().x(), y(FProbe)));
    p.setPen(QPen(QColor(200, 60, 60), 3));
    // Paints the last FDelay of the probe red. The start is clamped at 0, so a delay longer than
    // the probe paints the whole probe.
    p.drawLine(QPointF(tank.center().x(), y(std::max(0.0f, FProbe - FDelay))), QPointF(tank.center().x(), y(FProbe)));
    // The dimensions.
    p.setPen(Qt::black);
    const double x = tank.right() + 8;
    auto label = [&](double at, const QString &text) { p.drawText(QPointF(x, at + 4), text); };
    // The unit gets a leading space only when one is known; otherwise the numbers stand alone.
    const QString u = FUnit.isEmpty() ? QString() : QLatin1Char(' ') + FUnit;
    label(y(FTank), QStringLiteral("H ") + QString::number(double(FTank), 'g', 5) + u);
    // Raised by 14 px so it does not overlap the tank height label when the probe ends at the tank
    // bottom.
    label(y(FProbe) - 14, QStringLiteral("L ") + QString::number(double(FProbe), 'g', 5) + u);
    label(y(FDead), QStringLiteral("D ") + QString::number(double(FDead), 'g', 5) + u);
}

// --- probe search progress ------------------------------------------------------------------------

TProbeSearchProgressForm::TProbeSearchProgressForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ProbeSearchProgress"));
    setWindowTitle(QStringLiteral("The probe length automatic search processing..."));
    // Application-modal, so nothing else can be used while the search runs; only Cancel remains.
    setWindowModality(Qt::ApplicationModal);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Searching the end of the probe...")));
    FBar = new QProgressBar;
    v->addWidget(FBar);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("ProbeSearchCancel"));
    // Cancel only rejects the dialog. The rejected signal is connected in AnswerReceived, where it
    // ends a search that is still running.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    v->addWidget(cancel, 0, Qt::AlignRight);
}

void TProbeSearchProgressForm::Start(int seconds)
{
    // The range is at least 0..1, because a 0..0 range would make QProgressBar show a busy
    // indicator instead of the seconds.
    FBar->setRange(0, std::max(1, seconds));
    FBar->setValue(0);
    // %v shows the bar's current value, which is the number of seconds elapsed.
    FBar->setFormat(QStringLiteral("%v s"));
}

// Keeps the value inside the range set by Start, so seconds past the timeout show a full bar.
void TProbeSearchProgressForm::SetElapsed(int seconds) { FBar->setValue(std::clamp(seconds, 0, FBar->maximum())); }

// --- window ---------------------------------------------------------------------------------------

QStringList THARTQorZR560PrgWForm::ProbeTypeNames()
{
    // The position in this list is the probe type number the device reports.
    // UpdateIdentificationLabels shows the bare number for a value outside the list.
    return {QStringLiteral("Rod"),
            QStringLiteral("Twin Rod"),
            QStringLiteral("Cable without counterweight"),
            QStringLiteral("Cable with counterweight"),
            QStringLiteral("Twin Cable without counterweight"),
            QStringLiteral("Twin Cable with counterweight"),
            QStringLiteral("Coax"),
            QStringLiteral("Special 1"),
            QStringLiteral("Special 2"),
            QStringLiteral("Special 3")};
}

QStringList THARTQorZR560PrgWForm::OutputModeNames()
{
    // The position is the output mode value. OutputUnitText and ZR560VolumeOutputMode treat 3 and
    // 4 as the volume modes.
    return {QStringLiteral("0 - Level"), QStringLiteral("1 - Distance"), QStringLiteral("2 - Ullage"),
            QStringLiteral("3 - Volume"), QStringLiteral("4 - Ullage volume")};
}

QStringList THARTQorZR560PrgWForm::ErrorModeNames()
{
    // The position is the error mode value that the combo writes back through UserSetParam.
    return {QStringLiteral("0 - 3.6 mA"), QStringLiteral("1 - 22 mA"), QStringLiteral("2 - Hold last value")};
}

THARTQorZR560PrgWForm::THARTQorZR560PrgWForm(QWidget *parent, THARTNetwork *network, TParameterHolder *parameters)
    : THARTGenericProfilePrgWForm(parent, network, parameters), FProbeTimer(new QTimer(this)),
      FProbePollTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("HARTQorZR560PrgWForm"));
    SetCaption(QStringLiteral("Quormat - ZR560 Sondrel"));
    resize(1000, 700);
    // The progress tick. AnswerReceived caps the interval at the search timeout when a search
    // starts.
    FProbeTimer->setInterval(1000);
    connect(FProbeTimer, &QTimer::timeout, this, [this] { ProbeSearchTick(); });
    // Single-shot, and re-armed only after each result answer in BatchEndEvent, so at most one
    // result query is pending at a time.
    FProbePollTimer->setSingleShot(true);
    connect(FProbePollTimer, &QTimer::timeout, this, [this] { ProbePoll(); });
    BuildPages();
    // A second way into the same window, next to the button on the optimalization page; both call
    // OpenOscilloscope, which reuses one window.
    auto *osc = button(QStringLiteral("Oscilloscope"), QStringLiteral("Oscilloscope"),
                       QStringLiteral("Shows the echo curve of the device"));
    connect(osc, &QPushButton::clicked, this, [this] { OpenOscilloscope(); });
    AddBottomButton(osc);
}

THARTQorZR560PrgWForm::~THARTQorZR560PrgWForm()
{
    // The holder must not keep a link whose callbacks capture this window.
    if (FVMTLinked)
        FVMTLinked->UnRegisterLink(FVMTLink.get());
    FVMTLinked = nullptr;
    // QPointer::data() is null for a window that is already gone, and deleting null does nothing.
    // These are deleted before the members their callbacks use are destroyed.
    delete FOscilloscope.data();
    delete FServiceWindow.data();
    delete FProbeProgress.data();
}

// Null when no device is attached or the device is of another type; every caller checks for that.
THART_QorZR560 *THARTQorZR560PrgWForm::ZR560() const { return dynamic_cast<THART_QorZR560 *>(Device()); }

TOscilloscopeForm *THARTQorZR560PrgWForm::Oscilloscope() const { return FOscilloscope; }
TZR560ServiceSettingsModifyForm *THARTQorZR560PrgWForm::ServiceWindow() const { return FServiceWindow; }
TProbeSearchProgressForm *THARTQorZR560PrgWForm::ProbeSearchProgress() const { return FProbeProgress; }

// Null when the window has no parameter holder; PInt, PFloat and the refresh code then fall back
// to defaults or return early.
TParameterItems *THARTQorZR560PrgWForm::Params() const
{
    return ParameterHolder() ? &ParameterHolder()->Parameters() : nullptr;
}

// The device's level<=>volume table, or null without a device.
TVMTHolder *THARTQorZR560PrgWForm::VMT() const { return ZR560() ? &ZR560()->VMT_Table() : nullptr; }

void THARTQorZR560PrgWForm::SetLayoutCaptions(const QString &caption, const QString &devicePage)
{
    SetCaption(caption);
    SetPageCaption(0, devicePage);
}

// The fallback is returned when there is no list or when the parameter has no integer value.
int THARTQorZR560PrgWForm::PInt(int number, int fallback) const
{
    qint64 v = 0;
    return Params() && Params()->GetPIntegerValue(number, v) ? int(v) : fallback;
}

float THARTQorZR560PrgWForm::PFloat(int number, float fallback) const
{
    float v = 0;
    return Params() && Params()->GetPValue(number, v) ? v : fallback;
}

// The length unit the fields are in: the one chosen on the Application page (what the device
// will have after Send), else the device's.
uint8_t THARTQorZR560PrgWForm::LengthUnitCode() const
{
    const THART_QorZR560 *zr = ZR560();
    const uint8_t device = zr ? zr->UnitsCode_Hossz() : ZR560Units::kMillimetre;
    const TParameterItems *p = Params();
    // While neither the system nor the length unit is marked as changed, the device's own unit
    // applies. If the chosen pair maps to no unit, the device's unit applies too.
    if (!p || !(p->GetPCheckedState(pSystem) || p->GetPCheckedState(pLengthUnit)))
        return device;
    uint8_t code = device;
    return ZR560Units::LengthCodeFromParams(PInt(pSystem), PInt(pLengthUnit), code) ? code : device;
}

// Empty without a device, so unit labels are then blank.
QString THARTQorZR560PrgWForm::LengthUnitText() const
{
    const THART_QorZR560 *zr = ZR560();
    return zr ? zr->GetDim(LengthUnitCode()) : QString();
}

// Another length unit chosen: the lengths the user has not changed are shown in it, the
// same lengths in other numbers, so that what is typed next means the new unit.
void THARTQorZR560PrgWForm::LengthFieldsIntoUnit(uint8_t from, double fromFactor)
{
    TParameterItems *p = Params();
    const THART_QorZR560 *zr = ZR560();
    if (!p || !zr)
        return;
    // Read after the parameter change, so this is the new unit; the old unit and factor come in as
    // arguments.
    const uint8_t to = LengthUnitCode();
    const double toFactor = PFloat(pOptionalFactor, 1);
    // The 4 mA and 20 mA values are lengths only outside the volume modes, so only then are they
    // converted.
    const bool volumeMode = ZR560VolumeOutputMode(PInt(pOutputMode));
    // The threshold distance is converted too, although it has no editor binding; it is shown in a
    // label.
    QList<int> lengths{pThresholdDistance};
    for (const TBinding &b : FBindings)
        if (b.unitKind == TBinding::u_Length || (b.unitKind == TBinding::u_Output && !volumeMode))
            lengths << b.number;
    for (int number : lengths) {
        TParameterItem *item = p->GetItemByPID(number);
        // Values the user has changed and not sent keep the numbers as typed: they are read as
        // being in the new unit.
        if (!item || item->Checked())
            continue;
        // The item's own unit is used when it holds a length code; otherwise the unit in use
        // before the change is assumed.
        const uint8_t own = ZR560Units::IsLengthCode(item->ValueUnitDimCode()) ? item->ValueUnitDimCode() : from;
        float value = item->Value(), last = item->LastOkValue();
        // Both the value and the last confirmed value are converted, so UserSetParam's Value !=
        // LastOkValue test still means a real change. If either conversion fails, the item is left
        // as it was.
        if (!ZR560Units::Convert(value, own, to, fromFactor, toFactor, value)
            || !ZR560Units::Convert(last, own, to, fromFactor, toFactor, last))
            continue;
        // The five changes are grouped between BeginUpdate and EndUpdate.
        item->BeginUpdate();
        item->SetValue(value);
        item->SetLastOkValue(last);
        item->SetValueUnitDimCode(to);
        item->SetValueUnitDim(zr->GetDim(to));
        item->EndUpdate();
    }
}

// Modes 3 and 4 output a volume, so their 4/20 mA values are in the volume unit; the other modes
// are in the length unit.
QString THARTQorZR560PrgWForm::OutputUnitText() const
{
    const THART_QorZR560 *zr = ZR560();
    if (!zr)
        return {};
    const int mode = PInt(pOutputMode);
    return mode == 3 || mode == 4 ? zr->GetDim(zr->UnitsCode_Terfogat()) : LengthUnitText();
}

// --- pages ----------------------------------------------------------------------------------------

void THARTQorZR560PrgWForm::BuildPages()
{
    // Page 0 belongs to the base window; it gets a caption here, and the device information box
    // goes second in it when its layout is vertical.
    SetPageCaption(0, QStringLiteral("Device (ZR560 - Sondrel)"));
    if (auto *v = qobject_cast<QVBoxLayout *>(PageWidget(0)->layout()))
        v->insertWidget(1, BuildDeviceInfoBox());
    AddPage(QStringLiteral("Special"), QString(), BuildSpecialPage());
    QWidget *ident = newPage();
    AddMirrorIdentEdits(ident);
    endPage(ident);
    AddPage(QStringLiteral("Identification"), QString(), ident);
    AddPage(QStringLiteral("Application"), QString(), BuildApplicationPage());
    AddPage(QStringLiteral("Measurement configuration"), QString(), BuildMeasurementPage());
    AddPage(QStringLiteral("Outputs"), QString(), BuildOutputsPage());
    AddPage(QStringLiteral("Measurement optimalization"), QString(), BuildOptimalizationPage());
    // The table page's caption must stay kLinPage, because ShowLinearizationPage looks the page up
    // by this text.
    AddPage(QString::fromLatin1(kLinPage), QStringLiteral("VMT"), BuildLinearizationPage());
}

QWidget *THARTQorZR560PrgWForm::BuildDeviceInfoBox()
{
    auto *box = new QGroupBox(QStringLiteral("Device information"));
    auto *v = new QVBoxLayout(box);
    FDeviceInfo = new QLabel;
    FDeviceInfo->setObjectName(QStringLiteral("DeviceInfo"));
    FDeviceInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(FDeviceInfo);
    return box;
}

QWidget *THARTQorZR560PrgWForm::BuildSpecialPage()
{
    QWidget *page = newPage();
    // UpdateWriteProtectState enables exactly one of the two buttons, depending on the device's
    // current protection.
    QGroupBox *wp = group(QStringLiteral("User security password - device write protect"), page);
    FWpStatus = new QLabel;
    FWpStatus->setObjectName(QStringLiteral("WriteProtectStatus"));
    formOf(wp)->addRow(QStringLiteral("Status:"), FWpStatus);
    FWpSet = button(QStringLiteral("Set write protect"), QStringLiteral("SetWriteProtect"));
    connect(FWpSet, &QPushButton::clicked, this, [this] { SetWriteProtectClicked(); });
    FWpClear = button(QStringLiteral("Clear write protect"), QStringLiteral("ClearWriteProtect"));
    connect(FWpClear, &QPushButton::clicked, this, [this] { ClearWriteProtectClicked(); });
    formOf(wp)->addRow(hbox({FWpSet, FWpClear}));

    QGroupBox *id = group(QStringLiteral("Identification field"), page);
    // The order of these captions is the index order that UpdateIdentificationLabels uses:
    // version, serial, nomenclature, checksum, probe type. Each caption is also the label's object
    // name.
    for (const char *caption :
         {"Version number:", "Serial number:", "Nomenclature number:", "Checksum:", "Probe type:"}) {
        auto *l = new QLabel(QStringLiteral("-"));
        l->setObjectName(QString::fromLatin1(caption));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        FIdentLabels.append(l);
        formOf(id)->addRow(QString::fromLatin1(caption), l);
    }
    auto *idRead = button(QStringLiteral("Read"), QStringLiteral("IdentificationRead"),
                          QStringLiteral("Reads the identification numbers from the device"));
    connect(idRead, &QPushButton::clicked, this, [this] { ReadIdentificationClicked(); });
    formOf(id)->addRow(hbox({idRead}));

    QGroupBox *probe = group(QStringLiteral("Search Auto probe length"), page);
    // Read-only until a search finds a length: ProbeSearchEnd enables the field and Save, and the
    // answer to the save disables them again.
    FProbeLength = new QDoubleSpinBox;
    FProbeLength->setObjectName(QStringLiteral("NewProbeLength"));
    FProbeLength->setDecimals(3);
    FProbeLength->setRange(0, 1e6);
    FProbeLength->setEnabled(false);
    // A placeholder unit; RefreshParamFields replaces it with the length unit in use.
    FProbeUnit = new QLabel(QStringLiteral("m"));
    FProbeSearch = button(QStringLiteral("Search..."), QStringLiteral("ProbeSearch"),
                          QStringLiteral("Automatically measures the length of the probe"));
    connect(FProbeSearch, &QPushButton::clicked, this, [this] { ProbeSearchClicked(); });
    FProbeSave = button(QStringLiteral("Save"), QStringLiteral("ProbeSave"),
                        QStringLiteral("Writes the probe length shown into the device"));
    FProbeSave->setEnabled(false);
    connect(FProbeSave, &QPushButton::clicked, this, [this] { ProbeSaveClicked(); });
    formOf(probe)->addRow(QStringLiteral("Probe length:"), hbox({FProbeLength, FProbeUnit, FProbeSearch, FProbeSave}));

    QGroupBox *reset = group(QStringLiteral("Default settings"), page);
    FResetUser = new QCheckBox(QStringLiteral("Reset All User Parameters"));
    FResetUser->setObjectName(QStringLiteral("ResetUser"));
    FResetFactory = new QCheckBox(QStringLiteral("Reset All Factory Parameters"));
    FResetFactory->setObjectName(QStringLiteral("ResetFactory"));
    auto *resetButton = button(QStringLiteral("Reset Selected Device Parameters"), QStringLiteral("ResetSelected"));
    connect(resetButton, &QPushButton::clicked, this, [this] { ResetClicked(); });
    FReadAfterReset = new QCheckBox(QStringLiteral("Read the device's settings after a successful reset"));
    FReadAfterReset->setObjectName(QStringLiteral("ReadAfterReset"));
    // On by default: a successful reset is followed by a full read (see op_Reset in
    // BatchEndEvent).
    FReadAfterReset->setChecked(true);
    formOf(reset)->addRow(FResetUser);
    formOf(reset)->addRow(FResetFactory);
    formOf(reset)->addRow(hbox({resetButton}));
    formOf(reset)->addRow(FReadAfterReset);

    QGroupBox *service = group(QStringLiteral("Service Settings"), page);
    auto *modify = button(QStringLiteral("Modify Service Settings"), QStringLiteral("ModifyServiceSettings"));
    connect(modify, &QPushButton::clicked, this, [this] { ServiceSettingsClicked(); });
    formOf(service)->addRow(hbox({modify}));
    endPage(page);
    return page;
}

QWidget *THARTQorZR560PrgWForm::BuildApplicationPage()
{
    QWidget *page = newPage();
    QGroupBox *units = group(QStringLiteral("Calculation system and units"), page);
    // The item's index is the system value; 2 (optional unit) allows a single length unit (see
    // FillUnitCombos).
    QComboBox *system = ComboEditor(pSystem, {QStringLiteral("Metric"), QStringLiteral("Imperial"),
                                              QStringLiteral("Optional unit")});
    formOf(units)->addRow(QStringLiteral("Calculation system:"), hbox({system}));
    // Empty here; FillUnitCombos fills both unit combos according to the system chosen.
    FLengthUnit = ComboEditor(pLengthUnit, {});
    formOf(units)->addRow(QStringLiteral("Engineering units:"), hbox({FLengthUnit}));
    FVolumeUnit = ComboEditor(pVolumeUnit, {});
    formOf(units)->addRow(QStringLiteral("Volume unit:"), hbox({FVolumeUnit}));
    formOf(units)->addRow(QStringLiteral("Optional unit:"), hbox({TextEditor(pOptionalUnit)}));
    // Millimetres per optional unit, from 0.001 to 1e6; UserSetParam converts the unchanged
    // lengths when it changes.
    QDoubleSpinBox *factor = FloatEditor(pOptionalFactor, TBinding::u_Own, 0.001, 1e6);
    formOf(units)->addRow(QStringLiteral("Optional unit factor:"),
                          hbox({factor, new QLabel(QStringLiteral("mm / optional unit"))}));

    QGroupBox *mode = group(QStringLiteral("Operating mode"), page);
    // The output mode is bound a second time on the Outputs page. BindingOf returns this first
    // binding; RefreshParamFields refreshes both.
    QComboBox *measure = ComboEditor(pOutputMode, OutputModeNames());
    measure->setObjectName(QStringLiteral("MeasureMode"));
    formOf(mode)->addRow(QStringLiteral("Measure mode:"), hbox({measure}));
    // Locked until the service code is accepted (FSpecialistOk); RefreshParamFields reapplies the
    // lock on every refresh.
    FOperatingMode = IntEditor(pApplType, 0, 255);
    FOperatingMode->setEnabled(false);
    auto *unlock = button(QStringLiteral("Access..."), QStringLiteral("SpecialistAccess"),
                          QStringLiteral("The operating mode is changed by a specialist: enter the access code"));
    connect(unlock, &QPushButton::clicked, this, [this] { SpecialistPasswordClicked(); });
    formOf(mode)->addRow(QStringLiteral("Operating mode:"), hbox({FOperatingMode, unlock}));
    endPage(page);
    return page;
}

QWidget *THARTQorZR560PrgWForm::BuildMeasurementPage()
{
    QWidget *page = newPage();
    QGroupBox *tank = group(QStringLiteral("Tank and probe"), page);
    // A u_Length editor always gets a unit label, so BindingOf(number)->unit exists here.
    auto add = [this, tank](const char *caption, int number, double maxMm) {
        QDoubleSpinBox *e = FloatEditor(number, TBinding::u_Length, 0, maxMm);
        formOf(tank)->addRow(QString::fromLatin1(caption), hbox({e, BindingOf(number)->unit}));
    };
    add("Tank height:", pTankHeight, kMaxTankHeightMm);
    add("Dead zone:", pDeadZone, kMaxProbeLengthMm);
    add("Probe length:", pProbeLength, kMaxProbeLengthMm);
    add("Detection delay:", pDetectionDelay, kMaxProbeLengthMm);
    FTankSketch = new TTankSketch;
    formOf(tank)->addRow(hbox({FTankSketch}));
    QGroupBox *output = group(QStringLiteral("Current output"), page);
    QDoubleSpinBox *damping = FloatEditor(pDamping, TBinding::u_Own, 0, 1000);
    formOf(output)->addRow(QStringLiteral("Damping time:"), hbox({damping, new QLabel(QStringLiteral("sec"))}));
    endPage(page);
    return page;
}

QWidget *THARTQorZR560PrgWForm::BuildOutputsPage()
{
    QWidget *page = newPage();
    QGroupBox *out = group(QStringLiteral("Current output"), page);
    QComboBox *mode = ComboEditor(pOutputMode, OutputModeNames());
    formOf(out)->addRow(QStringLiteral("Current output mode:"), hbox({mode}));
    formOf(out)->addRow(QStringLiteral("Error indication:"), hbox({ComboEditor(pErrorMode, ErrorModeNames())}));
    QDoubleSpinBox *delay = FloatEditor(pErrorDelay, TBinding::u_Own, 0, 100);
    formOf(out)->addRow(QStringLiteral("Error delay:"), hbox({delay, new QLabel(QStringLiteral("sec"))}));
    QGroupBox *assign = group(QStringLiteral("Assignment of the current"), page);
    // u_Output: the unit label follows the output mode, volume or length (OutputUnitText).
    QDoubleSpinBox *v4 = FloatEditor(p4mA, TBinding::u_Output, 0, 1e7);
    formOf(assign)->addRow(QStringLiteral("Value assigned to 4 mA:"), hbox({v4, BindingOf(p4mA)->unit}));
    QDoubleSpinBox *v20 = FloatEditor(p20mA, TBinding::u_Output, 0, 1e7);
    // A typed value is kept as typed; beyond what the other settings allow it is shown so.
    F20mALimit = new QLabel;
    F20mALimit->setObjectName(QStringLiteral("Limit20mA"));
    F20mALimit->setStyleSheet(QStringLiteral("color: #b00000; font-weight: bold;"));
    // Shown by Update20mALimit only while the 20 mA value is above the current maximum.
    F20mALimit->hide();
    formOf(assign)->addRow(QStringLiteral("Value assigned to 20 mA:"), hbox({v20, BindingOf(p20mA)->unit, F20mALimit}));
    endPage(page);
    return page;
}

QWidget *THARTQorZR560PrgWForm::BuildOptimalizationPage()
{
    QWidget *page = newPage();
    QGroupBox *input = group(QStringLiteral("Input distance"), page);
    // Search asks the device to measure; the answer handled under 151 in AnswerReceived fills the
    // measured distance.
    QDoubleSpinBox *dist = FloatEditor(pInputDistance, TBinding::u_Length, 0, kMaxProbeLengthMm);
    auto *search = button(QStringLiteral("Search"), QStringLiteral("InputDistanceSearch"),
                          QStringLiteral("Measures the distance of the level now"));
    connect(search, &QPushButton::clicked, this, [this] { InputDistanceClicked(); });
    formOf(input)->addRow(QStringLiteral("Input distance:"), hbox({dist, BindingOf(pInputDistance)->unit, search}));
    FMeasuredDistance = new QLabel(QStringLiteral("-"));
    FMeasuredDistance->setObjectName(QStringLiteral("MeasuredDistance"));
    formOf(input)->addRow(QStringLiteral("Measured distance:"), FMeasuredDistance);

    QGroupBox *thr = group(QStringLiteral("Threshold"), page);
    // The same bounds as the oscilloscope's threshold edit. RefreshBinding leaves the threshold's
    // decimals at 0.
    QDoubleSpinBox *t = FloatEditor(pThreshold, TBinding::u_Own, TOscilloscopeForm::kThresholdMinMv,
                                    TOscilloscopeForm::kThresholdMaxMv);
    t->setDecimals(0);
    // Writes parameter pair 3; AnswerReceived clears the change marks of the threshold and its
    // distance when that pair's answer is good.
    auto *save = button(QStringLiteral("Save"), QStringLiteral("ThresholdSave"),
                        QStringLiteral("Writes the threshold into the device"));
    connect(save, &QPushButton::clicked, this, [this] { ThresholdSaveClicked(); });
    formOf(thr)->addRow(QStringLiteral("Threshold:"), hbox({t, new QLabel(QStringLiteral("mV")), save}));
    FThresholdDistance = new QLabel(QStringLiteral("-"));
    FThresholdDistance->setObjectName(QStringLiteral("ThresholdDistance"));
    formOf(thr)->addRow(QStringLiteral("Threshold distance:"), FThresholdDistance);
    auto *osc = button(QStringLiteral("Oscilloscope..."), QStringLiteral("OscilloscopeOpen"));
    connect(osc, &QPushButton::clicked, this, [this] { OpenOscilloscope(); });
    formOf(thr)->addRow(hbox({osc}));
    endPage(page);
    return page;
}

QWidget *THARTQorZR560PrgWForm::BuildLinearizationPage()
{
    QWidget *page = newPage();
    auto *v = static_cast<QVBoxLayout *>(page->layout());
    FLinearization = new QCheckBox(QStringLiteral("Linearization on"));
    FLinearization->setObjectName(QStringLiteral("Linearization"));
    // RefreshParamFields sets the box under the fill guard, so only the user's toggles change the
    // parameter.
    connect(FLinearization, &QCheckBox::toggled, this, [this](bool on) {
        if (!Filling())
            SetLinearization(on);
    });
    FTableInfo = new QLabel;
    FTableInfo->setObjectName(QStringLiteral("TableInfo"));
    v->addWidget(hbox({FLinearization, FTableInfo}));
    // The table list frame goes in here.
    FVMTFrameHost = new QFrame;
    FVMTFrameHost->setObjectName(QStringLiteral("VMTListFrameHost"));
    FVMTFrameHost->setFrameShape(QFrame::StyledPanel);
    FVMTFrameHost->setMinimumHeight(260);
    auto *frameLayout = new QVBoxLayout(FVMTFrameHost);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    FVMTFrame = new TVMTList_Frame_ZR560(FVMTFrameHost);
    FVMTFrame->setObjectName(QStringLiteral("VMTListFrame"));
    frameLayout->addWidget(FVMTFrame);
    // The frame's device actions go through this window: its write-protection gate and its
    // checks of the output mode and the table come first.
    FVMTFrame->OnVMTSendButton = [this](TVMTList_Frame *) { VMTSend(false); };
    FVMTFrame->OnVMTGetButton = [this](TVMTList_Frame *) { VMTRead(false); };
    FVMTFrame->OnVMTDelAllButton = [this](TVMTList_Frame *) { VMTDeleteAll(); };
    FVMTFrame->OnSendOnlyChecked = [this](TVMTList_Frame_ZR560 *) { VMTSend(true); };
    FVMTFrame->OnGetOnlyChecked = [this](TVMTList_Frame_ZR560 *) { VMTRead(true); };
    // Only the frame's linearization parameter is handled; any other number is ignored. The
    // refresh then brings the hidden check box and the frame's selector into agreement.
    FVMTFrame->OnChangeParamValue = [this](TVMTList_Frame_ZR560 *, int number, int, int value) {
        if (number == TVMTList_Frame_ZR560::kLinearizationParameter && !Filling()) {
            SetLinearization(value != 0);
            RefreshParamFields();
        }
    };
    v->addWidget(FVMTFrameHost, 1);
    auto *send = button(QStringLiteral("Send table"), QStringLiteral("VMTSend"));
    connect(send, &QPushButton::clicked, this, [this] { VMTSend(false); });
    auto *sendSel = button(QStringLiteral("Send checked only"), QStringLiteral("VMTSendChecked"));
    connect(sendSel, &QPushButton::clicked, this, [this] { VMTSend(true); });
    auto *read = button(QStringLiteral("Read table"), QStringLiteral("VMTRead"));
    connect(read, &QPushButton::clicked, this, [this] { VMTRead(false); });
    auto *readSel = button(QStringLiteral("Read checked only"), QStringLiteral("VMTReadChecked"));
    connect(readSel, &QPushButton::clicked, this, [this] { VMTRead(true); });
    auto *del = button(QStringLiteral("Delete all"), QStringLiteral("VMTDeleteAll"),
                       QStringLiteral("Deletes the whole table in the device"));
    connect(del, &QPushButton::clicked, this, [this] { VMTDeleteAll(); });
    // The frame shows the same actions (its selector, Send, Get, Delete all and the checked
    // mode) and calls the same methods: this row and the check box stay hidden.
    QWidget *row = hbox({send, sendSel, read, readSel, del});
    // The row is built so that its buttons exist, but the frame offers the same actions, so the
    // row is never shown.
    row->hide();
    v->addWidget(row);
    FLinearization->hide();
    return page;
}

// Adds the row only when the page's layout is a form layout; otherwise nothing is added.
void THARTQorZR560PrgWForm::AddRow(QWidget *page, const QString &caption, QWidget *editor, QLabel *unit)
{
    auto *f = qobject_cast<QFormLayout *>(page->layout());
    if (f)
        f->addRow(caption, hbox({editor, unit}));
}

// --- bindings -------------------------------------------------------------------------------------

void THARTQorZR560PrgWForm::Bind(const TBinding &b) { FBindings.append(b); }

// The first binding with this number. The returned pointer points into FBindings and stays valid
// only while no binding is appended; all bindings are made while the pages are built in the
// constructor.
const THARTQorZR560PrgWForm::TBinding *THARTQorZR560PrgWForm::BindingOf(int number) const
{
    for (const TBinding &b : FBindings)
        if (b.number == number)
            return &b;
    return nullptr;
}

QWidget *THARTQorZR560PrgWForm::ParamEditor(int number) const
{
    const TBinding *b = BindingOf(number);
    return b ? b->editor : nullptr;
}

// The millimetre range is kept on the editor so RefreshBinding can rescale it whenever the length
// unit changes. With keyboard tracking off, valueChanged fires when editing ends, not at every
// keystroke.
QDoubleSpinBox *THARTQorZR560PrgWForm::FloatEditor(int number, int unitKind, double min, double max)
{
    auto *e = new QDoubleSpinBox;
    e->setObjectName(QStringLiteral("P%1").arg(number));
    e->setDecimals(3);
    e->setRange(min, max);
    e->setKeyboardTracking(false);
    e->setMinimumWidth(140);
    e->setProperty("mmMin", min);
    e->setProperty("mmMax", max);
    TBinding b;
    b.number = number;
    b.editor = e;
    b.kind = TBinding::b_Float;
    b.unitKind = decltype(b.unitKind)(unitKind);
    if (unitKind == TBinding::u_Length || unitKind == TBinding::u_Output) {
        b.unit = new QLabel;
        b.unit->setObjectName(QStringLiteral("P%1Unit").arg(number));
    }
    Bind(b);
    // valueChanged also fires for setValue from RefreshBinding; the Filling() test drops those, so
    // only the user's edits reach UserSetParam.
    connect(e, &QDoubleSpinBox::valueChanged, this, [this, number](double v) {
        if (!Filling())
            UserSetParam(number, float(v));
    });
    return e;
}

QComboBox *THARTQorZR560PrgWForm::ComboEditor(int number, const QStringList &items)
{
    auto *e = new QComboBox;
    e->setObjectName(QStringLiteral("P%1").arg(number));
    e->addItems(items);
    e->setMinimumWidth(180);
    TBinding b;
    b.number = number;
    b.editor = e;
    b.kind = TBinding::b_Combo;
    Bind(b);
    // activated is emitted only for the user's choice, not for setCurrentIndex. The output mode
    // also gets the table check in OutputModeChosen.
    connect(e, &QComboBox::activated, this, [this, number](int index) {
        if (Filling() || index < 0)
            return;
        UserSetParam(number, float(index));
        if (number == pOutputMode)
            OutputModeChosen(index);
    });
    return e;
}

QLineEdit *THARTQorZR560PrgWForm::TextEditor(int number)
{
    auto *e = new QLineEdit;
    e->setObjectName(QStringLiteral("P%1").arg(number));
    // The parameter's own maximum text length applies when it has one.
    if (const TParameterItem *item = Params() ? Params()->GetItemByPID(number) : nullptr)
        if (item->ValueInStrMaxLength() > 0)
            e->setMaxLength(item->ValueInStrMaxLength());
    // The optional unit's name is limited to 4 characters, whatever its item allows.
    if (number == pOptionalUnit)
        e->setMaxLength(4);
    TBinding b;
    b.number = number;
    b.editor = e;
    b.kind = TBinding::b_Text;
    Bind(b);
    // textEdited, unlike textChanged, is not emitted by setText in RefreshBinding.
    connect(e, &QLineEdit::textEdited, this, [this, number](const QString &t) {
        if (!Filling())
            UserSetParamText(number, t);
    });
    return e;
}

QSpinBox *THARTQorZR560PrgWForm::IntEditor(int number, int min, int max)
{
    auto *e = new QSpinBox;
    e->setObjectName(QStringLiteral("P%1").arg(number));
    e->setRange(min, max);
    e->setKeyboardTracking(false);
    TBinding b;
    b.number = number;
    b.editor = e;
    b.kind = TBinding::b_Int;
    Bind(b);
    connect(e, &QSpinBox::valueChanged, this, [this, number](int v) {
        if (!Filling())
            UserSetParam(number, float(v));
    });
    return e;
}

void THARTQorZR560PrgWForm::UserSetParam(int number, float value)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // The unit and factor are taken before the change, so LengthFieldsIntoUnit can convert the
    // unchanged lengths from them.
    const uint8_t lengthBefore = LengthUnitCode();
    const double factorBefore = PFloat(pOptionalFactor, 1);
    p->SetPValue(number, value);
    // A value typed back to what the device holds is no change any more.
    const TParameterItem *item = p->GetItemByPID(number);
    // Without an item, the parameter counts as changed.
    p->SetPCheckedState(number, !item || item->Value() != item->LastOkValue());
    if (const TBinding *b = BindingOf(number))
        UpdateUnsentMark(*b);
    if (number == pSystem) {
        // Another system: its first units, and both unit selections go with it.
        p->SetPValue(pLengthUnit, 0);
        p->SetPCheckedState(pLengthUnit, true);
        p->SetPValue(pVolumeUnit, 0);
        p->SetPCheckedState(pVolumeUnit, true);
        // The unit combos are refilled for the new system under the fill guard, so the refill
        // raises no user change.
        TFillGuard guard(this);
        FillUnitCombos();
    }
    // Any change that alters the meaning of a length number converts the untouched lengths and
    // redraws every field in the new unit.
    if (number == pSystem || number == pLengthUnit || number == pOptionalFactor) {
        LengthFieldsIntoUnit(lengthBefore, factorBefore);
        RefreshParamFields();
    }
    // The 20 mA limit depends on the tank height, the output mode and the table.
    Update20mALimit();
    // A change between the tank height and the detection delay redraws the sketch.
    if (number >= pTankHeight && number <= pDetectionDelay)
        FTankSketch->SetValues(PFloat(pTankHeight), PFloat(pDeadZone), PFloat(pProbeLength), PFloat(pDetectionDelay),
                               LengthUnitText());
    EnableSendButton();
}

void THARTQorZR560PrgWForm::UserSetParamText(int number, const QString &text)
{
    TParameterItems *p = Params();
    // An empty text is ignored, so clearing a field never changes the parameter.
    if (!p || text.isEmpty())
        return;
    p->SetPStrValue(number, text);
    const TParameterItem *item = p->GetItemByPID(number);
    p->SetPCheckedState(number, !item || item->ValueInStr() != item->LastOkValueInStr());
    if (const TBinding *b = BindingOf(number))
        UpdateUnsentMark(*b);
    EnableSendButton();
}

// Fills the unit combos from the system and then selects the stored unit indexes.
void THARTQorZR560PrgWForm::FillUnitCombos()
{
    const THART_QorZR560 *zr = ZR560();
    if (!zr || !FLengthUnit)
        return;
    const int system = PInt(pSystem);
    FLengthUnit->clear();
    // At most three length units; the lookup stops at the first index without a code, and the
    // optional-unit system (2) gets only the first.
    for (int i = 0; i < 3; ++i) {
        uint8_t code = 0;
        if (!THART_QorZR560::LengthUnitCodeFromParams(system, i, code) || (system == 2 && i > 0))
            break;
        FLengthUnit->addItem(zr->GetDim(code));
    }
    FVolumeUnit->clear();
    // Up to ten volume units, stopping at the first index the system has no code for.
    for (int i = 0; i < 10; ++i) {
        uint8_t code = 0;
        if (!THART_QorZR560::VolumeUnitCodeFromParams(system, i, code))
            break;
        FVolumeUnit->addItem(zr->GetDim(code));
    }
    FLengthUnit->setCurrentIndex(PInt(pLengthUnit));
    FVolumeUnit->setCurrentIndex(PInt(pVolumeUnit));
}

// The largest 20 mA value the settings and the table allow now; 0 without a parameter list.
float THARTQorZR560PrgWForm::Max20mAValue() const
{
    return Params() ? ZR560Max20mAValue(*Params(), VMT()) : 0.0f;
}

void THARTQorZR560PrgWForm::RefreshBinding(const TBinding &b)
{
    TParameterItems *p = Params();
    const TParameterItem *item = p ? p->GetItemByPID(b.number) : nullptr;
    if (!item)
        return;
    const THART_QorZR560 *zr = ZR560();
    float factor = 1;
    p->GetPValue(pOptionalFactor, factor);
    switch (b.kind) {
    case TBinding::b_Float: {
        auto *e = static_cast<QDoubleSpinBox *>(b.editor);
        // Decimals come from the item, clamped to 0..4; the threshold keeps the 0 decimals set
        // when it was built.
        if (b.number != pThreshold)
            e->setDecimals(std::clamp(int(item->ValueDecimalNum()), 0, 4));
        // The millimetre range is divided by the millimetres per unit. For example, an mmMax of
        // 6000 at 1000 mm per unit gives 6. The item's own limits, when it checks them, replace
        // that range.
        if (b.unitKind == TBinding::u_Length && zr) {
            const double per = mmPerUnit(LengthUnitCode(), factor);
            e->setRange(e->property("mmMin").toDouble() / per, e->property("mmMax").toDouble() / per);
        }
        if (item->MinValueCheck())
            e->setMinimum(item->MinValue());
        if (item->MaxValueCheck())
            e->setMaximum(item->MaxValue());
        // The value is set after the range, so the old range cannot clip the new value.
        e->setValue(item->Value());
        break;
    }
    case TBinding::b_Combo: {
        auto *e = static_cast<QComboBox *>(b.editor);
        qint64 v = 0;
        item->GetIntegerValue(v);
        // A value with no item in the combo shows no selection (-1) rather than a wrong one.
        e->setCurrentIndex(v >= 0 && v < e->count() ? int(v) : -1);
        break;
    }
    case TBinding::b_Int: {
        auto *e = static_cast<QSpinBox *>(b.editor);
        qint64 v = 0;
        item->GetIntegerValue(v);
        // Integer values are clamped into the spin box range before they are shown.
        e->setValue(int(std::clamp<qint64>(v, e->minimum(), e->maximum())));
        break;
    }
    case TBinding::b_Text: static_cast<QLineEdit *>(b.editor)->setText(item->ValueInStr()); break;
    case TBinding::b_Check: break;
    }
    // Output-bound labels follow the output mode; length-bound labels follow the length unit.
    if (b.unit)
        b.unit->setText(b.unitKind == TBinding::u_Output ? OutputUnitText() : LengthUnitText());
    UpdateUnsentMark(b);
}

// A change the device has not taken (not sent yet, or refused) stays marked, with what the
// device holds beside it; it is never shown as written.
void THARTQorZR560PrgWForm::UpdateUnsentMark(const TBinding &b)
{
    const TParameterItem *item = Params() ? Params()->GetItemByPID(b.number) : nullptr;
    if (!item || !b.editor)
        return;
    const bool unsent = item->Checked();
    // Nothing to do when the field already shows no mark and none is needed. A changed field is
    // always redrawn, so the device value in its tooltip stays current.
    if (b.editor->property("unsent").toBool() == unsent && !unsent)
        return;
    QString device;
    switch (b.kind) {
    case TBinding::b_Text: device = item->LastOkValueInStr(); break;
    case TBinding::b_Combo: {
        const auto *e = static_cast<const QComboBox *>(b.editor);
        const int i = int(item->LastOkValue());
        // For a combo, the device's value is shown as its item text, or as the number when no item
        // has that index.
        device = i >= 0 && i < e->count() ? e->itemText(i) : QString::number(i);
        break;
    }
    default:
        device = QString::number(double(item->LastOkValue()), 'g', 7);
        if (!item->ValueUnitDim().isEmpty())
            device += QLatin1Char(' ') + item->ValueUnitDim();
        break;
    }
    b.editor->setProperty("unsent", unsent);
    b.editor->setProperty("deviceValue", unsent ? device : QString());
    b.editor->setStyleSheet(unsent ? QStringLiteral("background-color: #fff1b8;") : QString());
    b.editor->setToolTip(unsent ? QStringLiteral("Not written to the device yet. The device holds: %1").arg(device)
                                : QString());
}

void THARTQorZR560PrgWForm::RefreshParamFields()
{
    if (!Params())
        return;
    // Under the fill guard, the programmatic setValue, setCurrentIndex and setChecked calls below
    // do not come back as user edits. The unit combos are filled before the bindings, so combo
    // indexes land on real items.
    TFillGuard guard(this);
    FillUnitCombos();
    for (const TBinding &b : FBindings)
        RefreshBinding(b);
    FLinearization->setChecked(PInt(pVMTOnOff) != 0);
    if (FVMTFrame)
        FVMTFrame->SetLinearizalas_ItemIndex(PInt(pVMTOnOff) != 0 ? 1 : 0);
    if (const TVMTHolder *t = VMT())
        FTableInfo->setText(Fmt("Points in the table: %d", t->TableSize()));
    FProbeUnit->setText(LengthUnitText());
    FThresholdDistance->setText(QString::number(double(PFloat(pThresholdDistance)), 'f', 3) + QLatin1Char(' ')
                                + LengthUnitText());
    FOperatingMode->setEnabled(FSpecialistOk);
    FTankSketch->SetValues(PFloat(pTankHeight), PFloat(pDeadZone), PFloat(pProbeLength), PFloat(pDetectionDelay),
                           LengthUnitText());
    UpdateWriteProtectState();
    UpdateIdentificationLabels();
    Update20mALimit();
    EnableSendButton();
}

void THARTQorZR560PrgWForm::Update20mALimit()
{
    if (!F20mALimit || !Params())
        return;
    // Only shows a warning: the typed 20 mA value is kept even when it is above the maximum.
    const float max = Max20mAValue();
    const bool out = PFloat(p20mA) > max;
    F20mALimit->setText(out ? Fmt("Out of range! The largest value now: %s %s", QString::number(double(max), 'g', 7),
                                  OutputUnitText())
                            : QString());
    F20mALimit->setVisible(out);
}

void THARTQorZR560PrgWForm::UpdateWriteProtectState()
{
    const THART_Generic *dev = Device();
    // Without a device, the state shown is "Not Active", and Set is the enabled button.
    const bool on = dev && dev->DeviceIsWriteProtected();
    FWpStatus->setText(on ? QStringLiteral("Active") : QStringLiteral("Not Active"));
    FWpStatus->setStyleSheet(on ? QStringLiteral("color: #b00000; font-weight: bold;") : QString());
    FWpSet->setEnabled(!on);
    FWpClear->setEnabled(on);
}

namespace {
// A fixed-length text as the device sends it: zero characters at its end are padding.
QString padded(QString text)
{
    // Trailing NUL padding is removed first; then surrounding whitespace is trimmed.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text.trimmed();
}
} // namespace

void THARTQorZR560PrgWForm::UpdateIdentificationLabels()
{
    TParameterItems *p = Params();
    if (!p)
        return;
    qint64 serial = 0;
    p->GetPIntegerValue(pSerial, serial);
    const int probe = PInt(pProbeType, -1);
    const QStringList probes = ProbeTypeNames();
    FIdentLabels[0]->setText(padded(p->GetPValueATString(pVersion)));
    // The serial number is the device ID in decimal: the ID beside it as the list shows it.
    const uint32_t devId = Device() ? Device()->DeviceIdentData().DevID() : 0;
    // The ID is shown in hexadecimal only when the serial number is positive and equals the device
    // ID. For example, serial 1193046 is ID 0x123456.
    FIdentLabels[1]->setText(serial > 0 && uint32_t(serial) == devId
                                 ? Fmt("%d (Device ID %0.6x)", serial, devId)
                                 : QString::number(serial));
    FIdentLabels[2]->setText(padded(p->GetPValueATString(pNomenclature)));
    FIdentLabels[3]->setText(padded(p->GetPValueATString(pChecksum)));
    // A probe type outside ProbeTypeNames is shown as its number.
    FIdentLabels[4]->setText(probe >= 0 && probe < probes.size() ? probes.at(probe) : QString::number(probe));
    // Before the settings are read there is nothing to show but the identity: no zeros
    // that look like values.
    if (!FSettingsRead) {
        // The texts set above are overwritten with dashes.
        for (QLabel *l : FIdentLabels)
            l->setText(QStringLiteral("-"));
        if (FDeviceInfo && Device())
            FDeviceInfo->setText(Fmt("Device: %s\n\nThe settings are not read yet: \"Read All\" reads them.",
                                     Device()->DeviceIdentData().IdentLabel()));
        return;
    }
    if (FDeviceInfo && Device()) {
        const TDeviceIdentData &id = Device()->DeviceIdentData();
        FDeviceInfo->setText(Fmt("Device: %s\nVersion: %s\nSerial number: %d\nProbe type: %s\nLength unit: %s\n"
                                 "Volume unit: %s\nTank height: %s %s\nProbe length: %s %s",
                                 id.IdentLabel(), padded(p->GetPValueATString(pVersion)), serial, FIdentLabels[4]->text(),
                                 LengthUnitText(), ZR560()->GetDim(ZR560()->UnitsCode_Terfogat()),
                                 QString::number(double(PFloat(pTankHeight)), 'f', 3), LengthUnitText(),
                                 QString::number(double(PFloat(pProbeLength)), 'f', 3), LengthUnitText()));
    }
}

void THARTQorZR560PrgWForm::ReleaseDevice()
{
    // The timers stop first, so no tick or poll runs after the device is gone. A search still
    // running is given up.
    FProbeTimer->stop();
    FProbePollTimer->stop();
    FProbeSearchRunning = false;
    if (FVMTLinked)
        FVMTLinked->UnRegisterLink(FVMTLink.get());
    FVMTLinked = nullptr;
    // The frame loses its device slot together with this window.
    if (FVMTFrame)
        FVMTFrame->SetDeviceSlot(nullptr);
    // The echo curve and service windows work on the device: they go with it.
    for (QWidget *w : std::initializer_list<QWidget *>{FOscilloscope.data(), FServiceWindow.data()})
        if (w) {
            w->hide();
            // deleteLater rather than delete, since these windows may be inside one of their own
            // event handlers. Their QPointers become null once they are deleted.
            w->deleteLater();
        }
    THARTGenericProfilePrgWForm::ReleaseDevice();
}

void THARTQorZR560PrgWForm::ShowDeviceProgWindow(int devIndex)
{
    // The base shows the device first; the frame then gets that device's slot.
    THARTGenericPrgWForm::ShowDeviceProgWindow(devIndex);
    if (FVMTFrame && Network())
        FVMTFrame->SetDeviceSlot(Network()->GetDevice_(devIndex));
    // A new link is made only when the table object changes, so showing the same device again does
    // not register twice.
    if (TVMTHolder *t = VMT(); t && t != FVMTLinked) {
        if (FVMTLinked)
            FVMTLinked->UnRegisterLink(FVMTLink.get());
        FVMTLink = std::make_unique<TVMTHolderEventsLink>();
        // Answers change the table while a batch runs; a change while idle is the user's.
        // The label follows every change of the table, the user's and the device's.
        auto count = [this](TVMTHolder *t) {
            // Runs on every change to the table, whether it comes from the user or from the
            // device. It updates the point count and the 20 mA limit, which depends on the table.
            if (FTableInfo)
                FTableInfo->setText(Fmt("Points in the table: %d", t->TableSize()));
            Update20mALimit();
        };
        FVMTLink->OnItemAdd = [count](TVMTHolder *t, int, TVMTItem *) { count(t); };
        FVMTLink->OnItemChanged = [count](TVMTHolder *t, int, TVMTItem *) { count(t); };
        FVMTLink->OnItemDel = [count](TVMTHolder *t, int) { count(t); };
        FVMTLink->OnEndUpdate = count;
        FVMTLink->OnChanged = [this, count](TVMTHolder *t) {
            count(t);
            // A change while no batch runs is the user's. It marks the table as changed, which
            // IsChangeWhicheverDevSettings and the upload see.
            if (!BatchRunning() && Params()) {
                Params()->SetPCheckedState(pVMTChanged, true);
                EnableSendButton();
            }
        };
        t->RegisterLink(FVMTLink.get());
        FVMTLinked = t;
    }
    NoteDeviceTable();
}

void THARTQorZR560PrgWForm::UpdateFieldsOfAnswer(uint8_t cmd)
{
    THARTGenericPrgWForm::UpdateFieldsOfAnswer(cmd);
    // The maker's answers and the universal ones that fill the parameter list.
    if (cmd >= 132 || cmd == 0 || cmd == 6 || cmd == 11 || cmd == 15 || cmd == 34 || cmd == 35 || cmd == 54)
        RefreshParamFields();
}

void THARTQorZR560PrgWForm::UpdateDeviceAllFields()
{
    THARTGenericPrgWForm::UpdateDeviceAllFields();
    RefreshParamFields();
}

bool THARTQorZR560PrgWForm::IsChangeWhicheverDevSettings() const
{
    if (THARTGenericPrgWForm::IsChangeWhicheverDevSettings())
        return true;
    const TParameterItems *p = Params();
    if (!p)
        return false;
    for (int i = 0; i < p->Count(); ++i) {
        const TParameterItem *item = p->Items(i);
        // Only used parameters count, except the table's change flag, which always counts.
        if (item && item->Checked() && (item->Used() || item->ParameterNumberID() == pVMTChanged))
            return true;
    }
    return false;
}

// --- reading all ----------------------------------------------------------------------------------

void THARTQorZR560PrgWForm::PrepareReadAllBatch()
{
    if (THART_QorZR560 *zr = ZR560())
        zr->PrepareAllSettingRDBatch();
}

void THARTQorZR560PrgWForm::ReadAllFinished(bool error)
{
    // Only a read without error clears the change marks and counts as having the settings.
    if (Params() && !error) {
        // What was read is what the device has: nothing stays marked as changed.
        Params()->AllValuesChangedOKAndClearCheckedState();
        NoteDeviceTable();
        FSettingsRead = true;
    }
    RefreshParamFields();
    // The callback is taken out before it is called, so it runs once, and a new one set inside it
    // is kept.
    if (auto after = std::exchange(FAfterReadAll, nullptr))
        after(!error);
}

QString THARTQorZR560PrgWForm::BatchText(TSystemStatus status) const
{
    switch (status) {
    case sys_stat_GETVMT: return QStringLiteral("Reading the level<=>volume table...");
    case sys_stat_SendVMT: return QStringLiteral("Sending the level<=>volume table...");
    case sys_stat_ReadingDeviceData: return QStringLiteral("Reading the echo curve...");
    default: return THARTGenericPrgWForm::BatchText(status);
    }
}

// --- write protection -----------------------------------------------------------------------------

bool THARTQorZR560PrgWForm::WriteGate()
{
    const THART_Generic *dev = Device();
    // Without a device, or while the device is not protected, the action goes ahead.
    if (!dev || !dev->DeviceIsWriteProtected())
        return true;
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     QStringLiteral("The device is read only!\r\nRemove the write protection and try again!\r\nUnlock "
                                    "the unit now?"),
                     TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                         if (answer == TMessageDlg::Yes)
                             AskPasswordAndSend(QStringLiteral("Device password..."), false);
                     });
    // The gated action is not carried out this time; the user repeats it once unlocked.
    return false;
}

void THARTQorZR560PrgWForm::AskPasswordAndSend(const QString &caption, bool newPassword)
{
    // Kept so the same dialog can be asked again after a refused password (op_Password in
    // BatchEndEvent).
    FPasswordCaption = caption;
    FPasswordNew = newPassword;
    TPasswordDialog::Ask(this, caption, newPassword ? TPasswordDialog::pk_NewPassword : TPasswordDialog::pk_Password,
                         [this](const QString &password) {
                             THART_QorZR560 *zr = ZR560();
                             // An empty password or a busy link drops the attempt silently.
                             if (password.isEmpty() || !zr || !ReadyForCommand())
                                 return;
                             zr->SetPassword(password);
                             zr->PrepareSetResetPasswordBatch();
                             StartOperation(op_Password, sys_stat_SendSettings);
                         });
}

void THARTQorZR560PrgWForm::SetWriteProtectClicked()
{
    if (ReadyForCommand())
        AskPasswordAndSend(QStringLiteral("Device write protection..."), true);
}

void THARTQorZR560PrgWForm::ClearWriteProtectClicked()
{
    if (ReadyForCommand())
        AskPasswordAndSend(QStringLiteral("Device password..."), false);
}

// --- operations -----------------------------------------------------------------------------------

bool THARTQorZR560PrgWForm::StartOperation(TOperation op, TSystemStatus status)
{
    // The operation is set before the batch starts, because BatchStartEvent reads it to tell an
    // upload from the window's own batches. It is reset if the start fails.
    FOperation = op;
    if (!StartBatch(status)) {
        FOperation = op_None;
        return false;
    }
    return true;
}

bool THARTQorZR560PrgWForm::SendOperation(TOperation op, bool built)
{
    FOperation = op;
    // The same pattern as StartOperation, for a single prepared command.
    if (!SendBuiltCommand(built)) {
        FOperation = op_None;
        return false;
    }
    return true;
}

bool THARTQorZR560PrgWForm::RunBatch(TSystemStatus status, std::function<void(bool ok)> done)
{
    if (!ReadyForCommand())
        return false;
    // The callback is stored before the start and dropped if the start fails. BatchEndEvent or
    // BatchEndCancelEvent calls it once.
    FBatchDone = std::move(done);
    if (!StartOperation(op_Other, status)) {
        FBatchDone = nullptr;
        return false;
    }
    return true;
}

void THARTQorZR560PrgWForm::BatchStartEvent(int devIndex, int total, TSystemStatus status)
{
    // The upload's batch is the one the window starts without an operation of its own.
    if (devIndex == DeviceIndex())
        FUploadActive = status == sys_stat_SendSettings && FOperation == op_None;
    THARTGenericProfilePrgWForm::BatchStartEvent(devIndex, total, status);
}

void THARTQorZR560PrgWForm::BatchEndEvent(bool error, int refused)
{
    // Cleared first, so anything started from the handlers below sets its own operation.
    const TOperation op = std::exchange(FOperation, op_None);
    if (FUploadActive)
        FUploadRefused = refused;
    THARTGenericPrgWForm::BatchEndEvent(error, refused);
    THART_QorZR560 *zr = ZR560();
    switch (op) {
    case op_Password:
        if (std::exchange(FPasswordAskAgain, false))
            QTimer::singleShot(0, this, [this] {
                if (ReadyForCommand())
                    AskPasswordAndSend(FPasswordCaption, FPasswordNew);
            });
        break;
    case op_Reset:
        FResetParameters = false;
        if (!error && FReadAfterReset->isChecked())
            QTimer::singleShot(0, this, [this] { ReadAllSettings(); });
        break;
    case op_ProbeResult:
        if (FProbeSearchRunning) {
            // Busy: the device still searches; asked again after the poll interval.
            const bool busy = zr && IsBusy(zr->LastResponseCodes()) && zr->CmdReceived() == 174;
            FSuppressBusyError = busy;
            if (busy || !error)
                FProbePollTimer->start(FProbePollMs);
            else
                ProbeSearchEnd(false, true);
        }
        break;
    case op_ProbeStart:
        // The start itself failed: the search ends without the "not found" message.
        if (error)
            ProbeSearchEnd(false, true);
        break;
    case op_EchoCurve:
        if (FOscilloscope) {
            // The curve read has ended, with or without error: the window becomes usable and draws
            // whatever the holder now has.
            FOscilloscope->SetBusy(false);
            FOscilloscope->Redraw();
        }
        break;
    case op_Threshold:
        if (FOscilloscope) {
            FOscilloscope->SetBusy(false);
            if (!error && FOscilloscope->AutoRefreshAfterThresholdSave())
                QTimer::singleShot(0, this, [this] {
                    if (FOscilloscope)
                        ReadEchoCurve(FOscilloscope->AskedGain());
                });
        }
        break;
    default: break;
    }
    // The callback gets success, after the operation's own handling and before the fields are
    // refreshed.
    if (auto done = std::exchange(FBatchDone, nullptr))
        done(!error);
    RefreshParamFields();
    if (!error)
        NoteDeviceTable();
}

void THARTQorZR560PrgWForm::BatchEndCancelEvent(int devIndex, int total, int position)
{
    const TOperation op = std::exchange(FOperation, op_None);
    // Marks the upload as cancelled so UploadFinished can report it that way.
    if (FUploadActive)
        FUploadCancelled = true;
    THARTGenericPrgWForm::BatchEndCancelEvent(devIndex, total, position);
    if (op == op_Reset)
        FResetParameters = false;
    // The oscilloscope is released for any cancelled batch, not only its own.
    if (FOscilloscope)
        FOscilloscope->SetBusy(false);
    if (auto done = std::exchange(FBatchDone, nullptr))
        done(false);
    RefreshParamFields();
}

void THARTQorZR560PrgWForm::BatchErrorEvent(const QString &text, int devIndex, TRetryErrorMode &mode)
{
    // The search's "not yet" is no error for the user.
    if (std::exchange(FSuppressBusyError, false) || (FProbeSearchRunning && Device() && IsBusy(Device()->LastResponseCodes())
                                                     && Device()->CmdReceived() == 174)) {
        mode = rt_errMode_immediately_end_process;
        return;
    }
    // A refused password: sending the same one again cannot help. Retry ends this batch and
    // asks for the password anew.
    if (FOperation == op_Password && Network() && mode != rt_errMode_immediately_end_process) {
        // The answer to the error is deferred under a ticket and given from the dialog's callback.
        // A ticket of 0 returns without the dialog.
        const uint64_t ticket = Network()->DeferOneDeviceCMDErrorAnswer();
        if (ticket == 0)
            return;
        const THART_Generic *dev = Network()->GetDevice(devIndex);
        // An answer without a communication error but with a nonzero command response is the
        // device refusing, which here means a wrong password.
        const bool refused = dev && dev->LastResponseCodes().Com_Error == 0 && dev->LastResponseCodes().ResponsesCMD != 0;
        const QString shown =
            refused ? QStringLiteral("The device is password protected!\r\nThe given password is wrong, enter the "
                                     "correct password and try again!")
                    : text;
        TMessageDlg::Ask(this, TMessageDlg::Error,
                         QStringLiteral("Error: ") + shown
                             + QStringLiteral("\r\n\r\nRetry (enter the password again), or Cancel?"),
                         TMessageDlg::Retry | TMessageDlg::Cancel, [this, ticket](int answer) {
                             // The batch always ends with an error; with Retry, BatchEndEvent asks
                             // for the password again.
                             FPasswordAskAgain = answer == TMessageDlg::Retry;
                             if (Network())
                                 Network()->AnswerOneDeviceCMDError(ticket, rt_errMode_EndError);
                         });
        return;
    }
    THARTGenericPrgWForm::BatchErrorEvent(text, devIndex, mode);
}

void THARTQorZR560PrgWForm::AnswerReceived(uint8_t cmd, bool ok)
{
    THART_QorZR560 *zr = ZR560();
    TParameterItems *p = Params();
    if (!zr || !p)
        return;
    // A length error alone still counts as an answer for these.
    const bool good = ok;
    if (FUploadActive && good)
        ++FUploadAnswered;
    switch (cmd) {
    case 15:
        UpdateWriteProtectState();
        break;
    case 135:
        // Index 3 is the threshold pair that ThresholdSaveClicked and the oscilloscope write: both
        // of its values are then what the device holds.
        if (good && zr->LastRDWRIndex() == 3) {
            p->SetPChangedOKAndClearCheckedState(pThreshold);
            p->SetPChangedOKAndClearCheckedState(pThresholdDistance);
        }
        break;
    case 151:
        if (good) {
            p->SetPChangedOKAndClearCheckedState(pInputDistance);
            FMeasuredDistance->setText(QString::number(double(PFloat(pInputDistance)), 'f', 3) + QLatin1Char(' ')
                                       + LengthUnitText());
        }
        break;
    case 159:
        // The service code counts only when the answer is good and the device confirms it;
        // otherwise the operating mode stays locked.
        FSpecialistOk = good && zr->ServicePasswordIsCorrect();
        if (!FSpecialistOk)
            TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("The entered service code not correct!"));
        FOperatingMode->setEnabled(FSpecialistOk);
        break;
    case 171:
        // After a successful reset of the user parameters, the device's short address is taken as
        // 0 and every field is redrawn.
        if (good && FResetCustomer && zr->LastResponseCodes().ResponsesCMD == 0) {
            zr->DeviceIdentData().SetShortAddress(0);
            UpdateDeviceAllFields();
        }
        break;
    case 174:
        if (!good)
            break;
        // Transaction 0 is the start of the search, 1 the result query and 2 the save, matching
        // the ProbeLengthAutoCalc arguments.
        if (zr->LastTransNum() == 0 && FOperation == op_ProbeStart) {
            FProbeSearchRunning = true;
            FProbeElapsedMs = 0;
            if (!FProbeProgress) {
                FProbeProgress = new TProbeSearchProgressForm(this);
                // Connected only once, when the progress dialog is first made; Cancel ends a
                // running search as cancelled.
                connect(FProbeProgress, &QDialog::rejected, this, [this] {
                    if (FProbeSearchRunning)
                        ProbeSearchEnd(false, true);
                });
            }
            FProbeProgress->Start(std::max(1, FProbeTimeoutMs / 1000));
            FProbeProgress->show();
            FProbeTimer->start();
            // The tick is capped at the timeout, so a timeout under a second still ends on the
            // first tick. For example, at 500 ms the first tick counts 500 and ends the search.
            FProbeTimer->setInterval(std::min(1000, FProbeTimeoutMs));
            FProbePollTimer->start(FProbePollMs);
        } else if (zr->LastTransNum() == 1 && FProbeSearchRunning) {
            const float length = zr->GetNewProbeLength();
            // A length of 0 or less means nothing was found; ProbeSearchEnd then shows "not
            // found".
            if (length > 0) {
                TFillGuard guard(this);
                // Under the fill guard, the found length does not become a user edit of any
                // parameter.
                FProbeLength->setValue(length);
            }
            ProbeSearchEnd(length > 0, false);
        } else if (zr->LastTransNum() == 2) {
            // The saved length is the probe length now.
            p->SetPChangedOKAndClearCheckedState(pProbeLength);
            TFillGuard guard(this);
            FProbeLength->setEnabled(false);
            FProbeSave->setEnabled(false);
        }
        break;
    default: break;
    }
}

// --- upload ---------------------------------------------------------------------------------------

void THARTQorZR560PrgWForm::ContinueUpload(std::function<void(bool go)> done)
{
    // The upload counters start again for each upload.
    FUploadTableGoes = false;
    FUploadTableCleared = false;
    FUploadAnswered = 0;
    FUploadRefused = 0;
    FUploadCancelled = false;
    // The write protection first; then the device's upload plan decides, asking the user
    // where it has a question.
    if (!WriteGate()) {
        done(false);
        return;
    }
    THART_QorZR560 *zr = ZR560();
    // Without a device or a parameter list there is no plan to follow, and the upload goes on.
    if (!zr || !Params()) {
        done(true);
        return;
    }
    // Shared, because the plan must outlive this call while the dialogs wait for their answers.
    auto plan = std::make_shared<TZR560UploadPlan>(*zr, FVMT_Torolni_FileLoad);
    FollowUploadPlan(plan, plan->Start(), std::move(done));
}

void THARTQorZR560PrgWForm::FollowUploadPlan(std::shared_ptr<TZR560UploadPlan> plan,
                                              const TZR560UploadPlan::TDecision &decision,
                                              std::function<void(bool go)> done)
{
    // Driven by the plan's decisions: a stop ends the upload (with its text and perhaps the table
    // page), a question comes back here through the dialog's answer, and ready ends the loop.
    switch (decision.Step) {
    case TZR560UploadPlan::up_Stopped:
        if (!decision.Text.isEmpty())
            Refuse(decision.Text);
        if (decision.ShowTablePage)
            ShowLinearizationPage();
        done(false);
        return;
    case TZR560UploadPlan::up_Question: {
        const auto buttons = TMessageDlg::Yes | TMessageDlg::No | TMessageDlg::Cancel;
        TMessageDlg::Ask(this, TMessageDlg::Confirmation, decision.Text, buttons,
                         [this, plan, done = std::move(done)](int answer) mutable {
                             // Cancel, or closing the dialog without a button, counts as
                             // ua_Cancel.
                             const auto a = answer == TMessageDlg::Yes  ? TZR560UploadPlan::ua_Yes
                                            : answer == TMessageDlg::No ? TZR560UploadPlan::ua_No
                                                                        : TZR560UploadPlan::ua_Cancel;
                             FollowUploadPlan(plan, plan->Answer(a), std::move(done));
                         });
        return;
    }
    case TZR560UploadPlan::up_Ready: {
        const TZR560UploadPlan::TDecision built = plan->Build();
        // Building can still stop the upload or ask a question; that decision is followed instead.
        if (built.Step != TZR560UploadPlan::up_Ready) {
            FollowUploadPlan(plan, built, std::move(done));
            return;
        }
        FUploadTableGoes = plan->TableGoes();
        FUploadTableCleared = plan->TableCleared();
        // When the engineering system is among the parameters sent, every length and volume
        // changes, and UploadFinished reads everything again.
        FUploadUnitsWritten = Params()->GetPDwlUplCheckedState(zp_EngineeringSystem);
        done(true);
        return;
    }
    }
}

void THARTQorZR560PrgWForm::UploadFinished(bool error)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    FUploadActive = false;
    // A step the device refused (and the user skipped) counts as not written.
    const bool partial = error || std::exchange(FUploadRefused, 0) > 0;
    if (partial) {
        p->ClearAll_DownloadUploadCheckedState();
        FUploadUnitsWritten = false;
        RefreshParamFields();
        ReportUnfinishedUpload(std::exchange(FUploadCancelled, false));
        return;
    }
    {
        int written = 0;
        // The count is the number of parameters still marked for the upload, which were confirmed
        // at this point.
        for (int i = 0; i < p->Count(); ++i)
            if (p->Items(i)->CheckedForDownloadUpload())
                ++written;
        QString text = Fmt("Sent: the device confirmed %d setting(s)", written);
        if (FUploadTableGoes)
            text += QStringLiteral(" and the level<=>volume table");
        else if (FUploadTableCleared)
            text += QStringLiteral(" and deleted its level<=>volume table");
        SetStatusMessage(text + QLatin1Char('.'));
    }
    if (!error) {
        // Sent and confirmed: no longer marked as changed.
        p->AllValuesChangedOKAndClearCheckedStateWhenDownloadUploadStateChecked();
        if (FUploadTableGoes || FUploadTableCleared) {
            // The table's change flag clears only when the table was sent or deleted; the
            // file-load flag to delete it goes with it.
            p->SetPChangedOKAndClearCheckedState(pVMTChanged);
            FVMT_Torolni_FileLoad = false;
        }
    }
    p->ClearAll_DownloadUploadCheckedState();
    RefreshParamFields();
    // Every length and volume the device holds is now in the new units: read them again.
    if (!error && std::exchange(FUploadUnitsWritten, false))
        QTimer::singleShot(0, this, [this] {
            if (ReadyForCommand())
                ReadAllSettings();
        });
    FUploadUnitsWritten = false;
}

// --- output mode and table ------------------------------------------------------------------------

void THARTQorZR560PrgWForm::ShowLinearizationPage() { ShowPage(PageIndex(QString::fromLatin1(kLinPage))); }

void THARTQorZR560PrgWForm::OutputModeChosen(int mode)
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !Params())
        return;
    // When the check of the chosen mode reports that the table should be filled, the user is
    // offered the table page.
    if (ZR560OutputModeChosen(*zr, mode))
        TMessageDlg::Ask(this, TMessageDlg::Confirmation, ZR560UploadTexts::FillTableNow(),
                         TMessageDlg::Yes | TMessageDlg::No, [this](int answer) {
                             if (answer == TMessageDlg::Yes)
                                 ShowLinearizationPage();
                         });
    RefreshParamFields();
}

void THARTQorZR560PrgWForm::SetLinearization(bool on)
{
    TParameterItems *p = Params();
    if (!p)
        return;
    // The on/off value changes, but the mark set is the table's change flag, which the upload
    // follows.
    p->SetPValue(pVMTOnOff, on ? 1 : 0);
    p->SetPCheckedState(pVMTChanged, true);
    EnableSendButton();
}

void THARTQorZR560PrgWForm::VMTSend(bool onlySelected)
{
    THART_QorZR560 *zr = ZR560();
    // Writing goes through the protection gate; VMTRead, which only reads, does not.
    if (!zr || !ReadyForCommand() || !WriteGate())
        return;
    if (onlySelected)
        zr->PrepareVMTWriteOnlySelectedBatch();
    else
        zr->PrepareVMTWriteBatch();
    StartOperation(op_Table, sys_stat_SendVMT);
}

void THARTQorZR560PrgWForm::VMTRead(bool onlySelected)
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !ReadyForCommand())
        return;
    if (onlySelected)
        zr->PrepareVMTReadOnlySelectedBatch();
    else
        zr->PrepareVMTReadBatch();
    StartOperation(op_Table, sys_stat_GETVMT);
}

void THARTQorZR560PrgWForm::VMTDeleteAll()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr)
        return;
    // The table cannot be deleted while a volume mode uses it; the user is told so and nothing is
    // sent.
    if (ZR560VolumeOutputMode(PInt(pOutputMode))) {
        Refuse(ZR560UploadTexts::TableInUse());
        return;
    }
    if (!ReadyForCommand() || !WriteGate())
        return;
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     ZR560UploadTexts::DeleteWholeTable(),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [this](int answer) {
                         THART_QorZR560 *z = ZR560();
                         if (answer != TMessageDlg::Yes || !z || !ReadyForCommand())
                             return;
                         // The batch list is emptied first, so only the clear command is sent.
                         z->ClearBatchList();
                         z->AddBatchTo_VMTClearBatch();
                         StartOperation(op_Table, sys_stat_SendVMT);
                     });
}

// --- special functions ----------------------------------------------------------------------------

void THARTQorZR560PrgWForm::ReadIdentificationClicked()
{
    THART_QorZR560 *zr = ZR560();
    TParameterItems *p = Params();
    if (!zr || !p || !ReadyForCommand())
        return;
    // The marks select the identification parameters and the probe type for the read batch. They
    // are cleared again right after the batch is prepared, so they do not stay behind for an
    // upload.
    p->ClearAll_DownloadUploadCheckedState();
    for (int n = pSerial; n <= pVersion; ++n)
        p->SetPDwlUplCheckedState(n, true);
    p->SetPDwlUplCheckedState(pProbeType, true);
    zr->PrepareParamReadBatch();
    p->ClearAll_DownloadUploadCheckedState();
    StartOperation(op_Other, sys_stat_ReadSettings);
}

void THARTQorZR560PrgWForm::SetProbeSearchTiming(int pollMs, int timeoutMs)
{
    // Both values are at least 1 ms.
    FProbePollMs = std::max(1, pollMs);
    FProbeTimeoutMs = std::max(1, timeoutMs);
}

void THARTQorZR560PrgWForm::ProbeSearchClicked()
{
    if (!ReadyForCommand() || !WriteGate())
        return;
    TMessageDlg::Ask(this, TMessageDlg::Confirmation,
                     QStringLiteral("The tank must be empty and the tank height must be configured to a value greater "
                                    "than estimated probe length for this to be done correctly!\r\nStart searching?"),
                     TMessageDlg::Yes | TMessageDlg::Cancel, [this](int answer) {
                         THART_QorZR560 *zr = ZR560();
                         if (answer != TMessageDlg::Yes || !zr || !ReadyForCommand())
                             return;
                         // The field and Save stay disabled during the search; ProbeSearchEnd
                         // enables them when a length is found.
                         FProbeLength->setEnabled(false);
                         FProbeSave->setEnabled(false);
                         SendOperation(op_ProbeStart, zr->ProbeLengthAutoCalc(0));
                     });
}

void THARTQorZR560PrgWForm::ProbeSearchTick()
{
    // Elapsed time grows by one interval per tick; with a 30000 ms timeout and a 1000 ms interval,
    // the thirtieth tick ends the search.
    FProbeElapsedMs += FProbeTimer->interval();
    if (FProbeProgress)
        FProbeProgress->SetElapsed(FProbeElapsedMs / 1000);
    if (FProbeElapsedMs >= FProbeTimeoutMs)
        ProbeSearchEnd(false, false);
}

void THARTQorZR560PrgWForm::ProbePoll()
{
    THART_QorZR560 *zr = ZR560();
    if (!FProbeSearchRunning || !zr)
        return;
    // While another batch runs, the query waits one more poll interval.
    if (BatchRunning()) {
        FProbePollTimer->start(FProbePollMs);
        return;
    }
    SendOperation(op_ProbeResult, zr->ProbeLengthAutoCalc(1));
}

void THARTQorZR560PrgWForm::ProbeSearchEnd(bool found, bool cancelled)
{
    // A search that has already ended is not ended again (the timeout, Cancel and an error can
    // each call this), unless a length was found.
    if (!FProbeSearchRunning && !found)
        return;
    FProbeSearchRunning = false;
    FProbeTimer->stop();
    FProbePollTimer->stop();
    if (FProbeProgress)
        FProbeProgress->hide();
    FProbeLength->setEnabled(found);
    FProbeSave->setEnabled(found);
    // Only a timeout, or a result without a length, shows the message; a cancelled search ends
    // quietly.
    if (!found && !cancelled)
        TMessageDlg::Show(this, TMessageDlg::Error, QStringLiteral("The end of probe was not found!"));
}

void THARTQorZR560PrgWForm::ProbeSaveClicked()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !ReadyForCommand() || !WriteGate())
        return;
    // The length shown becomes the new probe length parameter that the save command sends.
    Params()->SetPValue(pNewProbeLength, float(FProbeLength->value()));
    SendOperation(op_ProbeSave, zr->ProbeLengthAutoCalc(2));
}

void THARTQorZR560PrgWForm::ResetClicked()
{
    const bool user = FResetUser->isChecked();
    const bool factory = FResetFactory->isChecked();
    // Without a selection nothing is sent, and the user is told to choose.
    if (!user && !factory) {
        TMessageDlg::Show(this, TMessageDlg::Information,
                          QStringLiteral("Please select which parameters you want to reset to the default value!"));
        return;
    }
    if (!ReadyForCommand() || !WriteGate())
        return;
    TMessageDlg::Ask(this, TMessageDlg::Warning,
                     QStringLiteral("Are you sure reset all (selected) Device Parameters to default value?\r\nAll "
                                    "settings will be overwritten!"),
                     TMessageDlg::Yes | TMessageDlg::No, [this, user, factory](int answer) {
                         THART_QorZR560 *zr = ZR560();
                         if (answer != TMessageDlg::Yes || !zr || !ReadyForCommand())
                             return;
                         // The service code as the program's settings give it.
                         zr->SetServicePasswordToDefault();
                         if (!zr->PrepareResetSelectedParametersBatch(user, factory))
                             return;
                         // Read in BatchEndEvent (op_Reset) and in AnswerReceived (171); both
                         // check boxes are unchecked even when the start fails.
                         FResetParameters = true;
                         FResetCustomer = user;
                         StartOperation(op_Reset, sys_stat_SendSettings);
                         FResetUser->setChecked(false);
                         FResetFactory->setChecked(false);
                     });
}

void THARTQorZR560PrgWForm::SpecialistPasswordClicked()
{
    if (!ReadyForCommand())
        return;
    TPasswordDialog::Ask(this, QStringLiteral("Device Access password..."), TPasswordDialog::pk_ServiceNumber,
                         [this](const QString &code) {
                             THART_QorZR560 *zr = ZR560();
                             bool ok = false;
                             const uint code16 = code.toUInt(&ok);
                             // The code must be a decimal number up to 0xFFFF; for example,
                             // "70000" or "abc" is dropped silently.
                             if (!ok || code16 > 0xFFFF || !zr || !ReadyForCommand())
                                 return;
                             SendOperation(op_Other, zr->GetAuthorisationSpec(uint16_t(code16)));
                         });
}

void THARTQorZR560PrgWForm::InputDistanceClicked()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !ReadyForCommand() || !WriteGate())
        return;
    SendOperation(op_Other, zr->InputDistance());
}

void THARTQorZR560PrgWForm::ThresholdSaveClicked()
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !ReadyForCommand() || !WriteGate())
        return;
    // Sends the threshold pair as it is in the parameters, after the gate.
    SendOperation(op_Threshold, zr->WrParamPairs(3));
}

void THARTQorZR560PrgWForm::ServiceSettingsClicked()
{
    if (!ReadyForCommand())
        return;
    // Made once and reused; when it closes after changing settings, every field is refreshed.
    if (!FServiceWindow) {
        FServiceWindow = new TZR560ServiceSettingsModifyForm(this, this);
        connect(FServiceWindow, &QDialog::finished, this, [this] {
            if (FServiceWindow && FServiceWindow->SettingsChanged())
                UpdateDeviceAllFields();
        });
    }
    FServiceWindow->Open();
}

// --- echo curve -----------------------------------------------------------------------------------

TOscilloscopeForm *THARTQorZR560PrgWForm::OpenOscilloscope()
{
    THART_QorZR560 *zr = ZR560();
    // Without a device or an echo curve target there is no window, and null is returned.
    auto *target = zr ? dynamic_cast<TEchoCurveTarget *>(zr->GetOscilloscopeFncCORVANEPCField()) : nullptr;
    if (!target)
        return nullptr;
    if (!FOscilloscope) {
        FOscilloscope = new TOscilloscopeForm(this, &target->Holder());
        FOscilloscope->setWindowTitle(QStringLiteral("Oscilloscope - ") + Device()->DeviceIdentData().IdentLabel());
        FOscilloscope->OnRefreshRequest = [this](TOscilloscopeForm *, int gain) { ReadEchoCurve(gain); };
        // The threshold first goes into the parameters as a user change (marked), then pair 3 is
        // sent; the window is busy only when the send started.
        FOscilloscope->OnThresholdSave = [this](TOscilloscopeForm *w, float mV) {
            THART_QorZR560 *z = ZR560();
            if (!z || !ReadyForCommand() || !WriteGate())
                return;
            UserSetParam(pThreshold, mV);
            if (SendOperation(op_Threshold, z->WrParamPairs(3)))
                w->SetBusy(true);
        };
    }
    // Each opening shows the threshold in the parameters. A curve is read only when the holder has
    // none that is valid.
    FOscilloscope->SetThresholdEdit(PFloat(pThreshold));
    FOscilloscope->show();
    FOscilloscope->raise();
    FOscilloscope->Redraw();
    if (!target->Holder().Valid())
        ReadEchoCurve(FOscilloscope->AskedGain());
    return FOscilloscope;
}

void THARTQorZR560PrgWForm::ReadEchoCurve(int askedGain)
{
    THART_QorZR560 *zr = ZR560();
    if (!zr || !ReadyForCommand())
        return;
    // The gain is clamped to 0..4, 4 being the device's own; for example, 7 is sent as 4.
    zr->SetAskedGain_OscilloscopeFncCORVANEPCField(uint8_t(std::clamp(askedGain, 0, 4)));
    zr->PrepareOscDataReadBatch();
    // The window is busy only when the read batch really started; BatchEndEvent or
    // BatchEndCancelEvent releases it.
    if (StartOperation(op_EchoCurve, sys_stat_ReadingDeviceData) && FOscilloscope)
        FOscilloscope->SetBusy(true);
}

// --- the partner's layout -------------------------------------------------------------------------

THARTQorZR560VorlindPrgWForm::THARTQorZR560VorlindPrgWForm(QWidget *parent, THARTNetwork *network,
                                                           TParameterHolder *parameters)
    : THARTQorZR560PrgWForm(parent, network, parameters)
{
    // This layout differs only in its object name and its captions.
    setObjectName(QStringLiteral("HARTQorZR560VorlindPrgWForm"));
    SetLayoutCaptions(QStringLiteral("Vorlind-Kestel - TLR Guided Wave Radar"),
                      QStringLiteral("Device (TLR Guided Wave Radar)"));
}

} // namespace orvex
