// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the verbs' arguments: numbers, "--name VALUE" options, and the options of the
// line (port and timing) that the verbs on a serial port share.
#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>

namespace cli {

// Parses a whole number (decimal, or hex with 0x) within min..max; spaces around it are allowed.
bool parseInt(const QString &text, long long min, long long max, long long *value);
// The same for an int, taking the text as it stands (" 0x10" is no number here).
bool toInt(const QString &text, int min, int max, int *value);
// Parses a finite number ("2.5", "-1e3").
bool parseFloat(const QString &text, float *value);

// A device's unique (long) address: ten hex digits, as "E0F1000111", "0xE0F1000111" or
// "E0 F1 00 01 11" (as detect and identify print it). The first byte keeps its low six
// bits, the ones a long frame carries.
bool parseLongAddress(const QString &text, std::array<uint8_t, 5> *address);
// "E0 F1 00 01 11".
QString longAddressText(const std::array<uint8_t, 5> &address);

// Why the text cannot be a long tag (more than 32 characters, or one outside ISO Latin-1),
// or empty when it can.
QString longTagError(const QString &text);

// Takes "--name VALUE" (its first occurrence) out of args; false when the value is missing.
bool takeOption(QStringList &args, const char *name, QString *value, bool *given);

// What to add when a .csv or .txt file did not read: the separators it was read with and the
// options that name the ones it was saved with (another locale writes other separators).
QString separatorHint(QChar decimal, QChar list);

struct LineOptions {
    QString port;
    int waitTimeout = 800; // the network settings' defaults
    int gapTime = 800;
    bool frameEnd = true;
};

// Reads one option of the line at args[i] (and its value). Returns true when it was a line
// option; *error is set when its value is wrong.
bool parseLineOption(const QStringList &args, int &i, LineOptions &o, QString *error);

// Reads a verb's arguments in order: the options of the line go into line, every other
// argument to own(i), which reads it (moving i past a value it takes) and returns an error
// text or an empty one. Then --port must have been given. The first error text, or empty.
QString parseLineArgs(const QStringList &args, LineOptions &line, const std::function<QString(int &i)> &own);

} // namespace cli
