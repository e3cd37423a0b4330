// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/zr560/echo_curve_window.h"

#include "app/message_dlg.h"
#include "base/format.h"
#include "base/local_settings.h"
#include "base/safe_file.h"
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "devices/echo_curve_svg.h"

#include <QBuffer>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGraphicsSimpleTextItem>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPixmap>
#include <QPushButton>
#include <QScatterSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

// Fixed top of the amplitude axis and the height of the reference and probe vertical lines; Redraw
// never scales Y to the data, so echoes above 2.5 V are clipped by the view.
constexpr double kTopVolts = 2.5;

// Keeps the input order and drops any point whose X or Y is NaN or infinite, so such values never
// reach a series or the X range scan in Redraw; an empty vector gives an empty list.
QList<QPointF> toPoints(const std::vector<TEchoCurvePoint> &points)
{
    QList<QPointF> out;
    out.reserve(qsizetype(points.size()));
    for (const TEchoCurvePoint &p : points)
        if (std::isfinite(p.X) && std::isfinite(p.Y))
            out.append(QPointF(p.X, p.Y));
    return out;
}

// Shared text of the flange and level rows; the amplitude is printed with three decimals, e.g.
// 0.12345 shows as "0.123 V".
QString pulseText(int window, int position, float amplitude, int losses)
{
    return Fmt("win %d, pos %d, %0.3f V, lost %d", window, position, double(amplitude), losses);
}

} // namespace

// Builds the chart, its five series and three axes, then the side panel. Redraw runs last because
// it writes into the info labels and the threshold edit, which exist only once BuildInfoPanel has
// run.
TOscilloscopeForm::TOscilloscopeForm(QWidget *parent, const TOscilloscopeDataHolderForCorvanePC *holder)
    : QDialog(parent), FHolder(holder)
{
    setObjectName(QStringLiteral("OscilloscopeForm"));
    setWindowTitle(QStringLiteral("Oscilloscope - Echo curve"));
    setWindowModality(Qt::ApplicationModal);
    resize(1000, 560);

    FChart = new QChart;
    FChart->setTitle(QStringLiteral("Echo curve"));
    FChart->legend()->setAlignment(Qt::AlignBottom);
    FCurve = new QLineSeries;
    FCurve->setName(QStringLiteral("Echo curve"));
    FThreshold = new QLineSeries;
    FThreshold->setName(QStringLiteral("Threshold"));
    FReference = new QLineSeries;
    FReference->setName(QStringLiteral("Reference"));
    FProbe = new QLineSeries;
    FProbe->setName(QStringLiteral("Probe length"));
    FPeak = new QScatterSeries;
    FPeak->setName(QStringLiteral("Selected peak"));
    FPeak->setMarkerSize(11);
    // Each series is added to the chart before any attachAxis call below, because QtCharts
    // attaches only series and axes that already belong to the same chart.
    for (QXYSeries *s : std::initializer_list<QXYSeries *>{FCurve, FThreshold, FReference, FProbe, FPeak})
        FChart->addSeries(s);
    FCurve->setPen(QPen(QColor(0, 90, 200), 1.5));
    FThreshold->setPen(QPen(QColor(220, 40, 40), 1.2, Qt::DashLine));
    FReference->setPen(QPen(QColor(0, 140, 0), 1.2, Qt::DotLine));
    FProbe->setPen(QPen(QColor(0, 0, 200), 1.2, Qt::DashDotLine));
    FPeak->setColor(QColor(255, 140, 0));

    FAxisX = new QCategoryAxis;
    FAxisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    FAxisX->setTitleText(QStringLiteral("Distance [mm]"));
    FAxisProbe = new QCategoryAxis;
    FAxisProbe->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont bold = FAxisProbe->labelsFont();
    bold.setBold(true);
    FAxisProbe->setLabelsFont(bold);
    FAxisProbe->setLabelsBrush(QBrush(Qt::blue));
    FAxisProbe->setGridLineVisible(false);
    FAxisY = new QValueAxis;
    FAxisY->setTitleText(QStringLiteral("Amplitude [V]"));
    FAxisY->setRange(0, kTopVolts);
    FAxisY->setLabelFormat(QStringLiteral("%.2f"));
    FAxisY->setTickCount(6);
    FChart->addAxis(FAxisX, Qt::AlignBottom);
    FChart->addAxis(FAxisProbe, Qt::AlignTop);
    FChart->addAxis(FAxisY, Qt::AlignLeft);
    // FProbe is left out here: it is drawn against the top probe axis instead of the distance
    // axis.
    for (QXYSeries *s : std::initializer_list<QXYSeries *>{FCurve, FThreshold, FReference, FPeak}) {
        s->attachAxis(FAxisX);
        s->attachAxis(FAxisY);
    }
    FProbe->attachAxis(FAxisProbe);
    FProbe->attachAxis(FAxisY);
    // The probe length axis follows the distance axis (zoom included).
    connect(FAxisX, &QValueAxis::rangeChanged, this, [this](qreal lo, qreal hi) {
        FAxisProbe->setRange(lo, hi);
        PlacePeakLabel();
    });
    // A resize or layout change moves the plot area, so the label is placed again.
    connect(FChart, &QChart::plotAreaChanged, this, [this] { PlacePeakLabel(); });

    // A graphics item on the chart itself, not a series; it stays hidden until Redraw finds a
    // peak.
    FPeakText = new QGraphicsSimpleTextItem(FChart);
    FPeakText->setBrush(QBrush(QColor(160, 70, 0)));
    FPeakText->hide();

    FChartView = new QChartView(FChart);
    FChartView->setObjectName(QStringLiteral("EchoChartView"));
    FChartView->setRenderHint(QPainter::Antialiasing);
    // Dragging a rectangle zooms into it; the rangeChanged connection above keeps the probe axis
    // and peak label in step.
    FChartView->setRubberBand(QChartView::RectangleRubberBand);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(FChartView, 1);
    layout->addWidget(BuildInfoPanel());
    Redraw();
}

