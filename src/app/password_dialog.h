// SPDX-License-Identifier: GPL-3.0-or-later
// TPasswordDialog: the password questions of the device windows ("Device password...",
// "Device write protection...", "Device Access password..."). The entry is never echoed;
// the answer arrives through a callback (empty: cancelled), like the program's message
// boxes, and tests put an answerer in place of the dialog.
#pragma once

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;

namespace orvex {

class TPasswordDialog : public QDialog {
    Q_OBJECT
public:
    enum TKind {
        pk_Password,      // one entry (a customer password, at most 9 characters)
        pk_NewPassword,   // a new password entered twice
        pk_ServiceNumber, // a number 0 to 65535
    };
    static constexpr int kMaxPasswordLength = 9;

    TPasswordDialog(QWidget *parent, const QString &caption, TKind kind);

    // Asks; done gets the entry, or an empty text when the user cancelled.
    static void Ask(QWidget *parent, const QString &caption, TKind kind, std::function<void(const QString &)> done);
    // Test hook: answers every question at once with the caption given.
    static void SetAnswerer(std::function<QString(const QString &caption, TKind kind)> answerer);

    QLineEdit *Entry() const { return FEntry; }
    QLineEdit *Repeat() const { return FRepeat; }

    void accept() override;

private:
    TKind FKind;
    QLineEdit *FEntry;
    QLineEdit *FRepeat = nullptr;
    QLabel *FError;
};

} // namespace orvex
