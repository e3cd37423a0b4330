// SPDX-License-Identifier: GPL-3.0-or-later
// The trend store and the decimation a chart draws from.
#include "trend/trend_data.h"
#include "trend/trend_decimate.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>

using namespace orvex;

namespace {

// n points one second apart from t0, value of series s at i given by fn.
template <typename Fn>
void fill(TTrendData &d, qsizetype n, Fn fn, qint64 t0 = 1'700'000'000'000)
{
    // Holds one value per series for a single point, so fill works only for stores of at most
    // eight series; the tests here use up to five.
    float v[8];
    for (qsizetype i = 0; i < n; ++i) {
        for (int s = 0; s < d.SeriesCount(); ++s)
            v[s] = fn(s, i);
        // Point i is stamped t0 + i * 1000 ms, so with t0 = 0 point 3 sits at 3000; the full
        // series count is passed so that every series gets a value.
        d.Append(t0 + i * 1000, v, d.SeriesCount());
    }
}

} // namespace

class TestTrendData : public QObject {
    Q_OBJECT
private slots:
    // Checks three Append rules: a time earlier than the last point is raised to it, a set bit in
    // the mask marks that series not valid, and series left out of a short value list are not
    // valid either.
    void appendKeepsTimesInOrderAndValidity()
    {
        TTrendData d(3);
        d.Append(5000, {1.f, 2.f, 3.f});
        d.Append(4000, {4.f, 5.f, 6.f}, 0b010); // clock set back; series 1 not valid
        d.Append(6000, {7.f}, 0);               // series 1 and 2 missing: not valid
        QCOMPARE(d.Count(), 3);
        // The point appended at 4000 reads back as 5000, the time of the point before it.
        QCOMPARE(d.Time(1), 5000); // never before the point before it
        QCOMPARE(d.Time(2), 6000);
        // Value takes the series first and the point index second, so this is series 2 of the
        // second point.
        QCOMPARE(d.Value(2, 1), 6.f);
        QVERIFY(d.IsValid(0, 1));
        QVERIFY(!d.IsValid(1, 1));
        QVERIFY(d.IsValid(2, 1));
        QVERIFY(d.IsValid(0, 2));
        QVERIFY(!d.IsValid(1, 2));
        QVERIFY(!d.IsValid(2, 2));
        // A series missing from the value list reads back as 0 besides being not valid.
        QCOMPARE(d.Value(2, 2), 0.f);
        d.Clear();
        QVERIFY(d.IsEmpty());
        // Clear drops the points but keeps the number of series the store was built with.
        QCOMPARE(d.SeriesCount(), 3);
    }

    // Marks points 0, 63, 126 and 189 not valid with mask bit 0 and expects every other of the 200
    // points to stay valid, so validity is checked far past the first few dozen points.
    void validityAcrossWordBoundaries()
    {
        TTrendData d(1);
        for (int i = 0; i < 200; ++i)
            d.Append(i, {float(i)}, (i % 63 == 0) ? 1 : 0);
        for (int i = 0; i < 200; ++i)
            QCOMPARE(d.IsValid(0, i), i % 63 != 0);
    }

    // The expected pairs show IndexRange as a half-open index range with an inclusive end time:
    // 1500..4000 takes the points at 2000, 3000 and 4000, giving (2, 5); a range past the end
    // gives (10, 10), and a reversed one gives (0, 0).
    void indexRange()
    {
        TTrendData d(1);
        fill(d, 10, [](int, qsizetype i) { return float(i); }, 0);
        QCOMPARE(d.IndexRange(0, 9000), qMakePair(qsizetype(0), qsizetype(10)));
        QCOMPARE(d.IndexRange(1500, 4000), qMakePair(qsizetype(2), qsizetype(5)));
        QCOMPARE(d.IndexRange(20000, 30000), qMakePair(qsizetype(10), qsizetype(10)));
        QCOMPARE(d.IndexRange(5000, 1000), qMakePair(qsizetype(0), qsizetype(0)));
    }

    void fewPointsAreDrawnAsTheyAre()
    {
        TTrendData d(1);
        fill(d, 10, [](int, qsizetype i) { return float(i * i); }, 0);
        TTrendDecimator dec;
        // Four points in range against 100 columns, so Prepare leaves the data undecimated.
        dec.Prepare(d, 2000, 5000, 100);
        QVERIFY(dec.Undecimated());
        QList<QPointF> pts;
        double lo = 0, hi = 0;
        QVERIFY(dec.Series(0, pts, &lo, &hi));
        // Points 2..5 and one neighbour on each side.
        QCOMPARE(pts.size(), 6);
        // Points are (time, value): the neighbour before 2000 is point 1 at 1000 with value 1 * 1
        // = 1.
        QCOMPARE(pts.first(), QPointF(1000, 1));
        QCOMPARE(pts.last(), QPointF(6000, 36));
        // lo and hi cover only the points inside the range: 2 * 2 = 4 and 5 * 5 = 25, not the
        // neighbours 1 and 36.
        QCOMPARE(lo, 4.0);
        QCOMPARE(hi, 25.0);
    }

