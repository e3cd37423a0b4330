// SPDX-License-Identifier: GPL-3.0-or-later
// The list of calibration points: measured (source) and real (target) distance with the
// settling tolerance of each point. A point whose target lies within the duplicate range
// of one already held is not added.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace orvex {

enum TBTItemState { BTItemS_NotChecked, BTItemS_ItemValueOk };

struct TCalTableItem_V3 {
    int NoIndex = 0;
    int ItemNumber = 0;
    double SourceValue = 0; // measured by the device
    double TargetValue = 0; // the real distance
    double ExtraValue = 0;  // settling tolerance
    uint8_t SourceUnitCode = 0, TargetUnitCode = 0, ExtraUnitCode = 0;
    QString SourceUnitStr, TargetUnitStr, ExtraUnitStr;
    QString Status;
    TBTItemState ItemState = BTItemS_NotChecked;
};

enum TCalDuplicates { dupIgnore, dupAccept };

class TCalTableHolder_V3 {
public:
    void Configure(uint8_t sourceCode, const QString &sourceUnit, uint8_t targetCode, const QString &targetUnit,
                   uint8_t extraCode, TCalDuplicates duplicates, double duplicateRange);
    void Clear() { FItems.clear(); }
    // False (nothing added, no error) for a duplicate target under dupIgnore.
    bool Add(double source, double target, double extra);
    void SetAllItemState(TBTItemState state);

    int Count() const { return int(FItems.size()); }
    const TCalTableItem_V3 &Item(int index) const { return FItems.at(index); }
    const TCalTableItem_V3 &First() const { return FItems.first(); }
    const TCalTableItem_V3 &Last() const { return FItems.last(); }

private:
    QList<TCalTableItem_V3> FItems;
    uint8_t FSourceCode = 0, FTargetCode = 0, FExtraCode = 0;
    QString FSourceUnit, FTargetUnit;
    TCalDuplicates FDuplicates = dupIgnore;
    double FDuplicateRange = 0;
};

} // namespace orvex
