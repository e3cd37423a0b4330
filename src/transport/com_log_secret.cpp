// SPDX-License-Identifier: GPL-3.0-or-later
// Masking of the secret bytes of one exchange (passwords, service codes) in the
// communication log, so that neither the log window nor its files show them.
#include "transport/com_log.h"

#include "base/format.h"

#include <QStringList>

namespace orvex {

namespace {

const QString kMasked = QStringLiteral("**");
const QString kInputFrame = QStringLiteral("InputFrame: ");

bool InRanges(const std::vector<THART_ByteRange> &ranges, int pos)
{
    for (const THART_ByteRange &r : ranges) {
        if (pos >= r.First && pos - r.First < r.Count)
            return true;
    }
    return false;
}

bool IsHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
}

// Where the two hex digits of a dump token ("3A", ">3A<", ">>3A<<", "[3A]") start; -1
// for a token that holds no byte.
int HexPos(const QString &token)
{
    for (int i = 0; i + 1 < token.size(); ++i) {
        if (IsHexDigit(token.at(i)) && IsHexDigit(token.at(i + 1)))
            return i;
    }
    return -1;
}

// Masks the answer data bytes in the ranges of an answer dump to the command cmd. The
// frame is found the way the dump marks it: the first byte after two 0xFF bytes.
QString MaskAnswerDump(const QString &dump, uint16_t cmd, const std::vector<THART_ByteRange> &ranges)
{
    QStringList tokens = dump.split(QLatin1Char(' '));
    std::vector<int> bytes(size_t(tokens.size()), -1);
    for (qsizetype t = 0; t < tokens.size(); ++t) {
        const int p = HexPos(tokens[t]);
        bool ok = false;
        const int v = p < 0 ? -1 : tokens[t].mid(p, 2).toInt(&ok, 16);
        bytes[size_t(t)] = ok ? v : -1;
    }
    const int count = int(bytes.size());
    for (int i = 2; i <= count - 2; ++i) {
        if (bytes[size_t(i - 2)] != 0xFF || bytes[size_t(i - 1)] != 0xFF || bytes[size_t(i)] == 0xFF)
            continue;
        const bool longFrame = bytes[size_t(i)] >= 0 && (bytes[size_t(i)] & 0x80) != 0;
        const int cmdPos = i + (longFrame ? 6 : 2);
        const int countPos = cmdPos + 1;
        if (countPos >= count || bytes[size_t(cmdPos)] != int(cmd & 0xFF) || bytes[size_t(countPos)] < 2)
            return dump;
        const int dataPos = countPos + 3;
        const int dataCount = bytes[size_t(countPos)] - 2;
        bool masked = false;
        for (int d = 0; d < dataCount && dataPos + d < count; ++d) {
            const int t = dataPos + d;
            const int p = HexPos(tokens[t]);
            if (p >= 0 && InRanges(ranges, d)) {
                tokens[t].replace(p, 2, kMasked);
                masked = true;
            }
        }
        return masked ? tokens.join(QLatin1Char(' ')) : dump;
    }
    return dump;
}

} // namespace

QString ComLogModel::TXDumpLogMasked(const uint8_t *buffer, int count, const std::vector<THART_ByteRange> &secret)
{
    QString s = QStringLiteral("OutFrame: ");
    for (int j = 0; buffer && j < count; ++j) {
        QString b = InRanges(secret, j) ? kMasked : Fmt("%0.2x", buffer[j]);
        if (j == count - 1)
            b = QLatin1Char('[') + b + QLatin1Char(']');
        s += b + QLatin1Char(' ');
    }
    return s;
}

void ComLogModel::SetSecretExchange(const QByteArray &request, const THART_SecretBytes &secret)
{
    m_secretTxPlain.clear();
    m_secretTxMasked.clear();
    m_secretAnswer.clear();
    m_secretCmd = 0;
    if (secret.IsEmpty())
        return;
    const auto *bytes = reinterpret_cast<const uint8_t *>(request.constData());
    const int count = int(request.size());
    if (!secret.Request.empty() && count > 0) {
        m_secretTxPlain = TXDumpLog(bytes, count);
        m_secretTxMasked = TXDumpLogMasked(bytes, count, secret.Request);
    }
    m_secretCmd = secret.Cmd;
    m_secretAnswer = secret.AnswerData;
}

QString ComLogModel::MaskSecretBytes(const QString &text) const
{
    QString out = text;
    if (!m_secretTxPlain.isEmpty() && out.contains(m_secretTxPlain))
        out.replace(m_secretTxPlain, m_secretTxMasked);
    if (!m_secretAnswer.empty()) {
        const qsizetype at = out.indexOf(kInputFrame);
        if (at >= 0) {
            const qsizetype from = at + kInputFrame.size();
            out = out.left(from) + MaskAnswerDump(out.mid(from), m_secretCmd, m_secretAnswer);
        }
    }
    return out;
}

} // namespace orvex
