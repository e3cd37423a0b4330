// SPDX-License-Identifier: GPL-3.0-or-later
#include "network/batch_walker.h"

#include "hart/hart_generic.h"

namespace orvex {

int TBatchWalker::Size() const { return int(FList.size()); }

namespace {

// A step that sends a request: neither a control step nor a separator.
bool IsCommandStep(const TBatchListItem &item) { return !item.IsControlStep() && !item.IsSeparatorStep(); }

} // namespace

TBatchWalker::TBatchWalker(const std::vector<TBatchListItem> &list, TWalkMode mode) : FList(list), FMode(mode) {}

TBatchListItem TBatchWalker::Current() const
{
    if (FIndex < 0 || FIndex >= Size())
        return {};
    return FList[size_t(FIndex)];
}

void TBatchWalker::Next()
{
    ++FIndex;
    if (FMode == bwm_Circle && FIndex >= Size()) {
        FIndex = 0;
        if (OnWrap)
            OnWrap();
    }
}

void TBatchWalker::JumpPastSection()
{
    const int from = FIndex;
    for (int i = from + 1; i < Size(); ++i) {
        if (!FList[size_t(i)].SeparatorCFnc)
            continue;
        FPosition += i - from;
        FIndex = i;
        const TBatchListItem closing = FList[size_t(i)];
        closing.SeparatorCFnc();
        // A separator at the very end leads round to the first step (or off the end of a
        // batch run once): the rest of the failed section never runs, so nothing past the
        // failure can mark its data good.
        Next();
        return;
    }
    for (int i = from + 1; i < Size(); ++i) {
        if (IsCommandStep(FList[size_t(i)])) {
            FPosition += i - from;
            FIndex = i;
            return;
        }
    }
    FPosition += Size() - from;
    FIndex = Size() - 1;
    Next();
}

TBatchWalker::TWalkStop TBatchWalker::Settle()
{
    // In a circle, a round without a step to run would never end.
    int visited = 0;
    for (;;) {
        if (FIndex < 0 || FIndex >= Size() || ++visited > Size())
            return FStop = bws_End;
        const TBatchListItem item = FList[size_t(FIndex)];
        if (item.IsSeparatorStep()) {
            ++FPosition;
            Next();
            continue;
        }
        if (!item.IsControlStep())
            return FStop = bws_Query;
        switch (item.ControlAndAnswerFnc()) {
        case ctl_GoOn:
            if (OnGoOn)
                OnGoOn();
            ++FPosition;
            Next();
            break;
        case ctl_SkipNext:
            FPosition += 2;
            Next();
            Next();
            break;
        case ctl_SkipSection: JumpPastSection(); break;
        default: return FStop = bws_Abandoned;
        }
    }
}

TBatchWalker::TWalkStop TBatchWalker::Start()
{
    FIndex = 0;
    FPosition = 0;
    return Settle();
}

TBatchWalker::TWalkStop TBatchWalker::Advance(bool *repeated)
{
    if (repeated)
        *repeated = false;
    if (FIndex >= 0 && FIndex < Size()) {
        const TBatchListItem item = FList[size_t(FIndex)];
        if (item.IndexFnc && item.IndexFnc() != IndexDone) {
            ++FPosition;
            if (repeated)
                *repeated = true;
            return FStop = bws_Query;
        }
    }
    if (FIndex < Size())
        Next();
    if (Settle() == bws_Query)
        ++FPosition;
    return FStop;
}

TBatchWalker::TWalkStop TBatchWalker::SkipSection()
{
    if (FIndex < 0 || FIndex >= Size())
        return FStop = bws_End;
    JumpPastSection();
    if (Settle() == bws_Query)
        ++FPosition;
    return FStop;
}

} // namespace orvex
