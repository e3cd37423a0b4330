// SPDX-License-Identifier: GPL-3.0-or-later
#include "hart_test_util.h"

namespace hartt {

// Spaces are removed before decoding, so "FF 02 83" becomes "FF0283" and then the three bytes FF,
// 02 and 83.
QByteArray hex(const char *text)
{
    QByteArray t(text);
    t.replace(' ', "");
    return QByteArray::fromHex(t);
}

QByteArray toHex(const QByteArray &bytes) { return bytes.toHex(' ').toUpper(); }

namespace {

// The check byte is the XOR of every byte from the delimiter through the last data byte. The 0xFF
// preambles are prepended only afterwards, so they are never part of it.
QByteArray finish(QByteArray frame, int preambles)
{
    char x = 0;
    for (char c : frame)
        x ^= c;
    frame.append(x);
    return QByteArray(preambles, char(0xFF)) + frame;
}

} // namespace

QByteArray shortAnswer(uint8_t addressByte, uint8_t cmd, const QByteArray &data, uint8_t code, uint8_t status,
                       int preambles)
{
    QByteArray f;
    f.append(char(0x06));
    f.append(char(addressByte));
    f.append(char(cmd));
    // The byte count also covers the response code and the device status, so three data bytes give
    // a count of 5.
    f.append(char(data.size() + 2));
    f.append(char(code));
    f.append(char(status));
    f.append(data);
    return finish(f, preambles);
}

QByteArray longAnswer(const orvex::THART_Laddress &addr, uint8_t cmd, const QByteArray &data, uint8_t code,
                      uint8_t status, int preambles, uint8_t masterBits)
{
    QByteArray f;
    f.append(char(0x86));
    // Only the low six bits of address byte 0 are kept. The master and burst bits come from
    // masterBits, which defaults to 0x80.
    f.append(char((addr.LAByte[0] & 0x3F) | masterBits));
    for (int i = 1; i < 5; ++i)
        f.append(char(addr.LAByte[size_t(i)]));
    f.append(char(cmd));
    f.append(char(data.size() + 2));
    f.append(char(code));
    f.append(char(status));
    f.append(data);
    return finish(f, preambles);
}

// Leading 0xFF bytes are counted as preambles and the old check byte is dropped. The byte count is
// then raised, and finish() computes a new check byte and restores the same number of preambles.
QByteArray claimingMore(const QByteArray &answer, int by)
{
    int d = 0;
    while (d < answer.size() && uint8_t(answer.at(d)) == 0xFF)
        ++d;
    QByteArray f = answer.mid(d, answer.size() - d - 1);
    // In a long frame (delimiter bit 0x80 set) the count follows the delimiter, five address bytes
    // and the command, at index 7. In a short frame it follows the delimiter, one address byte and
    // the command, at index 3. The addition wraps modulo 256.
    const int countPos = (uint8_t(f.at(0)) & 0x80) ? 7 : 3;
    f[countPos] = char(uint8_t(f.at(countPos)) + by);
    return finish(f, d);
}

// Nine fixed-order bytes are followed by the low three bytes of devId, most significant first: 12
// bytes in all.
QByteArray cmd0DataHart5(uint8_t manuf, uint8_t type, uint32_t devId, uint8_t preambles, uint8_t hwByte, uint8_t rev)
{
    QByteArray d;
    for (int b : {254, int(manuf), int(type), int(preambles), int(rev), 3, 4, int(hwByte), 0x08})
        d.append(char(b));
    d.append(char(devId >> 16));
    d.append(char(devId >> 8));
    d.append(char(devId));
    return d;
}

// Type and manufacturer are written most significant byte first: 9 + 3 + 10 bytes make the 22 of a
// HART 7 answer.
QByteArray cmd0DataHart7(uint16_t type, uint32_t devId, uint16_t manuf, uint8_t preambles)
{
    QByteArray d;
    for (int b : {254, type >> 8, type & 0xFF, int(preambles), 7, 2, 9, 0x21, 0x00})
        d.append(char(b));
    d.append(char(devId >> 16));
    d.append(char(devId >> 8));
    d.append(char(devId));
    for (int b : {6, 4, 0x01, 0x02, 0x10, manuf >> 8, manuf & 0xFF, 0x00, 0x2A, 0x01})
        d.append(char(b));
    return d;
}

orvex::THART_Laddress laddr(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4)
{
    orvex::THART_Laddress a;
    a.LAByte = {b0, b1, b2, b3, b4};
    return a;
}

} // namespace hartt
