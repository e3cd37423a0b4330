// SPDX-License-Identifier: GPL-3.0-or-later
// The communication log of one network (or of the whole program): the line store with
// its limits, the error list, the frame dumps, saving and auto-appending to text files,
// and counters of the traffic. The log window shows this model; the transport and the
// network engine write to it.
#pragma once

#include "hart/hart_frame.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class QFile;

namespace orvex {

enum TLogClassType {
    LogClass_None,
    LogClass_AutoByClassName, // a request to choose the class from its name; never stored
    LogClass_STX,
    LogClass_FERR,
    LogClass_ERR,
    LogClass_ACK,
    LogClass_Retry,
    LogClass_Failure,
    LogClass_Warning,
};
constexpr int LogClassTypeCount = LogClass_Warning + 1;

// A set of log classes.
class TLogClassTypeSets {
public:
    constexpr TLogClassTypeSets() = default;
    constexpr TLogClassTypeSets(std::initializer_list<TLogClassType> types)
    {
        for (TLogClassType t : types)
            m_bits |= uint16_t(1u << t);
    }
    constexpr bool Contains(TLogClassType t) const { return (m_bits >> t) & 1u; }
    constexpr void Include(TLogClassType t) { m_bits |= uint16_t(1u << t); }
    constexpr void Exclude(TLogClassType t) { m_bits &= uint16_t(~(1u << t)); }
    constexpr bool operator==(const TLogClassTypeSets &) const = default;

private:
    uint16_t m_bits = 0;
};

struct TClassTypeRecord {
    const char *Name;
    TLogClassType ClassType;
};

// The class names in search order.
extern const TClassTypeRecord LogClassNames[7];

// The class of an upper-cased class name; LogClass_None when none matches.
TLogClassType LogClassTypeByName(const QString &className);

// The colours a line of each class is painted with (0xRRGGBB where not a system colour).
struct TLogClassColor {
    enum Background { SystemWindow, SystemButtonFace, Rgb };
    Background background;
    uint32_t backgroundRgb;
    uint32_t textRgb;
};
const TLogClassColor &LogClassColors(TLogClassType type);

struct TLogLine {
    QDateTime Time;
    QString ClassName;
    QString Message;
    TLogClassType ClassType = LogClass_None;
};

// Traffic of one network since the last reset.
struct TComCounters {
    uint64_t FramesSent = 0;      // every frame written: first sends, retries, re-sends
    uint64_t Answers = 0;         // answers delivered to the owner
    uint64_t Retries = 0;         // frames sent again (after a missing answer or on request)
    uint64_t Timeouts = 0;        // waits for a first answer byte that ran out
    uint64_t ChecksumErrors = 0;  // answers whose check byte was wrong (counted by the network)
    uint64_t FrameErrors = 0;     // answers that failed frame analysis otherwise (network)
    uint64_t UndefinedRx = 0;     // bytes received with no exchange open (times logged)
    bool operator==(const TComCounters &) const = default;
};

enum class TComCounter { FramesSent, Answers, Retries, Timeouts, ChecksumErrors, FrameErrors, UndefinedRx };

class ComLogModel {
public:
    static constexpr int MaxLines = 1000; // more than this, and the oldest line goes
    static const char *const FileHeader;  // "System Time\tClass\tMessage"

    explicit ComLogModel(int id = -1, bool startIsVisible = false);
    ~ComLogModel();
    ComLogModel(const ComLogModel &) = delete;
    ComLogModel &operator=(const ComLogModel &) = delete;

    int MYFormID() const { return m_id; }
    QString AddFormTitle() const { return m_caption; }
    void SetAddFormTitle(const QString &text) { m_caption = text; }
    // "Log Window" followed by the title addition.
    QString Caption() const;

    // A hidden log keeps no lines and appends nothing to its file.
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    bool LogIsFull() const { return m_logIsFull; }

    void Add_Log(const QString &class_str, const QString &log_str,
                 TLogClassType logClassType = LogClass_AutoByClassName);
    void Clear_Log();
    void ClearErrorLog();

