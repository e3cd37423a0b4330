// SPDX-License-Identifier: GPL-3.0-or-later
#include "cal_table.h"

#include <cmath>

namespace orvex {

// Keeps the unit codes, unit texts and duplicate policy that Add copies into each later item;
// items already held keep the values they were added with.
void TCalTableHolder_V3::Configure(uint8_t sourceCode, const QString &sourceUnit, uint8_t targetCode,
                                   const QString &targetUnit, uint8_t extraCode, TCalDuplicates duplicates,
                                   double duplicateRange)
{
    FSourceCode = sourceCode;
    FSourceUnit = sourceUnit;
    FTargetCode = targetCode;
    FTargetUnit = targetUnit;
    FExtraCode = extraCode;
    FDuplicates = duplicates;
    FDuplicateRange = duplicateRange;
}

bool TCalTableHolder_V3::Add(double source, double target, double extra)
{
    // Under dupIgnore a target within FDuplicateRange of any held target, bound included, is
    // refused: with a range of 0.5 and 100.0 held, every target from 99.5 to 100.5 is left out.
    // dupAccept skips the check.
    if (FDuplicates == dupIgnore) {
        for (const TCalTableItem_V3 &it : FItems)
            if (std::fabs(it.TargetValue - target) <= FDuplicateRange)
                return false;
    }
    TCalTableItem_V3 item;
    // Numbering is one-based from the count before the append, so the third item gets 3; after
    // Clear it starts at 1 again.
    item.NoIndex = int(FItems.size()) + 1;
    item.ItemNumber = item.NoIndex;
    item.SourceValue = source;
    item.TargetValue = target;
    item.ExtraValue = extra;
    item.SourceUnitCode = FSourceCode;
    item.SourceUnitStr = FSourceUnit;
    item.TargetUnitCode = FTargetCode;
    item.TargetUnitStr = FTargetUnit;
    item.ExtraUnitCode = FExtraCode;
    FItems.append(item);
    return true;
}

void TCalTableHolder_V3::SetAllItemState(TBTItemState state)
{
    for (TCalTableItem_V3 &it : FItems)
        it.ItemState = state;
}

} // namespace orvex