TOscilloscopeForm::~TOscilloscopeForm() = default;

QWidget *TOscilloscopeForm::BuildInfoPanel()
{
    auto *panel = new QWidget;
    panel->setMinimumWidth(260);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);

    auto *values = new QGroupBox(QStringLiteral("Curve"));
    auto *f = new QFormLayout(values);
    // f is captured by reference, so after f is reassigned to the pulses layout the later calls
    // add their rows there. The caption is also the label's objectName, which SetInfo looks up, so
    // SetInfo must pass the exact caption, colon included.
    auto addInfo = [this, &f](const char *caption) {
        auto *l = new QLabel(QStringLiteral("-"));
        l->setObjectName(QString::fromLatin1(caption));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        FInfo.append(l);
        f->addRow(QString::fromLatin1(caption), l);
    };
    addInfo("Current gain:");
    addInfo("Threshold:");
    addInfo("Level amplitude:");
    addInfo("Point distance:");
    addInfo("Blocks:");
    v->addWidget(values);

    auto *pulses = new QGroupBox(QStringLiteral("Pulse information"));
    f = new QFormLayout(pulses);
    addInfo("Reference:");
    addInfo("Flange:");
    addInfo("Level:");
    addInfo("Level distance:");
    v->addWidget(pulses);

    auto *ask = new QGroupBox(QStringLiteral("Reading"));
    ask->setObjectName(QStringLiteral("ReadingGroup"));
    auto *af = new QFormLayout(ask);
    FGain = new QComboBox;
    FGain->setObjectName(QStringLiteral("GainAsked"));
    // The index is the asked gain: 0 to 3 are fixed gains and 4 is Auto, which is the default.
    FGain->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                     QStringLiteral("Auto")});
    FGain->setCurrentIndex(4);
    af->addRow(QStringLiteral("Gain asked:"), FGain);
    FRefresh = new QPushButton(QStringLiteral("Refresh"));
    FRefresh->setObjectName(QStringLiteral("Refresh"));
    FRefresh->setToolTip(QStringLiteral("Reads a new echo curve from the device"));
    // Ignored while busy or when no handler is set; the handler receives the form and the gain
    // index from AskedGain.
    connect(FRefresh, &QPushButton::clicked, this, [this] {
        if (OnRefreshRequest && !FBusy)
            OnRefreshRequest(this, AskedGain());
    });
    af->addRow(FRefresh);
    v->addWidget(ask);

    auto *thr = new QGroupBox(QStringLiteral("Threshold"));
    thr->setObjectName(QStringLiteral("ThresholdGroup"));
    auto *tf = new QFormLayout(thr);
    FThresholdEdit = new QLineEdit;
    FThresholdEdit->setObjectName(QStringLiteral("ThresholdEdit"));
    // The tooltip shows the same bounds that AcceptThresholdEdit enforces.
    FThresholdEdit->setToolTip(Fmt("%d to %d mV", kThresholdMinMv, kThresholdMaxMv));
    tf->addRow(QStringLiteral("Threshold [mV]:"), FThresholdEdit);
    FThresholdSave = new QPushButton(QStringLiteral("Save"));
    FThresholdSave->setObjectName(QStringLiteral("ThresholdSave"));
    FThresholdSave->setToolTip(QStringLiteral("Writes the threshold into the device"));
    connect(FThresholdSave, &QPushButton::clicked, this, [this] { SaveThresholdClicked(); });
    tf->addRow(FThresholdSave);
    FAutoRefresh = new QCheckBox(QStringLiteral("Auto refresh oscilloscope diagram"));
    FAutoRefresh->setObjectName(QStringLiteral("AutoRefresh"));
    // Checked by default; the owner reads it through AutoRefreshAfterThresholdSave.
    FAutoRefresh->setChecked(true);
    tf->addRow(FAutoRefresh);
    v->addWidget(thr);

    FSavePicture = new QPushButton(QStringLiteral("Save picture..."));
    FSavePicture->setObjectName(QStringLiteral("SavePicture"));
    FSavePicture->setToolTip(QStringLiteral("PNG or SVG picture of the echo curve"));
    connect(FSavePicture, &QPushButton::clicked, this, [this] { SavePictureClicked(); });
    FSavePoints = new QPushButton(QStringLiteral("Save points..."));
    FSavePoints->setObjectName(QStringLiteral("SavePoints"));
    FSavePoints->setToolTip(QStringLiteral("The curve's points as CSV"));
    connect(FSavePoints, &QPushButton::clicked, this, [this] { SavePointsClicked(); });
    auto *saves = new QHBoxLayout;
    saves->addWidget(FSavePicture);
    saves->addWidget(FSavePoints);
    v->addLayout(saves);
    auto *close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    v->addStretch(1);
    v->addWidget(close);
    return panel;
}

