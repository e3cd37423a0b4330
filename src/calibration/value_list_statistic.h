// SPDX-License-Identifier: GPL-3.0-or-later
// The settling statistics of a distance measurement: a ring of the latest readings, their
// mean, and the check whether the older readings all lie within a band around that mean.
#pragma once

#include <QList>

namespace orvex {

class TValueListStatisticClass {
public:
    static constexpr int kMaxWindowSize = 20;

    // Empties the ring; positions and mean 0, both direction flags false.
    void InitState();

    int ListMaxWindowSize() const { return FStatisticListMaxSize; }
    // Taken only when it differs from the capacity and is not below the trend window;
    // above 20 it becomes 20. A smaller capacity starts the ring anew.
    void SetListMaxWindowSize(int value);

    // Puts one sample into the ring, recomputes the mean and the direction flags.
    void AddORRefreshValue(float value);
    // Adds value, then checks the held samples against their own mean: n samples needed,
    // k allowed outside mean +/- band.
    bool CheckBeallasIsOKSelfAVG(int n, int k, float band, float value);
    // The check on the stored compared value, band and counts: the n - 1 values from the
    // write position onward (the oldest ones; the newest is not compared).
    bool CheckBeallasIsOK();

    float Average() const { return FAtlag; }
    bool LastValueGrowing() const { return FValueGrowUp; }
    bool LastValueDecreasing() const { return FValueDroppedDown; }
    int Count() const { return int(FValuesList.size()); }
    int OutliersFound() const { return FAktHibaSzam; }

private:
    int FTrendWSize = 4;
    bool FValueGrowUp = false;
    bool FValueDroppedDown = false;
    int FStatisticListMaxSize = 10;
    int FValueListWRIndex = 0;
    int FValueListRDIndex = 0;
    int FLastValueIndex = 0;
    float FCelErtek = 0;
    float FCelTartomany = 0;
    int FFigylendoMinMintaSzam = 0;
    int FMegengedettHibaSzam = 0;
    int FAktHibaSzam = 0;
    float FAtlag = 0;
    QList<float> FValuesList;
};

} // namespace orvex
