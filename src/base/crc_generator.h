// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC-32 of the program's own files (reflected, polynomial 0xEDB88320, the zlib and
// ISO-HDLC definition): over bytes, UTF-16 texts, streams, files and the texts of an XML
// tree, with the eight-digit hex form the files store.
//
// Running values: callers start from kCRCStart, feed data with ReCountCRC and
// complement the end value (or use the whole-computation helpers, which do both).
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QIODevice;
class QXmlStreamReader;

namespace orvex {

// A whole computation that can fail (stream, file, XML text): ok is false and
// ErrorText says why; CRC is then 0.
struct TCRCResult {
    bool Ok = false;
    quint32 CRC = 0;
    QString ErrorText;
};

class TCRC_Generator {
public:
    static constexpr quint32 kCRCStart = 0xFFFFFFFFu;

    TCRC_Generator();

    // One step: table[(OldCRC ^ b) & 0xFF] ^ (OldCRC >> 8).
    quint32 ReCountCRC(quint8 b, quint32 OldCRC) const;
    // A UTF-16 code unit: the low byte, then the high byte.
    quint32 ReCountCRC(char16_t character, quint32 OldCRC) const;
    quint32 ReCountCRC(QChar character, quint32 OldCRC) const { return ReCountCRC(character.unicode(), OldCRC); }
    // Every UTF-16 code unit of the text in order, low byte first.
    quint32 ReCountCRC(const QString &str, quint32 OldCRC) const;
    // A block of bytes.
    quint32 ReCountCRC(const void *data, qsizetype size, quint32 OldCRC) const;
    quint32 ReCountCRC(const QByteArray &bytes, quint32 OldCRC) const
    {
        return ReCountCRC(bytes.constData(), bytes.size(), OldCRC);
    }

    // The CRC-32 of a whole block (start value and final complement included).
    static quint32 CRC32(const void *data, qsizetype size);
    static quint32 CRC32(const QByteArray &bytes) { return CRC32(bytes.constData(), bytes.size()); }

    // The whole stream from position 0; the position is restored afterwards. A missing,
    // closed, unreadable or unpositionable stream, or a read error, gives Ok false.
    TCRCResult StreamCRC32(QIODevice *aStream) const;
    // As StreamCRC32, 0 on any failure (which a caller cannot tell from a real 0).
    quint32 GetStreamCRC32(QIODevice *aStream) const;
    TCRCResult FileCRC32(const QString &fileName) const;
    quint32 GetFileCRC32(const QString &fileName) const;
    QString GetFileCRC32InHex(const QString &fileName, const QString &preSign = QString()) const;

    // Tree CRC below the root element of an XML text: for every element below it, in
    // document order, its attribute values in the order the file lists them (the order its
    // writer gave them), then its text and CDATA when it holds no child element (a
    // whitespace-only text is not fed), then the same for its own children. The root's own
    // attributes and text, all element and attribute names, comments, processing
    // instructions and whitespace between elements take no part: re-indenting or renaming
    // changes nothing, changing a value or the order of the attributes does.
    TCRCResult XmlTextCRC32(const QByteArray &xmlText) const;
    TCRCResult XmlTextCRC32(QIODevice *device) const;
    // The same below the element whose start the reader has just read; the reader ends on
    // that element's end. Ok false when the XML is not well-formed. A reader that processes
    // namespaces does not report namespace declarations as attributes.
    TCRCResult XmlElementCRC32(QXmlStreamReader &reader) const;
    // As XmlTextCRC32, 0 when the text is not well-formed XML.
    quint32 GetXmlCRC32(const QByteArray &xmlText) const;
    QString GetXmlCRC32InHex(const QByteArray &xmlText, const QString &preSign = QString()) const;

    // Eight upper-case hex digits, most significant first; `invert` complements first.
    static QString LongwordToHex(quint32 lw, bool invert = false);
    // The text as a hex number (a leading "$" allowed); empty or unreadable gives 0.
    static quint32 HexToLongword(const QString &aHex);
    // The same with a found flag, so a stored "00000000" can be told from garbage.
    static bool HexToLongword(const QString &aHex, quint32 &value);

    bool CRCTableBuilded() const { return FCRCTableBuilded; }
    // The 256-entry byte table.
    const quint32 *CRCTable() const { return FCRCTable; }

    // Block update without processor-specific instructions (slicing by 16); the
    // fast path must give the same results.
    static quint32 UpdatePortable(quint32 crc, const void *data, qsizetype size);
    // Whether ReCountCRC on blocks uses carry-less multiplication on this processor.
    static bool UsesCarryLessMultiply();

private:
    const quint32 *FCRCTable;
    bool FCRCTableBuilded;
};

} // namespace orvex
