// SPDX-License-Identifier: GPL-3.0-or-later
#include "value_list_statistic.h"

namespace orvex {

void TValueListStatisticClass::InitState()
{
    FValuesList.clear();
    FValueListWRIndex = 0;
    FValueListRDIndex = 0;
    FLastValueIndex = 0;
    FAtlag = 0;
    FValueGrowUp = false;
    FValueDroppedDown = false;
}

void TValueListStatisticClass::SetListMaxWindowSize(int value)
{
    // A value equal to the capacity, or below the trend window, is ignored.
    if (value == FStatisticListMaxSize || value < FTrendWSize)
        return;
    if (value > kMaxWindowSize)
        value = kMaxWindowSize;
    // Checked again after the clamp: at capacity 20 a request for 30 becomes 20 and changes
    // nothing.
    if (value == FStatisticListMaxSize)
        return;
    FStatisticListMaxSize = value;
    // Positions of a larger ring would point past a smaller one.
    if (FValuesList.size() > value)
        InitState();
}

void TValueListStatisticClass::AddORRefreshValue(float value)
{
    // Until the ring is full a sample is appended and the write position stays 0. Once full, the
    // sample overwrites the slot at the write position, which then moves on modulo the size. In a
    // ring filled from empty, that leaves the write position on the oldest sample.
    if (FValuesList.size() < FStatisticListMaxSize) {
        FValuesList.append(value);
        FValueListRDIndex = 0;
        FLastValueIndex = int(FValuesList.size()) - 1;
    } else {
        if (FValueListWRIndex >= FValuesList.size())
            FValueListWRIndex = 0;
        FValuesList[FValueListWRIndex] = value;
        FLastValueIndex = FValueListWRIndex;
        FValueListWRIndex = (FValueListWRIndex + 1) % int(FValuesList.size());
    }
    // The mean is taken anew over every held sample; with 1, 2 and 3 held it is 2.
    double sum = 0;
    for (float v : FValuesList)
        sum += v;
    FAtlag = float(sum / FValuesList.size());
    const float newest = FValuesList.at(FLastValueIndex);
    // The band used here is the one stored by the previous CheckBeallasIsOKSelfAVG, which sets it
    // only after this call; on the first call it is 0.
    FValueGrowUp = newest > FAtlag + FCelTartomany;
    FValueDroppedDown = newest < FAtlag - FCelTartomany;
}

bool TValueListStatisticClass::CheckBeallasIsOKSelfAVG(int n, int k, float band, float value)
{
    AddORRefreshValue(value);
    // The compared value becomes the fresh mean, which already includes the newest sample.
    FCelErtek = FAtlag;
    FCelTartomany = band;
    FFigylendoMinMintaSzam = n;
    FMegengedettHibaSzam = k;
    return CheckBeallasIsOK();
}

bool TValueListStatisticClass::CheckBeallasIsOK()
{
    FAktHibaSzam = 0;
    const int held = int(FValuesList.size());
    // False when fewer than n samples are held or n is below 1. An empty ring is covered too.
    if (held == 0 || held < FFigylendoMinMintaSzam || FFigylendoMinMintaSzam < 1)
        return false;
    // Starts at the write position, where the oldest sample lies. With n = 5 and a full ring of 10
    // whose write position is 3, slots 3 to 6 are checked. Once more than k samples fall outside
    // the band, it returns false at once, with the count found so far.
    int pos = FValueListWRIndex % held;
    for (int i = 0; i < FFigylendoMinMintaSzam - 1; ++i) {
        const float v = FValuesList.at(pos);
        if (v > FCelErtek + FCelTartomany || v < FCelErtek - FCelTartomany) {
            if (++FAktHibaSzam > FMegengedettHibaSzam)
                return false;
        }
        pos = (pos + 1) % held;
    }
    return FAktHibaSzam <= FMegengedettHibaSzam;
}

} // namespace orvex