    const std::deque<TLogLine> &Lines() const { return m_lines; }
    const std::deque<TLogLine> &ErrorLines() const { return m_errorLines; }
    TLogClassTypeSets ErrorInLogTypesList() const { return m_errorTypes; }
    void SetErrorInLogTypesList(TLogClassTypeSets types) { m_errorTypes = types; }

    // Frame dumps: "OutFrame: " / "InputFrame: " with the bytes in hex, the check byte in
    // brackets, and in a received frame the byte count and the last data byte marked.
    static QString TXDumpLog(const uint8_t *buffer, int count);
    static QString RXDumpLog(const uint8_t *buffer, int count);

    // Secret bytes (a password, a service code) of the exchange about to be sent. Until the
    // next call, the dump of that request (as sent or sent again) and of an answer to the
    // same command show "**" for each secret byte, in the lines, the error list and the
    // files. An empty set ends the masking.
    void SetSecretExchange(const QByteArray &request, const THART_SecretBytes &secret);
    // The request dump with "**" in place of each byte in the ranges.
    static QString TXDumpLogMasked(const uint8_t *buffer, int count, const std::vector<THART_ByteRange> &secret);
    // The text with the dumps of the secret exchange masked (as Add_Log stores it).
    QString MaskSecretBytes(const QString &text) const;

    // time "\t" class "\t" message, as copied and saved.
    static QString LineText(const TLogLine &line);
    static QString TimeText(const QDateTime &time);

    // Writes the header and all lines; false (with the reason in *error) when the list is
    // empty or writing fails, the old file then kept.
    bool SaveComLogToFile(const QString &fileName, QString *error = nullptr) const;

    // Auto-append: a new or overwritten file gets the header and the lines now listed; an
    // existing file must start with the header and is continued. On failure the
    // remembered file name is forgotten and false returned.
    bool OpenAutoAppendFile(const QString &fileName, bool overwrite);
    void CloseAutoAppendFile();
    bool AutoAppendToFileModeOn() const { return m_autoAppendFile != nullptr; }
    QString AutoAppendFileName() const { return m_autoAppendFileName; }
    void SetAutoAppendFileName(const QString &name) { m_autoAppendFileName = name; }
    bool AutoAppendFileOverWriteOn() const { return m_autoAppendOverwrite; }
    void SetAutoAppendFileOverWriteOn(bool on) { m_autoAppendOverwrite = on; }

    const TComCounters &Counters() const { return m_counters; }
    void Count(TComCounter counter);
    void ResetCounters();

    // Clock of the time stamps (tests set a fixed one).
    std::function<QDateTime()> Now;

    // For the window.
    std::function<void(ComLogModel *sender, const TLogLine &line)> OnLineAdded;
    std::function<void(ComLogModel *sender)> OnOldestLineRemoved;
    std::function<void(ComLogModel *sender, const TLogLine &line)> OnErrorLineAdded;
    std::function<void(ComLogModel *sender)> OnCleared;
    std::function<void(ComLogModel *sender)> OnCountersChanged;
    // Writing to the auto-append file failed; auto-append has been switched off.
    std::function<void(ComLogModel *sender)> OnAutoAppendFailed;

private:
    void AppendToFile(const TLogLine &line);

    int m_id;
    QString m_caption;
    bool m_visible;
    bool m_logIsFull = false;
    TLogClassTypeSets m_errorTypes{LogClass_FERR, LogClass_ERR, LogClass_Warning};
    std::deque<TLogLine> m_lines;
    std::deque<TLogLine> m_errorLines;
    std::unique_ptr<QFile> m_autoAppendFile;
    QString m_autoAppendFileName;
    bool m_autoAppendOverwrite = false;
    TComCounters m_counters;
    // The exchange whose secret bytes are masked (SetSecretExchange).
    QString m_secretTxPlain;
    QString m_secretTxMasked;
    uint16_t m_secretCmd = 0;
    std::vector<THART_ByteRange> m_secretAnswer;
};

} // namespace orvex
