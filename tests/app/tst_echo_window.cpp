// SPDX-License-Identifier: GPL-3.0-or-later
// The echo curve window on a holder filled as the device fills it: the curve replaced in
// one go in volts along the distance in the holder's unit, the threshold line, the marks
// of the reference, the selected peak and the probe length, the value labels, the
// threshold edit's range check, and the picture (PNG, SVG) and points (CSV) saved.
#include "app_rig.h"

#include "app/zr560/echo_curve_window.h"
#include "devices/echo_curve.h"
#include "devices/echo_curve_geometry.h"
#include "support/disk_limits.h"

#include <QCategoryAxis>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSignalSpy>
#include <QtTest>

#include <cerrno>
#include <cstring>

using namespace orvex;

namespace {

using Holder = TOscilloscopeDataHolderForCorvanePC;

// A curve in metres: 20 mm between points, the reference at distance 0 (offset 0 and the
// reference at position 27), a level echo of byte 150 at point levelPoint.
void fillCurve(Holder &h, int blocks, int levelPoint)
{
    h.BeginTransfer(2);
    h.SetLengthUnitCode(45);
    h.SetLengthUnit(QStringLiteral("m"));
    h.SetElecCalSpeed(1.0f);
    h.SetMechCalSpeed(1.0f);
    h.SetStepInBetweenPoints(20.0f);
    h.SetForcedGainValue(2);
    h.SetThresholdValue(400.0f);
    h.SetLevelAmplitude(1.4648438f);
    h.SetNumberOfBlocks(uint8_t(blocks));
    h.StartRefreshing();
    for (int b = 0; b < blocks; ++b) {
        TBlock_CORVANEPC::TPoints p{};
        for (int i = 0; i < 20; ++i) {
            const int n = b * 20 + i;
            p[size_t(i)] = uint8_t(n == levelPoint ? 150 : (n == 0 ? 200 : 10));
        }
        h.AddOneBlockData(uint8_t(b + 1), p);
    }
    TPulsesInfo pulses;
    pulses.RefPozInWindow = 27;
    pulses.LevelPozInWin = 12;
    pulses.LevelAmplitude = 1.4648438f;
    TOtherParamInfo settings;
    settings.ThresholdAmplitude_P9 = 400;
    settings.ThresholdDistance_P10 = float(levelPoint) * 0.02f;
    settings.AmplitudeOfLevelPulse_P23 = 1.4648438f;
    settings.GainOfLevelPulse_P22 = 2;
    settings.ProbeLength_P7 = 1.5f;
    settings.TankHeight_P5 = 2.0f;
    h.FinishTransfer(pulses, settings);
}

} // namespace

class TestEchoWindow : public QObject {
    Q_OBJECT
private slots:
    void drawsTheHolder()
    {
        Holder h;
        fillCurve(h, 4, 50);
        TOscilloscopeForm w(nullptr, &h);
        w.Redraw();
        QCOMPARE(w.CurveSeries()->count(), 80);
        // Volts along metres: point 50 lies at 1.0 m with 150 steps of 9.765625 mV.
        QVERIFY(qAbs(w.CurveSeries()->at(50).x() - 1.0) < 1e-6); // a float step of 0.02 m
        QCOMPARE(w.CurveSeries()->at(50).y(), 150 * 0.009765625);
        QCOMPARE(w.DistanceAxis()->titleText(), QStringLiteral("Distance [m]"));
        QVERIFY(w.ThresholdSeries()->count() > 2);
        // The threshold line passes through 0.4 V at the level's distance.
        bool atLevel = false;
        for (const QPointF &p : w.ThresholdSeries()->points())
            atLevel = atLevel || (qAbs(p.x() - 1.0) < 1e-6 && qAbs(p.y() - 0.4) < 1e-9);
        QVERIFY(atLevel);
        QCOMPARE(w.PeakSeries()->count(), 1);
        QVERIFY(qAbs(w.PeakSeries()->at(0).x() - 1.0) < 1e-6);
        QCOMPARE(w.PeakSeries()->at(0).y(), double(1.4648438f));
        QVERIFY(w.PeakLabelText().endsWith(QStringLiteral("Selected peak")));
        QVERIFY(w.PeakLabelText().contains(QStringLiteral("G2")));
        QCOMPARE(w.ReferenceSeries()->at(0).x(), 0.0);
        QCOMPARE(w.ProbeSeries()->at(0).x(), 1.5);
        QCOMPARE(w.ProbeAxis()->categoriesLabels(), QStringList{QStringLiteral("Probe\nLength")});
        QCOMPARE(w.InfoLabel(QStringLiteral("Current gain:"))->text(), QStringLiteral("2"));
        QCOMPARE(w.InfoLabel(QStringLiteral("Threshold:"))->text(), QStringLiteral("400 mV"));
        QCOMPARE(w.InfoLabel(QStringLiteral("Level amplitude:"))->text(), QStringLiteral("1.465 V"));
        QCOMPARE(w.ThresholdEdit()->text(), QStringLiteral("400"));
        // No negative distance gets a label.
        for (const QString &label : w.DistanceAxis()->categoriesLabels())
            QVERIFY2(!label.startsWith(QLatin1Char('-')), qPrintable(label));
    }

