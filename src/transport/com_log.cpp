// SPDX-License-Identifier: GPL-3.0-or-later
#include "transport/com_log.h"

#include "base/format.h"
#include "base/safe_file.h"

#include <QFile>
#include <QFileInfo>

namespace orvex {

// Keeps the communication log. Add_Log stamps a line, masks its secret bytes, resolves its class
// and appends it to a bounded deque. It then tells the window through the callbacks, writes the
// line to the auto-append file if one is open, and copies lines of the error classes into a second
// bounded deque. A hidden log drops every line. The dump functions render frames in hex with
// marks, saving rewrites a whole file, and auto-append keeps one QFile open from
// OpenAutoAppendFile until CloseAutoAppendFile or destruction. Count bumps the traffic counters
// and reports each change.
const TClassTypeRecord LogClassNames[7] = {
    {"STX", LogClass_STX},         {"FERR", LogClass_FERR},       {"ERR", LogClass_ERR},
    {"ACK", LogClass_ACK},         {"RETRY", LogClass_Retry},     {"FAILURE", LogClass_Failure},
    {"WARNING", LogClass_Warning},
};

const char *const ComLogModel::FileHeader = "System Time\tClass\tMessage";

TLogClassType LogClassTypeByName(const QString &className)
{
    // Matching is case-insensitive because only the argument is upper-cased; the table names are
    // already upper case.
    const QString upper = className.toUpper();
    for (const TClassTypeRecord &r : LogClassNames)
        if (upper == QLatin1String(r.Name))
            return r.ClassType;
    return LogClass_None;
}

const TLogClassColor &LogClassColors(TLogClassType type)
{
    static const TLogClassColor colors[LogClassTypeCount] = {
        {TLogClassColor::SystemWindow, 0, 0x000000},         // None
        {TLogClassColor::SystemWindow, 0, 0x000000},         // AutoByClassName
        {TLogClassColor::SystemWindow, 0, 0x0000FF},         // STX
        {TLogClassColor::Rgb, 0xFF0000, 0x000000},           // FERR
        {TLogClassColor::Rgb, 0xFF0000, 0x000000},           // ERR
        {TLogClassColor::SystemWindow, 0, 0x008000},         // ACK
        {TLogClassColor::SystemButtonFace, 0, 0x0000FF},     // Retry
        {TLogClassColor::SystemButtonFace, 0, 0x800000},     // Failure
        {TLogClassColor::Rgb, 0xFFFF00, 0x000000},           // Warning
    };
    const int i = int(type);
    // A type outside the table's range falls back to the entry for LogClass_None instead of
    // reading past the array.
    return colors[i >= 0 && i < LogClassTypeCount ? i : 0];
}

ComLogModel::ComLogModel(int id, bool startIsVisible)
    : Now([] { return QDateTime::currentDateTime(); }), m_id(id), m_visible(startIsVisible)
{
    // An id of -1 means no node, so the title addition stays empty.
    if (id != -1)
        m_caption = Fmt(" - Node [%0.2d]", id);
}

ComLogModel::~ComLogModel() { CloseAutoAppendFile(); }

QString ComLogModel::Caption() const { return QStringLiteral("Log Window") + m_caption; }

QString ComLogModel::TimeText(const QDateTime &time) { return FormatDateTime(QStringLiteral("hh:nn:ss"), time); }

QString ComLogModel::LineText(const TLogLine &line)
{
    return TimeText(line.Time) + QLatin1Char('\t') + line.ClassName + QLatin1Char('\t') + line.Message;
}

void ComLogModel::Add_Log(const QString &class_str, const QString &log_str, TLogClassType logClassType)
{
    if (!m_visible)
        return;
    // The test runs before the push and uses >, so the list peaks at MaxLines + 1. At 1000 lines
    // nothing is dropped and the list grows to 1001. At 1001 the oldest line goes first, and the
    // list returns to 1001.
    if (int(m_lines.size()) > MaxLines) {
        m_logIsFull = true;
        m_lines.pop_front();
        if (OnOldestLineRemoved)
            OnOldestLineRemoved(this);
    }
    TLogLine line;
    // Falls back to the system clock when a caller has emptied Now.
    line.Time = Now ? Now() : QDateTime::currentDateTime();
    line.ClassName = class_str;
    line.Message = MaskSecretBytes(log_str);
    // LogClass_AutoByClassName is resolved here, so it is never stored; a name found in no entry
    // gives LogClass_None.
    line.ClassType = logClassType == LogClass_AutoByClassName ? LogClassTypeByName(class_str) : logClassType;
    m_lines.push_back(line);
    if (OnLineAdded)
        OnLineAdded(this, line);
    // The line stays in memory even if the file write fails; AppendToFile then switches
    // auto-append off.
    AppendToFile(line);
    if (m_errorTypes.Contains(line.ClassType)) {
        // The error list is bounded like the main list so that a long run cannot grow it
        // without limit.
        if (int(m_errorLines.size()) > MaxLines)
            m_errorLines.pop_front();
        m_errorLines.push_back(line);
        if (OnErrorLineAdded)
            OnErrorLineAdded(this, line);
    }
}

void ComLogModel::Clear_Log()
{
    m_logIsFull = false;
    m_lines.clear();
    m_errorLines.clear();
    if (OnCleared)
        OnCleared(this);
}

void ComLogModel::ClearErrorLog() { m_errorLines.clear(); }

namespace {

QString hexByte(uint8_t b) { return Fmt("%0.2x", b); }

} // namespace

QString ComLogModel::TXDumpLog(const uint8_t *buffer, int count)
{
    QString s = QStringLiteral("OutFrame: ");
    // A null buffer gives the prefix alone. The last byte is bracketed as the check byte.
    for (int j = 0; buffer && j < count; ++j) {
        QString b = hexByte(buffer[j]);
        if (j == count - 1)
            b = QLatin1Char('[') + b + QLatin1Char(']');
        s += b + QLatin1Char(' ');
    }
    return s;
}

QString ComLogModel::RXDumpLog(const uint8_t *buffer, int count)
{
    int countPos = -1;
    int lastDataPos = -1;
    // Finds the first byte after two 0xFF preambles that is not 0xFF, and takes the byte seven
    // places after it as the byte count. For a start byte at index 5, the count is at 12; if that
    // byte holds 4, index 16 is marked as the last data byte. A start byte needs at least one byte
    // after it to be found.
    for (int i = 2; buffer && i <= count - 2; ++i) {
        if (buffer[i - 2] == 0xFF && buffer[i - 1] == 0xFF && buffer[i] != 0xFF) {
            countPos = i + 7;
            // When the count byte lies beyond the received bytes, or the last data position does,
            // no mark is drawn. When the count is 0, both marks wrap the same byte.
            if (countPos < count)
                lastDataPos = countPos + buffer[countPos];
            break;
        }
    }
    QString s = QStringLiteral("InputFrame: ");
    for (int j = 0; buffer && j < count; ++j) {
        QString b = hexByte(buffer[j]);
        if (j == countPos)
            b = QLatin1Char('>') + b + QLatin1Char('<');
        if (j == lastDataPos)
            b = QStringLiteral(">>") + b + QStringLiteral("<<");
        if (j == count - 1)
            b = QLatin1Char('[') + b + QLatin1Char(']');
        s += b + QLatin1Char(' ');
    }
    return s;
}

namespace {

// The log files are text in the system's 8-bit code page, which on this platform is UTF-8.
QByteArray fileText(const QString &text) { return text.toUtf8(); }

QByteArray headerAndLines(const std::deque<TLogLine> &lines)
{
    QByteArray data = fileText(QString::fromLatin1(ComLogModel::FileHeader) + QStringLiteral("\r\n"));
    for (const TLogLine &line : lines)
        data += fileText(ComLogModel::LineText(line) + QStringLiteral("\r\n"));
    return data;
}

bool writeWhole(const QString &fileName, const QByteArray &data, QString *error = nullptr)
{
    return SaveWholeFile(fileName, data, error);
}

} // namespace

bool ComLogModel::SaveComLogToFile(const QString &fileName, QString *error) const
{
    // An empty list is refused, so a save never leaves a file with only the header.
    if (m_lines.empty()) {
        if (error)
            *error = QStringLiteral("the log is empty");
        return false;
    }
    return writeWhole(fileName, headerAndLines(m_lines), error);
}

bool ComLogModel::OpenAutoAppendFile(const QString &fileName, bool overwrite)
{
    CloseAutoAppendFile();
    m_autoAppendFileName = fileName;
    m_autoAppendOverwrite = overwrite;
    bool ok = false;
    auto file = std::make_unique<QFile>(fileName);
    // A new or overwritten file is first written whole, with the header and the current lines, and
    // then reopened for appending.
    if (!QFileInfo::exists(fileName) || overwrite) {
        ok = writeWhole(fileName, headerAndLines(m_lines)) && file->open(QIODevice::WriteOnly | QIODevice::Append);
    } else if (file->open(QIODevice::ReadWrite)) {
        const QByteArray head = file->read(1024);
        // The header only has to appear somewhere in the first 1024 bytes. The seek to the end
        // makes later writes append in ReadWrite mode.
        ok = head.contains(FileHeader) && file->seek(file->size());
    }
    if (!ok) {
        // The unopened QFile is destroyed with the local pointer, and the name is cleared so that
        // no stale file stays remembered.
        m_autoAppendFileName.clear();
        return false;
    }
    m_autoAppendFile = std::move(file);
    return true;
}

void ComLogModel::CloseAutoAppendFile()
{
    if (m_autoAppendFile)
        m_autoAppendFile->close();
    m_autoAppendFile.reset();
}

void ComLogModel::AppendToFile(const TLogLine &line)
{
    if (!m_autoAppendFile)
        return;
    const QByteArray data = fileText(LineText(line) + QStringLiteral("\r\n"));
    // The size before the write is kept so that a partial line can be cut off again.
    const qint64 before = m_autoAppendFile->size();
    if (m_autoAppendFile->write(data) != data.size() || !m_autoAppendFile->flush()) {
        // A line the disk took only in part is cut off again: the file ends with whole lines.
        m_autoAppendFile->resize(before);
        CloseAutoAppendFile();
        if (OnAutoAppendFailed)
            OnAutoAppendFailed(this);
    }
}

void ComLogModel::Count(TComCounter counter)
{
    switch (counter) {
    case TComCounter::FramesSent: ++m_counters.FramesSent; break;
    case TComCounter::Answers: ++m_counters.Answers; break;
    case TComCounter::Retries: ++m_counters.Retries; break;
    case TComCounter::Timeouts: ++m_counters.Timeouts; break;
    case TComCounter::ChecksumErrors: ++m_counters.ChecksumErrors; break;
    case TComCounter::FrameErrors: ++m_counters.FrameErrors; break;
    case TComCounter::UndefinedRx: ++m_counters.UndefinedRx; break;
    }
    if (OnCountersChanged)
        OnCountersChanged(this);
}

void ComLogModel::ResetCounters()
{
    // Listeners hear of the reset even when every counter was already zero.
    m_counters = {};
    if (OnCountersChanged)
        OnCountersChanged(this);
}

} // namespace orvex