// Linear search by objectName over the info labels; an unknown name gives nullptr, and SetInfo
// then does nothing.
QLabel *TOscilloscopeForm::InfoLabel(const QString &name) const
{
    for (QLabel *l : FInfo)
        if (l->objectName() == name)
            return l;
    return nullptr;
}

void TOscilloscopeForm::SetInfo(const QString &name, const QString &text)
{
    if (QLabel *l = InfoLabel(name))
        l->setText(text);
}

int TOscilloscopeForm::AskedGain() const { return FGain->currentIndex(); }

// Out-of-range values are pulled to the ends, e.g. 7 selects 4 (Auto) and -1 selects 0.
void TOscilloscopeForm::SetAskedGain(int gain) { FGain->setCurrentIndex(std::clamp(gain, 0, 4)); }

bool TOscilloscopeForm::AutoRefreshAfterThresholdSave() const { return FAutoRefresh->isChecked(); }

// Disabling the buttons is backed by FBusy, which the Refresh handler and SaveThresholdClicked
// check again.
void TOscilloscopeForm::SetBusy(bool busy)
{
    FBusy = busy;
    FRefresh->setEnabled(!busy);
    FThresholdSave->setEnabled(!busy);
}

// Shown as whole millivolts, e.g. 350.6 becomes "351".
void TOscilloscopeForm::SetThresholdEdit(float mV) { FThresholdEdit->setText(QString::number(double(mV), 'f', 0)); }

// Empty when no peak is shown.
QString TOscilloscopeForm::PeakLabelText() const { return FPeakText->isVisible() ? FPeakText->text() : QString(); }

