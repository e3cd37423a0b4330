// SPDX-License-Identifier: GPL-3.0-or-later
// The settings file of a HART device without a parameter list: the universal settings a
// programming window sends (tag, descriptor, date, message, final assembly number, long
// tag) with the identity of the device they were saved from, as "Key=Value" lines of
// UTF-8 text. The polling address is left out: loaded into another device on the same
// loop it would clash.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>

namespace orvex {

class TDeviceIdentData;

struct TUniversalSettings {
    std::optional<QString> Tag, Descriptor, Message, LongTag;
    std::optional<QDate> Date;
    std::optional<uint32_t> FinalAssemblyNumber;
};

// The identity a file names.
struct TUniversalSettingsSource {
    int FactoryID = -1;
    int TypeID = -1;
    int64_t DevID = -1;
};

struct TUniversalSettingsFile {
    static constexpr const char *kExtension = ".hds";
    static constexpr const char *kFirstLine = "; Orvex HART device settings";

    // The file's text.
    static QByteArray Text(const TDeviceIdentData &identity, const TUniversalSettings &settings);
    // Written through a temporary file; false with the reason.
    static bool Save(const QString &fileName, const TDeviceIdentData &identity, const TUniversalSettings &settings,
                     QString *error);
    // Parses a file's text: every value is checked against the device's own limits (tag 8
    // characters, descriptor 16, message and long tag 32, the final assembly number 24
    // bits, a valid date). False with the first fault and its line.
    static bool Parse(const QByteArray &text, TUniversalSettings &settings, TUniversalSettingsSource &source,
                      QString *error);
    // Reads (a size-bounded regular file) and parses.
    static bool Load(const QString &fileName, TUniversalSettings &settings, TUniversalSettingsSource &source,
                     QString *error);
};

} // namespace orvex
