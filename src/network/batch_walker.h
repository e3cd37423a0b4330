// SPDX-License-Identifier: GPL-3.0-or-later
// TBatchWalker: the rules of a device's batch steps, read in one place. Whoever works
// through a batch list step by step (the network's single-device batch, the recording
// cycle that goes round its batch, the tests) walks it with this class: which step comes
// next, what a control step's result means, how an indexed step repeats, and where the
// section of a failed command ends. The walker reads and calls the steps; building,
// sending and judging the requests stays with its user.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orvex {

struct TBatchListItem;

class TBatchWalker {
public:
    // A batch runs once; a recording batch goes round and round.
    enum TWalkMode { bwm_Once, bwm_Circle };
    // Where a walk stopped.
    enum TWalkStop {
        bws_Query,     // on a query step: build its request and send it
        bws_End,       // past the last step of a batch run once (or a circle without a query step)
        bws_Abandoned, // a control step answered 0, or a result it has no meaning for
    };
    // What a control step answers.
    enum TControlResult : uint8_t {
        ctl_Abandon = 0,     // the batch ends here
        ctl_GoOn = 1,        // on to the following step
        ctl_SkipNext = 2,    // the following step is passed over
        ctl_SkipSection = 3, // on past the section's separator, which is called
    };
    // The index function's answer when its step is done.
    static constexpr uint8_t IndexDone = 255;

    // A new walker stands on the first step without having looked at it: a caller that
    // built its one command itself may go straight to Advance. The list is read afresh at
    // every move (a step may change the list it came from), so it must outlive the walker.
    TBatchWalker(const std::vector<TBatchListItem> &list, TWalkMode mode);

    // A control step answered 1 (before the walk moves on).
    std::function<void()> OnGoOn;
    // The walk went on from the last step to the first (circle mode).
    std::function<void()> OnWrap;

    int Index() const { return FIndex; }
    // Steps run or passed since the start: 0 on the first query step, one more for each
    // repeat, step passed and step run after it (the progress the windows are shown).
    int32_t Position() const { return FPosition; }
    TWalkStop Stop() const { return FStop; }
    bool OnQueryStep() const { return FStop == bws_Query; }
    // The step the walk stands on; an empty step past the end. A copy: calling its
    // functions may change the list.
    TBatchListItem Current() const;

    // Settles on the first query step: control steps decide, separators reached in order
    // are passed without a call.
    TWalkStop Start();
    // The current step's answer was handled. An index function that does not answer 255
    // runs the step again (*repeated true); otherwise the walk moves on to the next query
    // step.
    TWalkStop Advance(bool *repeated = nullptr);
    // The current step failed (a command without a good answer in the recording cycle):
    // the walk jumps past the section it belongs to and settles on the next query step.
    TWalkStop SkipSection();

private:
    // Out of line: the step type is only declared here.
    int Size() const;
    // One step on; in a circle, past the last step to the first.
    void Next();
    // From the current step on, past the next step that closes a section (calling its
    // separator function); without one, to the next command step; without that, past the
    // end.
    void JumpPastSection();
    TWalkStop Settle();

    const std::vector<TBatchListItem> &FList;
    TWalkMode FMode;
    int FIndex = 0;
    int32_t FPosition = 0;
    TWalkStop FStop = bws_Query;
};

} // namespace orvex