// Returns early with no holder or while the holder is refreshing, so the previous picture stays
// until the data is complete.
void TOscilloscopeForm::Redraw()
{
    if (!FHolder || FHolder->IsRefreshingProgress())
        return;
    const TEchoCurveGeometry g = EchoCurveGeometry(*FHolder, FAxisX->titleText());
    // Every series is replaced in one go: one repaint per series, never one per point.
    const QList<QPointF> curve = toPoints(g.Curve);
    FCurve->replace(curve);
    FThreshold->replace(toPoints(g.Threshold));
    FPeak->replace(g.HasPeak ? QList<QPointF>{QPointF(g.Peak.X, g.Peak.Y)} : QList<QPointF>{});

    // Seeded from the first and last points, then scanned over all of them, so the order of the
    // points does not matter. An empty curve falls back to 0 to 1.
    double minX = 0, maxX = 1;
    if (!curve.isEmpty()) {
        minX = curve.first().x();
        maxX = curve.last().x();
        for (const QPointF &p : curve) {
            minX = std::min(minX, p.x());
            maxX = std::max(maxX, p.x());
        }
    }
    // Widens the view so the probe line is visible, e.g. a curve ending at 3000 with probe length
    // 3500 gives maxX 3500. Only positive, finite lengths count.
    if (g.ProbeLength > 0 && std::isfinite(g.ProbeLength))
        maxX = std::max(maxX, g.ProbeLength);
    // A single point or all points at one X would give an empty range; e.g. one point at 120 gives
    // 120 to 121.
    if (!(maxX > minX))
        maxX = minX + 1;
    const double maxY = kTopVolts;
    // The reference line at distance 0 is drawn only when there is a curve.
    FReference->replace(curve.isEmpty() ? QList<QPointF>{} : QList<QPointF>{QPointF(0, 0), QPointF(0, maxY)});
    FProbe->replace(g.ProbeLength > 0 && std::isfinite(g.ProbeLength)
                        ? QList<QPointF>{QPointF(g.ProbeLength, 0), QPointF(g.ProbeLength, maxY)}
                        : QList<QPointF>{});
    DrawAxes(g, minX, maxX, maxY);

    // Carriage returns become newlines so a multi-line peak text shows on several lines.
    FPeakText->setText(QString(g.PeakLabel).replace(QLatin1Char('\r'), QLatin1Char('\n')).trimmed());
    FPeakText->setVisible(g.HasPeak);
    PlacePeakLabel();

    const TPulsesInfo &p = FHolder->PulseInfo();
    SetInfo(QStringLiteral("Current gain:"), g.CurrentGainText);
    SetInfo(QStringLiteral("Threshold:"), g.ThresholdText);
    SetInfo(QStringLiteral("Level amplitude:"), g.LevelAmplitudeText);
    SetInfo(QStringLiteral("Point distance:"), g.DistanceText(g.PointDistance));
    SetInfo(QStringLiteral("Blocks:"), Fmt("%d / %d", FHolder->BlocksNumber(), int(FHolder->NumberOfBlocks())));
    SetInfo(QStringLiteral("Reference:"), Fmt("delay %d, pos %d, %0.3f V, lost %d", int(p.DelayOfRefPulse),
                                              int(p.RefPozInWindow), double(p.RefAmplitude),
                                              int(p.NumOfRefATLStart)));
    SetInfo(QStringLiteral("Flange:"), pulseText(p.FlangeWinNumber, p.FlangePozInWin, p.FlangeAmplitude,
                                                p.NumOfFlangeATLStart));
    // The sentinel position means the device found no level echo, so the row shows text instead of
    // pulse numbers.
    SetInfo(QStringLiteral("Level:"), p.LevelPozInWin == TPulsesInfo::NoLevelPosition
                                          ? QStringLiteral("no level echo")
                                          : pulseText(p.LevelWinNum, p.LevelPozInWin, p.LevelAmplitude,
                                                      p.NumOfLevATLStart));
    // The level distance is shown only when the geometry reports a level echo.
    SetInfo(QStringLiteral("Level distance:"), g.LevelEchoExists
                                                   ? g.DistanceText(double(FHolder->OtherParamInfo().ThresholdDistance_P10))
                                                   : QStringLiteral("-"));
    // The device value fills the edit only while it is empty, so a value the user typed survives
    // later redraws.
    if (FThresholdEdit->text().isEmpty() && FHolder->OtherParamInfo().ThresholdAmplitude_P9 > 0)
        SetThresholdEdit(FHolder->OtherParamInfo().ThresholdAmplitude_P9);
}

