// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/password_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orvex {

namespace {

// There is one answerer for the whole program, held in a function-local static. While it holds a
// function, Ask calls that function instead of opening a dialog.
std::function<QString(const QString &, TPasswordDialog::TKind)> &answerer()
{
    static std::function<QString(const QString &, TPasswordDialog::TKind)> a;
    return a;
}

} // namespace

TPasswordDialog::TPasswordDialog(QWidget *parent, const QString &caption, TKind kind) : QDialog(parent), FKind(kind)
{
    setObjectName(QStringLiteral("PasswordDialog"));
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    auto *v = new QVBoxLayout(this);
    auto *f = new QFormLayout;
    FEntry = new QLineEdit;
    FEntry->setObjectName(QStringLiteral("Password"));
    FEntry->setEchoMode(QLineEdit::Password);
    // The service number entry takes its digits through a validator for 0 to 65535 and has no
    // length limit; the other kinds are limited to kMaxPasswordLength characters.
    if (kind == pk_ServiceNumber) {
        FEntry->setValidator(new QIntValidator(0, 65535, FEntry));
        f->addRow(QStringLiteral("Access code:"), FEntry);
    } else {
        FEntry->setMaxLength(kMaxPasswordLength);
        f->addRow(kind == pk_NewPassword ? QStringLiteral("New password:") : QStringLiteral("Password:"), FEntry);
    }
    // Only a new password gets the second entry. FRepeat stays null for the other kinds, and both
    // accept and Ask test for that.
    if (kind == pk_NewPassword) {
        FRepeat = new QLineEdit;
        FRepeat->setObjectName(QStringLiteral("PasswordAgain"));
        FRepeat->setEchoMode(QLineEdit::Password);
        FRepeat->setMaxLength(kMaxPasswordLength);
        f->addRow(QStringLiteral("Password again:"), FRepeat);
    }
    v->addLayout(f);
    FError = new QLabel;
    FError->setStyleSheet(QStringLiteral("color: #b00000;"));
    // The error line stays hidden until accept finds a problem.
    FError->hide();
    v->addWidget(FError);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    v->addWidget(buttons);
}

void TPasswordDialog::accept()
{
    QString error;
    // The rules are checked in order and the first failure wins: an empty entry, then a service
    // number above 65535, then two entries that differ. On any error the message is shown and the
    // dialog stays open.
    if (FEntry->text().isEmpty())
        error = QStringLiteral("Please enter the password!");
    else if (FKind == pk_ServiceNumber && FEntry->text().toInt() > 65535)
        error = QStringLiteral("The access code is a number from 0 to 65535!");
    else if (FRepeat && FRepeat->text() != FEntry->text())
        error = QStringLiteral("The two passwords are not the same!");
    if (!error.isEmpty()) {
        FError->setText(error);
        FError->show();
        return;
    }
    QDialog::accept();
}

void TPasswordDialog::Ask(QWidget *parent, const QString &caption, TKind kind, std::function<void(const QString &)> done)
{
    // With an answerer set, no widget is made and done runs before Ask returns, receiving whatever
    // the answerer gave.
    if (answerer()) {
        const QString entry = answerer()(caption, kind);
        if (done)
            done(entry);
        return;
    }
    auto *dlg = new TPasswordDialog(parent, caption, kind);
    // The dialog deletes itself when it closes, so the pointer captured below is used only inside
    // the finished handler.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    connect(dlg, &QDialog::finished, dlg, [dlg, done = std::move(done)](int result) {
        // A rejected dialog gives an empty entry, and an empty entry is how done tells a cancel
        // from an answer.
        const QString entry = result == QDialog::Accepted ? dlg->Entry()->text() : QString();
        // The entry leaves the widget at once.
        dlg->Entry()->clear();
        if (dlg->Repeat())
            dlg->Repeat()->clear();
        if (done)
            done(entry);
    });
    // open returns at once; the answer arrives later through the finished handler.
    dlg->open();
}

// Setting an empty function removes the answerer, and Ask opens the dialog again.
void TPasswordDialog::SetAnswerer(std::function<QString(const QString &, TKind)> a) { answerer() = std::move(a); }

} // namespace orvex
