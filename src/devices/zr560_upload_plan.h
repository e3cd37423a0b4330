// SPDX-License-Identifier: GPL-3.0-or-later
// TZR560UploadPlan: what a "Send" of a ZR560's settings writes, decided without a window.
// Given the parameter list, the table and the user's answers so far it says which question
// to ask first, or why nothing may be sent, or, once everything is decided, appends the
// commands to the device object's batch. The programming window turns its questions into
// dialogs; orvex-cli turns them into options or refusals.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace orvex {

class THART_QorZR560;

class TZR560UploadPlan {
public:
    enum TStep {
        up_Question, // answer Question with Answer()
        up_Stopped,  // nothing is sent; Text says why (empty after the user's Cancel)
        up_Ready,    // every question answered: Build() appends the commands
    };
    enum TQuestion {
        uq_None,
        uq_SendChangedTable,   // Yes: the table goes along; No: the table change is dropped
        uq_DeleteEmptyTable,   // Yes: the device's table is cleared; No: the table is left alone
        uq_FixIncorrectTable,  // Yes: stop and show the table; No: the table is left alone
        uq_DeleteTableOfFile,  // a loaded file asked to clear the table: Yes clears, No leaves it
    };
    enum TAnswer { ua_Yes, ua_No, ua_Cancel };

    struct TDecision {
        TStep Step = up_Ready;
        TQuestion Question = uq_None;
        QString Text;               // the question, or why nothing is sent
        bool ShowTablePage = false; // the table is what the user must look at
    };

    // fileAskedTableDelete: a parameter file loaded into the list carried an empty table.
    TZR560UploadPlan(THART_QorZR560 &device, bool fileAskedTableDelete);

    // The first decision: a refusal, the first question, or ready.
    TDecision Start();
    // The answer to the question of the last decision; the next decision.
    TDecision Answer(TAnswer answer);
    // Once ready: marks every used, changed, writable parameter for the upload, runs the
    // setting check and appends the commands (the table clear, the parameters with the
    // table, or the table alone) to the device's batch list. up_Stopped with the reason
    // and nothing appended when the check or the units refuse; up_Ready otherwise.
    TDecision Build();

    bool TableGoes() const { return FTableGoes; }
    bool TableCleared() const { return FClearTable; }
    int MarkedCount() const { return FMarked; }
    // The setting check's code when Build() stopped on it, else 0.
    uint16_t CheckCode() const { return FCheckCode; }
    // What the upload writes, a line per parameter ("Tank height (1.1.1) = 8.5 m") and the
    // table; filled by Build().
    QStringList Summary() const { return FSummary; }

private:
    TDecision AfterTableDecided(bool decided);
    TDecision Stop(const QString &text, bool showTable = false);

    THART_QorZR560 &FDevice;
    bool FFileAskedTableDelete = false;
    bool FTableGoes = false;
    bool FClearTable = false;
    bool FDecided = false;
    TQuestion FPending = uq_None;
    int FMarked = 0;
    uint16_t FCheckCode = 0;
    QStringList FSummary;
};

// The parameters a "Send" would write now, in list order: every used, changed, writable
// one (what Build() marks); the table goes besides when zp_VMTChanged is ticked.
QList<int> ZR560UploadNumbers(THART_QorZR560 &device);

// The window's rule when the user picks a current output mode: the volume modes switch the
// linearisation on (and mark the table changed); true when the user should be asked to fill
// the table. Any other mode switches the linearisation off.
bool ZR560OutputModeChosen(THART_QorZR560 &device, int mode);

// The question texts and refusals of the upload and the table, for the windows and tests.
namespace ZR560UploadTexts {
QString TableNotFilled();
QString TableNotCorrect();
QString Value20mATooHigh();
QString SendChangedTable();
QString DeleteEmptyTable();
QString FixIncorrectTable();
QString FillTableNow();
QString TableInUse();
QString DeleteWholeTable();
} // namespace ZR560UploadTexts

} // namespace orvex