// Category labels are rebuilt on each call: all old ones are removed first, so labels from a
// previous range never remain.
void TOscilloscopeForm::DrawAxes(const TEchoCurveGeometry &g, double minX, double maxX, double maxY)
{
    FAxisX->setTitleText(g.DistanceTitle);
    for (const QString &label : FAxisX->categoriesLabels())
        FAxisX->remove(label);
    FAxisX->setStartValue(minX);
    const double step = EchoAxisLabelStep(maxX - minX, g.LabelIncrement);
    // Labels on the steps; a negative distance gets none (left blank).
    const double first = std::ceil(minX / step) * step;
    QStringList used;
    // At most 200 labels. The step*1e-9 tolerances absorb rounding, so a label landing exactly on
    // maxX or on zero is not lost.
    for (int i = 0; i < 200; ++i) {
        const double x = first + i * step;
        if (x > maxX + step * 1e-9)
            break;
        if (x < -step * 1e-9)
            continue;
        // Values within rounding of zero print as 0. A label whose text repeats an earlier one is
        // skipped, because QCategoryAxis identifies its categories by label.
        const QString label = g.DistanceText(std::abs(x) < step * 1e-9 ? 0.0 : x, false);
        if (used.contains(label))
            continue;
        used.append(label);
        FAxisX->append(label, x);
    }
    FAxisX->setRange(minX, maxX);

    for (const QString &label : FAxisProbe->categoriesLabels())
        FAxisProbe->remove(label);
    FAxisProbe->setStartValue(minX);
    // The probe label appears only when the probe length lies inside the shown range, above minX
    // and up to maxX.
    if (g.ProbeLength > minX && g.ProbeLength <= maxX)
        FAxisProbe->append(QString(g.ProbeLengthLabel).replace(QLatin1Char('\r'), QLatin1Char('\n')), g.ProbeLength);
    FAxisProbe->setRange(minX, maxX);
    FAxisY->setRange(0, maxY);
}

void TOscilloscopeForm::PlacePeakLabel()
{
    if (!FPeakText->isVisible() || FPeak->count() == 0)
        return;
    // The peak value is mapped to scene pixels and offset 8 right and above the marker by the text
    // height plus 4. It is then clamped into the plot area; the std::max keeps each clamp's upper
    // bound at or above its lower bound when the text is larger than the plot, as std::clamp
    // requires.
    const QPointF at = FChart->mapToPosition(FPeak->at(0), FPeak);
    const QRectF plot = FChart->plotArea();
    QPointF pos = at + QPointF(8, -FPeakText->boundingRect().height() - 4);
    pos.setX(std::clamp(pos.x(), plot.left(), std::max(plot.left(), plot.right() - FPeakText->boundingRect().width())));
    pos.setY(std::clamp(pos.y(), plot.top(), std::max(plot.top(), plot.bottom() - FPeakText->boundingRect().height())));
    FPeakText->setPos(pos);
}

void TOscilloscopeForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    PlacePeakLabel();
}

bool TOscilloscopeForm::AcceptThresholdEdit(float &mV)
{
    bool ok = false;
    const double v = FThresholdEdit->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < kThresholdMinMv || v > kThresholdMaxMv) {
        TMessageDlg::Show(this, TMessageDlg::Error,
                          QStringLiteral("Entered value of the threshold is not appropriate, outside of the allowable "
                                         "range of values!\r\nPlease enter the correct value!"));
        return false;
    }
    mV = float(v);
    return true;
}

void TOscilloscopeForm::SaveThresholdClicked()
{
    float mV = 0;
    // Does nothing while busy or for an invalid entry; without an OnThresholdSave handler the
    // value goes nowhere.
    if (FBusy || !AcceptThresholdEdit(mV))
        return;
    if (OnThresholdSave)
        OnThresholdSave(this, mV);
}