    // Each redraw replaces the points in one go, however many there are.
    void replacesInBulk()
    {
        Holder h;
        fillCurve(h, 10, 120);
        TOscilloscopeForm w(nullptr, &h);
        QSignalSpy replaced(w.CurveSeries(), &QXYSeries::pointsReplaced);
        QSignalSpy added(w.CurveSeries(), &QXYSeries::pointAdded);
        w.Redraw();
        QCOMPARE(replaced.count(), 1);
        QCOMPARE(added.count(), 0);
        QCOMPARE(w.CurveSeries()->count(), 200);
    }

    // A holder being filled is not drawn until the transfer ends.
    void waitsForTheTransfer()
    {
        Holder h;
        fillCurve(h, 2, 30);
        TOscilloscopeForm w(nullptr, &h);
        w.Redraw();
        h.BeginTransfer(4);
        h.StartRefreshing();
        w.Redraw();
        QCOMPARE(w.CurveSeries()->count(), 40);
    }

    void thresholdRange_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lowest") << "50" << true;
        QTest::newRow("highest") << "25000" << true;
        QTest::newRow("below") << "49" << false;
        QTest::newRow("above") << "25001" << false;
        QTest::newRow("not a number") << "4o0" << false;
        QTest::newRow("empty") << "" << false;
    }
    void thresholdRange()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        BoxAnswers boxes;
        Holder h;
        TOscilloscopeForm w(nullptr, &h);
        QList<float> saved;
        w.OnThresholdSave = [&saved](TOscilloscopeForm *, float mV) { saved.append(mV); };
        w.ThresholdEdit()->setText(text);
        w.ThresholdSaveButton()->click();
        if (accepted) {
            QVERIFY(boxes.texts.isEmpty());
            QCOMPARE(saved, QList<float>{text.toFloat()});
        } else {
            QCOMPARE(boxes.lastText(),
                     QStringLiteral("Entered value of the threshold is not appropriate, outside of the allowable range "
                                    "of values!\r\nPlease enter the correct value!"));
            QVERIFY(saved.isEmpty());
        }
    }

    void refreshAsksWithTheGain()
    {
        Holder h;
        TOscilloscopeForm w(nullptr, &h);
        QList<int> asked;
        w.OnRefreshRequest = [&asked](TOscilloscopeForm *, int gain) { asked.append(gain); };
        w.RefreshButton()->click(); // "Auto" by default: the device's own gain
        w.SetAskedGain(1);
        w.RefreshButton()->click();
        w.SetBusy(true);
        w.RefreshButton()->click();
        QCOMPARE(asked, (QList<int>{4, 1}));
    }

    void savesPictureAndPoints()
    {
        BoxAnswers boxes;
        Holder h;
        fillCurve(h, 3, 40);
        TOscilloscopeForm w(nullptr, &h);
        w.resize(900, 500);
        w.Redraw();
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("curve.png"));
        const QString svg = dir.filePath(QStringLiteral("curve.svg"));
        const QString csv = dir.filePath(QStringLiteral("curve.csv"));
        QVERIFY(w.SavePicture(png));
        QVERIFY(w.SavePicture(svg));
        QVERIFY(w.SavePoints(csv));
        QImage image(png);
        QVERIFY(!image.isNull());
        QVERIFY(image.width() > 100);
        QFile s(svg);
        QVERIFY(s.open(QIODevice::ReadOnly));
        QVERIFY(s.readAll().contains("<svg"));
        QFile c(csv);
        QVERIFY(c.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = c.readAll().split('\n');
        QVERIFY(lines.first().startsWith("Distance [m]"));
        QCOMPARE(lines.size(), 1 + 60 + 1); // header, the points, the empty rest after the last line end
        // Nowhere to write: a clear message, no file.
        QVERIFY(!w.SavePoints(dir.filePath(QStringLiteral("missing/curve.csv"))));
        QVERIFY(boxes.lastText().startsWith(QStringLiteral("The points could not be saved!")));

        // A disk that takes only the start of a file: each old file stays as it was, and the
        // message names the cause.
        const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
        for (const QString &path : {png, svg, csv}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Truncate));
            f.write("old contents\n");
            f.close();
            bool saved = true;
            {
                testsupport::FileSizeLimit limit(100);
                QVERIFY(limit.ok());
                saved = path == csv ? w.SavePoints(path) : w.SavePicture(path);
            }
            QVERIFY(!saved);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old contents\n"));
            f.close();
            QVERIFY2(boxes.lastText().endsWith(tooLarge), qPrintable(boxes.lastText()));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }
};

QTEST_MAIN(TestEchoWindow)
#include "tst_echo_window.moc"
