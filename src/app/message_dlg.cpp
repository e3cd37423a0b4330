// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/message_dlg.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

namespace orvex {

namespace {

// Function-local static, empty until SetAnswerer. While set, every message box is answered by it
// instead of being shown.
std::function<int(const TMessageDlg::Request &)> &answerer()
{
    static std::function<int(const TMessageDlg::Request &)> a;
    return a;
}

std::function<QString(const QString &)> &fileAnswerer()
{
    static std::function<QString(const QString &)> a;
    return a;
}

// Boxes shown and not yet finished. Ask decrements it when a box finishes, AskNow after exec
// returns.
int openBoxes = 0;

QString titleOf(TMessageDlg::Kind kind)
{
    switch (kind) {
    case TMessageDlg::Warning:
        return QStringLiteral("Warning");
    case TMessageDlg::Error:
        return QStringLiteral("Error");
    case TMessageDlg::Confirmation:
        return QStringLiteral("Confirm");
    case TMessageDlg::Information:
        break;
    }
    return QStringLiteral("Information");
}

QMessageBox::Icon iconOf(TMessageDlg::Kind kind)
{
    switch (kind) {
    case TMessageDlg::Warning:
        return QMessageBox::Warning;
    case TMessageDlg::Error:
        return QMessageBox::Critical;
    case TMessageDlg::Confirmation:
        return QMessageBox::Question;
    case TMessageDlg::Information:
        break;
    }
    return QMessageBox::Information;
}

struct ButtonMap {
    int ours;
    QMessageBox::StandardButton qt;
};
// Our button values act as bit flags in makeBox; answerOf maps back the other way.
constexpr ButtonMap kButtons[] = {
    {TMessageDlg::Ok, QMessageBox::Ok},         {TMessageDlg::Yes, QMessageBox::Yes},
    {TMessageDlg::No, QMessageBox::No},         {TMessageDlg::Cancel, QMessageBox::Cancel},
    {TMessageDlg::Retry, QMessageBox::Retry},   {TMessageDlg::Ignore, QMessageBox::Ignore},
    {TMessageDlg::Abort, QMessageBox::Abort},
};

// The box deletes itself once closed and blocks the whole application. Cancel, when offered, is
// also the Escape answer.
QMessageBox *makeBox(QWidget *parent, TMessageDlg::Kind kind, const QString &text, int buttons)
{
    auto *box = new QMessageBox(iconOf(kind), titleOf(kind), text, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    for (const ButtonMap &b : kButtons)
        if (buttons & b.ours)
            box->addButton(b.qt);
    if (buttons & TMessageDlg::Cancel)
        box->setEscapeButton(QMessageBox::Cancel);
    return box;
}

int answerOf(int qtButton)
{
    for (const ButtonMap &b : kButtons)
        if (b.qt == qtButton)
            return b.ours;
    // Any result not in the table counts as Cancel.
    return TMessageDlg::Cancel;
}

} // namespace

void TMessageDlg::Show(QWidget *parent, Kind kind, const QString &text)
{
    Ask(parent, kind, text, Ok, {});
}

void TMessageDlg::Ask(QWidget *parent, Kind kind, const QString &text, int buttons, std::function<void(int)> done)
{
    // With an answerer, done runs before Ask returns; otherwise it runs later, when the box
    // finishes.
    if (answerer()) {
        const int answer = answerer()(Request{kind, text, buttons});
        if (done)
            done(answer);
        return;
    }
    QMessageBox *box = makeBox(parent, kind, text, buttons);
    ++openBoxes;
    QObject::connect(box, &QMessageBox::finished, box, [done = std::move(done)](int result) {
        --openBoxes;
        if (done)
            done(answerOf(result));
    });
    // open() returns at once; the answer reaches done through the finished signal.
    box->open();
}

int TMessageDlg::AskNow(QWidget *parent, Kind kind, const QString &text, int buttons)
{
    if (answerer())
        return answerer()(Request{kind, text, buttons});
    QPointer<QMessageBox> box = makeBox(parent, kind, text, buttons);
    // Auto-delete is switched off so the box still exists after exec and is deleted here exactly
    // once.
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    ++openBoxes;
    const int result = box->exec();
    --openBoxes;
    delete box.data();
    return answerOf(result);
}

QString TMessageDlg::SaveFileName(QWidget *parent, const QString &startName, const QString &filter,
                                  const QString &defaultSuffix)
{
    // The file answerer is given the start name and returns the chosen path. An empty string means
    // cancelled, as with the dialog.
    if (fileAnswerer())
        return fileAnswerer()(startName);
    QFileDialog dialog(parent, QString(), startName, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The program asks about existing files itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Example: "Data|*.dat;*.txt|All|*.*" becomes "Data (*.dat *.txt);;All (*.*)". A trailing unpaired
// part is dropped.
QString TMessageDlg::QtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << QStringLiteral("%1 (%2)").arg(parts.at(i), patterns);
    }
    return out.join(QStringLiteral(";;"));
}

namespace {

// Returns the pair index of the first pattern that matches the file name's last path segment; no
// match gives 0.
int filterIndexOf(const QString &filter, const QString &fileName)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        for (const QString &pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (QDir::match(pattern, fileName.section(QLatin1Char('/'), -1)))
                return int(i / 2);
    return 0;
}

} // namespace

QString TMessageDlg::SaveFileName(QWidget *parent, const QString &title, const QString &startName,
                                  const QString &filter, int *filterIndex)
{
    QString name;
    int index = 0;
    if (fileAnswerer()) {
        name = fileAnswerer()(startName);
        index = filterIndexOf(filter, name);
    } else {
        QFileDialog dialog(parent, title, startName, QtFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            name = dialog.selectedFiles().first();
            // indexOf gives -1 when the selected filter is not found; this is clamped to 0 below.
            index = int(QtFilter(filter).split(QStringLiteral(";;")).indexOf(dialog.selectedNameFilter()));
        }
    }
    if (filterIndex)
        *filterIndex = index < 0 ? 0 : index;
    return name;
}

QString TMessageDlg::OpenFileName(QWidget *parent, const QString &title, const QString &filter, const QString &start)
{
    // Here the answerer is given the title, not the start folder.
    if (fileAnswerer())
        return fileAnswerer()(title);
    return QFileDialog::getOpenFileName(parent, title, start, QtFilter(filter));
}

void TMessageDlg::SetAnswerer(std::function<int(const Request &)> a) { answerer() = std::move(a); }

void TMessageDlg::SetFileAnswerer(std::function<QString(const QString &)> a) { fileAnswerer() = std::move(a); }

int TMessageDlg::OpenBoxes() { return openBoxes; }

} // namespace orvex
