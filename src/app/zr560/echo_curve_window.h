// SPDX-License-Identifier: GPL-3.0-or-later
// TOscilloscopeForm: the echo curve of a ZR560 drawn with Qt Charts: the curve in volts
// along the distance in the device's length unit, the falling threshold line, the marks
// of the reference pulse, the selected level peak and the probe length, and the pulse
// information beside it. The window only shows a holder; whoever opened it reads a new
// curve ("Refresh", with the gain asked) and saves a new threshold through its callbacks.
#pragma once

#include <QDialog>
#include <functional>

class QCategoryAxis;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QGraphicsSimpleTextItem;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QValueAxis;

namespace orvex {

class TOscilloscopeDataHolderForCorvanePC;
struct TEchoCurveGeometry;

class TOscilloscopeForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kThresholdMinMv = 50;
    static constexpr int kThresholdMaxMv = 25000;

    TOscilloscopeForm(QWidget *parent, const TOscilloscopeDataHolderForCorvanePC *holder);
    ~TOscilloscopeForm() override;

    // Draws the holder again (after a transfer or a load); a holder still refreshing is
    // left alone until it ends.
    void Redraw();
    // A transfer runs (the controls that start another are disabled) or ended.
    void SetBusy(bool busy);
    // The threshold shown in the edit (mV), as the device has it.
    void SetThresholdEdit(float mV);

    // The gain the device is asked for: 0 to 3, or 4 for the device's own ("Auto").
    int AskedGain() const;
    void SetAskedGain(int gain);
    bool AutoRefreshAfterThresholdSave() const;
    // A recorded curve: nothing is read from or written to a device (the reading and the
    // threshold groups are hidden).
    void SetReadOnly(bool on);
    bool ReadOnly() const { return FReadOnly; }

    // Checks the threshold edit; shows the refusal and returns false when it is out of range.
    bool AcceptThresholdEdit(float &mV);

    // Saving: the chart as PNG, the curve as SVG, the points as CSV. False with the reason
    // shown to the user.
    bool SavePicture(const QString &fileName);
    bool SavePoints(const QString &fileName);

    // For tests and the screenshot tool.
    QChart *Chart() const { return FChart; }
    QLineSeries *CurveSeries() const { return FCurve; }
    QLineSeries *ThresholdSeries() const { return FThreshold; }
    QScatterSeries *PeakSeries() const { return FPeak; }
    QLineSeries *ProbeSeries() const { return FProbe; }
    QLineSeries *ReferenceSeries() const { return FReference; }
    QCategoryAxis *DistanceAxis() const { return FAxisX; }
    QCategoryAxis *ProbeAxis() const { return FAxisProbe; }
    QLabel *InfoLabel(const QString &name) const;
    QPushButton *RefreshButton() const { return FRefresh; }
    QLineEdit *ThresholdEdit() const { return FThresholdEdit; }
    QPushButton *ThresholdSaveButton() const { return FThresholdSave; }
    QComboBox *GainCombo() const { return FGain; }
    QString PeakLabelText() const;

    // "Refresh": read a new curve with the gain asked.
    std::function<void(TOscilloscopeForm *sender, int askedGain)> OnRefreshRequest;
    // A threshold (mV) that passed the range check is to be written to the device.
    std::function<void(TOscilloscopeForm *sender, float thresholdMv)> OnThresholdSave;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *BuildInfoPanel();
    void SetInfo(const QString &name, const QString &text);
    void DrawAxes(const TEchoCurveGeometry &g, double minX, double maxX, double maxY);
    void PlacePeakLabel();
    void SaveThresholdClicked();
    void SavePictureClicked();
    void SavePointsClicked();

    const TOscilloscopeDataHolderForCorvanePC *FHolder;
    QChart *FChart;
    QChartView *FChartView;
    QLineSeries *FCurve;
    QLineSeries *FThreshold;
    QLineSeries *FReference;
    QLineSeries *FProbe;
    QScatterSeries *FPeak;
    QCategoryAxis *FAxisX;
    QCategoryAxis *FAxisProbe;
    QValueAxis *FAxisY;
    QGraphicsSimpleTextItem *FPeakText;
    QComboBox *FGain;
    QLineEdit *FThresholdEdit;
    QPushButton *FThresholdSave;
    QCheckBox *FAutoRefresh;
    QPushButton *FRefresh;
    QPushButton *FSavePicture;
    QPushButton *FSavePoints;
    QList<QLabel *> FInfo;
    bool FBusy = false;
    bool FReadOnly = false;
};

} // namespace orvex
