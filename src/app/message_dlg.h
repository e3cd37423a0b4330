// SPDX-License-Identifier: GPL-3.0-or-later
// TMessageDlg: every message box and file chooser of the program goes through here.
// Questions are asked without a nested event loop: the box opens application-modal and
// the answer arrives through a callback, so nothing can start behind a waiting question.
// Tests put an answerer in place of the real boxes and see every text that was shown.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace orvex {

class TMessageDlg {
public:
    enum Kind { Information, Warning, Error, Confirmation };
    // Buttons and answers (the same bits).
    enum Button { Ok = 1, Yes = 2, No = 4, Cancel = 8, Retry = 16, Ignore = 32, Abort = 64 };

    struct Request {
        Kind kind = Information;
        QString text;
        int buttons = Ok;
    };

    // Shows a text with an OK button; returns at once.
    static void Show(QWidget *parent, Kind kind, const QString &text);
    // Asks a question; done gets the answer (Cancel when the box is closed otherwise).
    static void Ask(QWidget *parent, Kind kind, const QString &text, int buttons, std::function<void(int)> done);
    // Asks and waits for the answer. Only for windows that never start a network process
    // (the log window's file handling).
    static int AskNow(QWidget *parent, Kind kind, const QString &text, int buttons);
    // A file name to save under, or empty when the user cancelled.
    static QString SaveFileName(QWidget *parent, const QString &startName, const QString &filter,
                                const QString &defaultSuffix = QStringLiteral("txt"));

    // The same with a title and a filter in the program's "Text|*.a|Other|*.b;*.c" form;
    // filterIndex (when given) gets the index of the chosen pair. With the file answerer
    // the chosen pair is the first whose pattern matches the answered name (else 0).
    static QString SaveFileName(QWidget *parent, const QString &title, const QString &startName,
                                const QString &filter, int *filterIndex);
    // A file name to open, or empty when the user cancelled; the same filter form.
    // start: a folder, or a file to start at (its folder, with it chosen); empty: Qt's choice.
    static QString OpenFileName(QWidget *parent, const QString &title, const QString &filter,
                                const QString &start = QString());
    // "Text|*.a|Other|*.b;*.c" as Qt's "Text (*.a);;Other (*.b *.c)".
    static QString QtFilter(const QString &filter);

    // Test hooks. The answerer answers every box at once (the box is never shown);
    // the file answerer names the file for every save and open dialog (it gets the start
    // name, or the title of an open dialog).
    static void SetAnswerer(std::function<int(const Request &)> answerer);
    static void SetFileAnswerer(std::function<QString(const QString &startName)> answerer);
    // Boxes open right now (without an answerer).
    static int OpenBoxes();
};

} // namespace orvex