bool TOscilloscopeForm::SavePicture(const QString &fileName)
{
    QString error;
    bool ok = false;
    // An "svg" suffix, in any case, writes an SVG built from the holder's data rather than from
    // the chart widget. Any other suffix gets the PNG bytes of the chart view as it is shown, zoom
    // included.
    if (QFileInfo(fileName).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
        TEchoSvgOptions options;
        options.Title = windowTitle();
        ok = FHolder && SaveEchoCurveSvg(*FHolder, fileName, &error, options);
    } else {
        QByteArray png;
        QBuffer buffer(&png);
        ok = buffer.open(QIODevice::WriteOnly) && FChartView->grab().save(&buffer, "PNG")
             && SaveWholeFile(fileName, png, &error);
        // Grab or encoding failures set no message of their own, so a generic one is supplied for
        // the dialog.
        if (!ok && error.isEmpty())
            error = QStringLiteral("the picture could not be made");
    }
    if (!ok)
        TMessageDlg::Show(this, TMessageDlg::Error,
                          Fmt("The picture could not be saved!\r\n%s\r\n%s", fileName, error));
    return ok;
}

bool TOscilloscopeForm::SavePoints(const QString &fileName)
{
    // Without a holder the geometry is empty and the file gets only the header row.
    const TEchoCurveGeometry g = FHolder ? EchoCurveGeometry(*FHolder, FAxisX->titleText()) : TEchoCurveGeometry();
    const TMyLocalSettingsInfo local;
    const QChar list = local.ListItemSeparator();
    const QChar dec = local.DecimalSeparator();
    // Uses the local decimal separator, and the columns use the local list separator, so
    // spreadsheets in that locale split the columns correctly.
    auto number = [dec](double v, int decimals) {
        QString s = QString::number(v, 'f', decimals);
        if (dec != QLatin1Char('.'))
            s.replace(QLatin1Char('.'), dec);
        return s;
    };
    QByteArray out;
    out += (g.DistanceTitle + list + QStringLiteral("Amplitude [V]") + list + QStringLiteral("Threshold [V]") + QStringLiteral("\r\n")).toUtf8();
    // The threshold line has its own steps: each curve point gets the value of the line at
    // the last step at or before it.
    size_t t = 0;
    for (const TEchoCurvePoint &p : g.Curve) {
        // t only moves forward, so the pairing relies on both lists rising in X. Example:
        // threshold steps at 0, 100 and 250 and a curve point at 180 leave t on the step at 100.
        while (t + 1 < g.Threshold.size() && g.Threshold[t + 1].X <= p.X)
            ++t;
        const QString thr = g.Threshold.empty() ? QString() : number(g.Threshold[t].Y, 4);
        // Distance gets two decimals more than the axis labels, at least three, e.g. LabelDecimals
        // 0 gives three. Amplitude gets four, and with no threshold line the third column is
        // empty.
        out += (number(p.X, std::max(g.LabelDecimals, 1) + 2) + list + number(p.Y, 4) + list + thr + QStringLiteral("\r\n")).toUtf8();
    }
    QString error;
    const bool ok = SaveWholeFile(fileName, out, &error);
    if (!ok)
        TMessageDlg::Show(this, TMessageDlg::Error, Fmt("The points could not be saved!\r\n%s\r\n%s", fileName, error));
    return ok;
}

void TOscilloscopeForm::SavePictureClicked()
{
    const QString name = TMessageDlg::SaveFileName(this, QStringLiteral("echo-curve.png"),
                                                   QStringLiteral("PNG picture (*.png);;SVG picture (*.svg)"),
                                                   QStringLiteral("png"));
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        SavePicture(name);
}

void TOscilloscopeForm::SavePointsClicked()
{
    const QString name = TMessageDlg::SaveFileName(this, QStringLiteral("echo-curve.csv"),
                                                   QStringLiteral("CSV file (*.csv)"), QStringLiteral("csv"));
    if (!name.isEmpty())
        SavePoints(name);
}

// Hides the Reading and Threshold groups, found by their objectNames, so no refresh or threshold
// write can be started. Picture and points saving and Close stay available.
void TOscilloscopeForm::SetReadOnly(bool on)
{
    FReadOnly = on;
    for (const char *name : {"ReadingGroup", "ThresholdGroup"})
        if (auto *box = findChild<QGroupBox *>(QString::fromLatin1(name)))
            box->setVisible(!on);
}

} // namespace orvex