    void decimationKeepsEveryColumnsExtremes_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::newRow("full range") << 300 << qint64(0) << qint64(99'999'000);
        QTest::newRow("zoomed") << 250 << qint64(20'000'000) << qint64(23'000'000);
        QTest::newRow("one column") << 1 << qint64(0) << qint64(99'999'000);
    }
    void decimationKeepsEveryColumnsExtremes()
    {
        QFETCH(int, columns);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        TTrendData d(2);
        QRandomGenerator rng(7);
        // Series 0 is random from a fixed seed, so every run checks the same data; series 1 is a
        // sawtooth repeating every 977 points.
        fill(d, 100'000, [&](int s, qsizetype i) { return s == 0 ? float(rng.bounded(1000)) : float(i % 977); }, 0);
        TTrendDecimator dec;
        dec.Prepare(d, from, to, columns);
        QVERIFY(!dec.Undecimated());
        const auto [first, last] = d.IndexRange(from, to);
        // PointsInRange counts the stored points in the range, not the points drawn.
        QCOMPARE(dec.PointsInRange(), last - first);
        for (int s = 0; s < 2; ++s) {
            QList<QPointF> pts;
            double lo = 0, hi = 0;
            QVERIFY(dec.Series(s, pts, &lo, &hi));
            // At most a lowest and a highest point per column, plus one neighbour on each side.
            QVERIFY(pts.size() <= 2 * columns + 2);
            // Times never go back, so the line is drawn left to right.
            for (qsizetype i = 1; i < pts.size(); ++i)
                QVERIFY(pts[i].x() >= pts[i - 1].x());
            // Brute force: per column the lowest and highest value are among the drawn points.
            const double span = double(to - from);
            for (int c = 0; c < columns; ++c) {
                // Column c covers times [c0, c1); for the full range with 300 columns the span is
                // 99,999,000 ms, so column 0 is [0, 333330).
                const qint64 c0 = from + qint64(span * c / columns);
                // The last column ends at to + 1, so a point lying exactly at to is counted in it.
                const qint64 c1 = c + 1 == columns ? to + 1 : from + qint64(span * (c + 1) / columns);
                float mn = 1e9f, mx = -1e9f;
                bool any = false;
                for (qsizetype i = first; i < last; ++i) {
                    if (d.Time(i) < c0 || d.Time(i) >= c1)
                        continue;
                    mn = std::min(mn, d.Value(s, i));
                    mx = std::max(mx, d.Value(s, i));
                    any = true;
                }
                // A zoomed column with no stored point has no extremes to check.
                if (!any)
                    continue;
                auto has = [&](float y) {
                    return std::any_of(pts.begin(), pts.end(), [&](const QPointF &p) {
                        // Compares exactly, because a drawn point carries the stored float widened
                        // to double.
                        return p.x() >= c0 && p.x() < c1 && p.y() == double(y);
                    });
                };
                QVERIFY2(has(mn) && has(mx), qPrintable(QStringLiteral("column %1 of series %2").arg(c).arg(s)));
            }
            // lo and hi must be the lowest and highest stored values of the whole range
            // first..last, not of the drawn points.
            const auto [mnIt, mxIt] =
                std::minmax_element(d.Values(s).begin() + first, d.Values(s).begin() + last);
            QCOMPARE(lo, double(*mnIt));
            QCOMPARE(hi, double(*mxIt));
        }
    }

    void emptyRangeDrawsOnlyNeighbours()
    {
        TTrendData d(1);
        fill(d, 5, [](int, qsizetype i) { return float(i); }, 0);
        TTrendDecimator dec;
        // No point falls between 1500 and 1900, as points lie at whole seconds.
        dec.Prepare(d, 1500, 1900, 10);
        QList<QPointF> pts;
        // Series reports false for a range without points, yet still hands over the neighbours at
        // 1000 and 2000.
        QVERIFY(!dec.Series(0, pts));
        QCOMPARE(pts.size(), 2); // the line still crosses the view
        QVERIFY(!dec.Series(3, pts)); // no such series
        // For a series the store does not have, the list comes back empty, so Series clears what
        // the earlier call left in it.
        QVERIFY(pts.isEmpty());
    }

    void memoryPerPointStaysSmall()
    {
        // Five series grown point by point, as polling grows them.
        TTrendData d(5);
        fill(d, 200'000, [](int s, qsizetype i) { return float(s + i); });
        // Bytes per stored value, time column and validity shared out across the five series.
        const double perPointPerSeries = double(d.MemoryBytes()) / (double(d.Count()) * d.SeriesCount());
        QVERIFY2(perPointPerSeries <= 40.0, qPrintable(QString::number(perPointPerSeries)));
        // Also for a single series, which carries the whole time column alone.
        TTrendData one(1);
        fill(one, 200'000, [](int, qsizetype i) { return float(i); });
        // With one series the whole time column is charged to it, so this is the harder bound.
        QVERIFY(double(one.MemoryBytes()) / double(one.Count()) <= 40.0);
    }
};

QTEST_MAIN(TestTrendData)
#include "tst_trend_data.moc"
