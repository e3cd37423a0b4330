// SPDX-License-Identifier: GPL-3.0-or-later
// The real port on a pseudo-terminal: the test holds the master side.
#include "transport/com_engine.h"
#include "transport/qt_serial_line.h"

#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace orvex;

namespace {

// A raw 1200-baud pseudo-terminal. If openpty fails, master stays -1 and slavePath stays empty, so
// every test checks master before going on.
struct Pty {
    int master = -1;
    int slave = -1; // kept open only when asked, as a simulator or a modem driver does
    QString slavePath;

    explicit Pty(bool keepSlave = false)
    {
        char name[256] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        // CLOCAL makes the terminal ignore modem status lines, and CREAD enables its receiver.
        tio.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&tio, B1200);
        ::cfsetospeed(&tio, B1200);
        ::tcsetattr(slave, TCSANOW, &tio);
        // With the slave closed, the port under test holds the only slave descriptor. When kept
        // open, bytes from the master queue there even while the port is closed.
        if (!keepSlave) {
            ::close(slave);
            slave = -1;
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        slavePath = QString::fromLocal8Bit(name);
    }
    ~Pty() { HangUp(); }
    // Closing the master is what the port sees as a hang-up; resetting both descriptors to -1
    // makes a second call, or the destructor after a call, a no-op.
    void HangUp()
    {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // Waits until bytes written by the master are queued on the slave side.
    bool SlaveHasInput() const
    {
        // This works only when the slave was kept open; poll ignores a negative descriptor and
        // would just time out after 5 s.
        pollfd p{slave, POLLIN, 0};
        return ::poll(&p, 1, 5000) == 1 && (p.revents & POLLIN);
    }
    void Write(const QByteArray &b) const { QVERIFY(::write(master, b.constData(), size_t(b.size())) == b.size()); }
    QByteArray ReadAvailable() const
    {
        QByteArray out;
        char buf[256];
        for (;;) {
            // Reading stops at end of data (0) or at EAGAIN on the non-blocking master (-1).
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, int(n));
        }
        return out;
    }
};

// Records every callback of a line: the bytes read, how many receive notices there were, faults as
// "text/code", and the order of the open and close hooks.
struct PortEvents {
    QByteArray received;
    int rxCalls = 0;
    QStringList faults;
    QStringList sequence;

    void Attach(QtSerialLine &port)
    {
        port.OnRxChar = [this](SerialLine *line, int count) {
            ++rxCalls;
            QVERIFY(QThread::currentThread() == QCoreApplication::instance()->thread());
            QByteArray b(count, '\0');
            // The handler reads the announced count, but the read may return fewer bytes, so only
            // the n bytes actually read are kept.
            const int n = line->read(reinterpret_cast<uint8_t *>(b.data()), count);
            received.append(b.left(n));
        };
        port.OnError = [this](SerialLine *, const QString &msg, int code, const QString &) {
            faults.append(msg + QLatin1Char('/') + QString::number(code));
        };
        port.OnBeforeOpen = [this](SerialLine *) { sequence.append("before open"); };
        port.OnAfterOpen = [this](SerialLine *) { sequence.append("after open"); };
        port.OnBeforeClose = [this](SerialLine *) { sequence.append("before close"); };
        port.OnAfterClose = [this](SerialLine *) { sequence.append("after close"); };
    }
};

} // namespace

class TestSerialPort : public QObject {
    Q_OBJECT
private slots:
    void openWriteRead();
    void openStartsWithEmptyInput();
    void openBySymlink();
    void lineSettings();
    void modemLinesOnPtyAreNoFault();
    void hangUpIsOneFatalFault();
    void hangUpWhileWriting();
    void missingPort();
    void openErrorTexts_data();
    void openErrorTexts();
    void systemLocation_data();
    void systemLocation();
    void reusedPtyIsNotOpened_data();
    void reusedPtyIsNotOpened();
    void heldNoticesComeAsOne();
    void burstIsOneReadAndOneFrame_data();
    void burstIsOneReadAndOneFrame();
};

// Opening runs the before and after hooks in that order; bytes written by the port reach the
// master unchanged, and bytes from the master reach OnRxChar.
void TestSerialPort::openWriteRead()
{
    Pty pty;
    QVERIFY(pty.master >= 0);
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
    QVERIFY(port.isOpen());
    QVERIFY(port.lastOpenError().isEmpty());
    QCOMPARE(ev.sequence, QStringList({"before open", "after open"}));

    const QByteArray out = QByteArray::fromHex("FFFFFFFFFF0280000082");
    QCOMPARE(port.write(reinterpret_cast<const uint8_t *>(out.constData()), int(out.size())), int(out.size()));
    QByteArray got;
    // The append happens inside the condition, so each retry adds whatever has arrived since; the
    // bytes may come in several pieces.
    QTRY_VERIFY((got += pty.ReadAvailable()).size() >= out.size());
    QCOMPARE(got, out);

    const QByteArray in = QByteArray::fromHex("FFFF06800002000084");
    pty.Write(in);
    QTRY_COMPARE(ev.received, in);
    QVERIFY(port.clearBuffers());
    port.close();
    QVERIFY(!port.isOpen());
    // mid(2) skips the two open entries and leaves only the close hooks, in order.
    QCOMPARE(ev.sequence.mid(2), QStringList({"before close", "after close"}));
    QVERIFY(ev.faults.isEmpty());
}

// The slave is kept open so the stale answer really queues in the driver while the port is closed;
// open must discard it, on a first open and on a reopen alike.
void TestSerialPort::openStartsWithEmptyInput()
{
    Pty pty(true);
    QVERIFY(pty.master >= 0);
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    for (int session = 0; session < 2; ++session) {
        // An answer meant for an earlier session waits on the line while the port is closed.
        pty.Write(QByteArray::fromHex("FFFF0680000200AA2C"));
        QVERIFY(pty.SlaveHasInput());
        QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
        // Right after open nothing is counted as available, so the stale bytes were dropped and
        // not just delayed.
        QCOMPARE(port.bytesAvailable(), 0);
        const QByteArray fresh = QByteArray::fromHex("FFFF06800002000084");
        pty.Write(fresh);
        QTRY_COMPARE(ev.received, fresh);
        ev.received.clear();
        port.close();
    }
    QVERIFY(ev.faults.isEmpty());
}

// The port is opened through a symlink; the Qt port ends up on the tty behind the link (mid(5)
// drops "/dev/"), while portName() still reports the user's link.
void TestSerialPort::openBySymlink()
{
    Pty pty;
    QTemporaryDir dir;
    const QString link = dir.filePath("hart-modem");
    QVERIFY(QFile::link(pty.slavePath, link));
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(link);
    QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
    QCOMPARE(port.serialPort()->portName(), pty.slavePath.mid(5)); // the tty behind the link
    QCOMPARE(port.portName(), link);                                // the user's name is kept
    pty.Write("\x01\x02");
    QTRY_COMPARE(ev.received, QByteArray("\x01\x02"));
}

// open sets the line to 1200 baud, 8 data bits, odd parity, one stop bit and no flow control,
// regardless of what the terminal held before.
void TestSerialPort::lineSettings()
{
    Pty pty;
    QtSerialLine port;
    port.setPortName(pty.slavePath);
    QVERIFY(port.open());
    QSerialPort *sp = port.serialPort();
    QCOMPARE(sp->baudRate(), 1200);
    QCOMPARE(sp->dataBits(), QSerialPort::Data8);
    QCOMPARE(sp->parity(), QSerialPort::OddParity);
    QCOMPARE(sp->stopBits(), QSerialPort::OneStop);
    QCOMPARE(sp->flowControl(), QSerialPort::NoFlowControl);
}

// DTR and RTS changes on a pseudo-terminal must neither raise a fault nor close the port.
void TestSerialPort::modemLinesOnPtyAreNoFault()
{
    Pty pty;
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    QVERIFY(port.open());
    port.setDtr(true);
    port.setRts(true);
    port.setDtr(false);
    const QByteArray out("\x55");
    port.write(reinterpret_cast<const uint8_t *>(out.constData()), 1); // keys RTS around the write
    QTest::qWait(50);
    QVERIFY(port.isOpen());
    QVERIFY(ev.faults.isEmpty());
}

// A hang-up must give exactly one fault, starting with kPortReadFailed, then close the port
// through the normal close hooks, and after that stay quiet.
void TestSerialPort::hangUpIsOneFatalFault()
{
    Pty pty;
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    QVERIFY(port.open());
    int qtErrors = 0;
    // Raw QSerialPort errors are counted apart from OnError, to catch a read notifier that keeps
    // firing after the close even if the line reports only once.
    connect(port.serialPort(), &QSerialPort::errorOccurred, this, [&](QSerialPort::SerialPortError e) {
        if (e != QSerialPort::NoError)
            ++qtErrors;
    });
    pty.HangUp();
    QTRY_VERIFY(!port.isOpen());
    QCOMPARE(ev.faults.size(), 1);
    QVERIFY2(ev.faults[0].startsWith(QLatin1String(kPortReadFailed)), qPrintable(ev.faults[0]));
    QCOMPARE(ev.sequence.mid(2), QStringList({"before close", "after close"}));
    // Nothing keeps waking up after the close.
    const int calls = ev.rxCalls;
    QTest::qWait(100);
    QCOMPARE(ev.rxCalls, calls);
    QCOMPARE(ev.faults.size(), 1);
    QVERIFY2(qtErrors < 20, "the port kept failing after the hang-up"); // a spinning notifier gives thousands
}

// The far end is gone before the write; the write leads to a single fault and a closed port, and a
// later write returns 0 or less.
void TestSerialPort::hangUpWhileWriting()
{
    Pty pty;
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    QVERIFY(port.open());
    pty.HangUp();
    const QByteArray out(64, '\x5A');
    port.write(reinterpret_cast<const uint8_t *>(out.constData()), int(out.size()));
    QTRY_VERIFY(!port.isOpen());
    QCOMPARE(ev.faults.size(), 1);
    QVERIFY(port.write(reinterpret_cast<const uint8_t *>(out.constData()), int(out.size())) <= 0);
}

void TestSerialPort::missingPort()
{
    QtSerialLine port;
    port.setPortName(QStringLiteral("/dev/no-such-tty-orvex"));
    QVERIFY(!port.open());
    // The text for a missing device is exact; an empty name must also fail and leave some reason.
    QCOMPARE(port.lastOpenError(), QStringLiteral("/dev/no-such-tty-orvex: no such serial port."));
    port.setPortName(QString());
    QVERIFY(!port.open());
    QVERIFY(!port.lastOpenError().isEmpty());
}

// OpenErrorText chooses its text from the Qt error together with an errno: PermissionError with
// EACCES gives the dialout advice, PermissionError with 0 means the port is locked,
// DeviceNotFoundError means it is absent, and any other error keeps the Qt text after the name.
void TestSerialPort::openErrorTexts_data()
{
    QTest::addColumn<int>("qtError");
    QTest::addColumn<int>("accessErrno");
    QTest::addColumn<QString>("text");
    QTest::newRow("no access") << int(QSerialPort::PermissionError) << EACCES
                               << "Permission denied on ttyUSB0. Add your user to the \"dialout\" group (sudo usermod "
                                  "-aG dialout $USER), then log out and in again.";
    QTest::newRow("locked by another program") << int(QSerialPort::PermissionError) << 0
                                               << "ttyUSB0 is in use by another program (busy).";
    QTest::newRow("gone") << int(QSerialPort::DeviceNotFoundError) << ENOENT << "ttyUSB0: no such serial port.";
    QTest::newRow("other") << int(QSerialPort::OpenError) << 0 << "ttyUSB0: busy";
}

void TestSerialPort::openErrorTexts()
{
    QFETCH(int, qtError);
    QFETCH(int, accessErrno);
    QFETCH(QString, text);
    QCOMPARE(QtSerialLine::OpenErrorText(QStringLiteral("ttyUSB0"), qtError, accessErrno, QStringLiteral("busy")),
             text);
}

// A bare name gains a "/dev/" prefix; a path is kept as given even when nothing exists there, and
// an empty name stays empty.
void TestSerialPort::systemLocation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("location");
    QTest::newRow("tty name") << "ttyUSB7" << "/dev/ttyUSB7";
    QTest::newRow("device path") << "/dev/ttyS9" << "/dev/ttyS9";
    QTest::newRow("by-id path, absent") << "/dev/serial/by-id/usb-FTDI_x-if00-port0"
                                        << "/dev/serial/by-id/usb-FTDI_x-if00-port0";
    QTest::newRow("empty") << "" << "";
}

void TestSerialPort::systemLocation()
{
    QFETCH(QString, name);
    QFETCH(QString, location);
    QCOMPARE(QtSerialLine::SystemLocation(name), location);
}

void TestSerialPort::reusedPtyIsNotOpened_data()
{
    QTest::addColumn<QString>("naming");
    QTest::addColumn<bool>("hangUpWhileOpen"); // else the port was closed before the loop went
    QTest::newRow("the terminal's own path, hung up") << "raw" << true;
    QTest::newRow("the terminal's own path, closed") << "raw" << false;
    QTest::newRow("a link left behind, hung up") << "stale link" << true;
    QTest::newRow("a link left behind, closed") << "stale link" << false;
    QTest::newRow("a link made anew") << "new link" << true;
}

// A loop's pseudo-terminal goes away and the system hands the same path to another
// program's new terminal: opening the port again must not open that one, unless a link was
// made anew to it (a simulator started again on its link).
void TestSerialPort::reusedPtyIsNotOpened()
{
    QFETCH(QString, naming);
    QFETCH(bool, hangUpWhileOpen);
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("loop"));
    // The slave is kept open so the terminal path stays taken until first is reset.
    auto first = std::make_unique<Pty>(true);
    QVERIFY(first->master >= 0);
    const QString path = first->slavePath;
    QtSerialLine port;
    port.setPortName(naming == QLatin1String("raw") ? path : link);
    if (naming != QLatin1String("raw"))
        QVERIFY(QFile::link(path, link));
    QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
    port.close();
    // Closing and reopening the same live terminal is allowed; only a different terminal on the
    // same path is refused.
    QVERIFY2(port.open(), qPrintable(port.lastOpenError())); // the same terminal again: fine
    PortEvents ev;
    ev.Attach(port);
    if (hangUpWhileOpen) {
        first.reset(); // the loop goes while the port is open: a fatal fault, the port closes
        QTRY_VERIFY(!port.isOpen());
        QCOMPARE(ev.faults.size(), 1);
    } else {
        port.close();
        first.reset();
        QTest::qWait(30); // the node's time stamps are coarse (a few ms)
    }

    // Another program takes terminals until it gets the same path (the system hands out the
    // lowest free number, so this is at once unless other programs are busy too).
    std::vector<std::unique_ptr<Pty>> others;
    // Up to 50 terminals are opened; all of them are kept in others so that the path, once
    // matched, stays held by the other program.
    for (int i = 0; i < 50; ++i) {
        others.push_back(std::make_unique<Pty>(true));
        if (others.back()->slavePath == path)
            break;
    }
    if (others.empty() || others.back()->slavePath != path)
        QSKIP("the system did not hand out the same terminal path again");
    // A link removed and made anew to the reused path counts as the user's own choice, so opening
    // it is allowed.
    if (naming == QLatin1String("new link")) {
        QVERIFY(QFile::remove(link));
        QVERIFY(QFile::link(path, link));
        QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
        port.close();
        return;
    }
    // For a raw path or a link left behind, opening must refuse the new terminal and name the
    // reason.
    QVERIFY(!port.open());
    QVERIFY(!port.isOpen());
    QVERIFY2(port.lastOpenError().contains(QLatin1String("belongs to another program")), qPrintable(port.lastOpenError()));
}

// While notices are held, bytes wait in the driver unannounced; the release announces them
// all at once.
void TestSerialPort::heldNoticesComeAsOne()
{
    Pty pty;
    QVERIFY(pty.master >= 0);
    QtSerialLine port;
    PortEvents ev;
    ev.Attach(port);
    port.setPortName(pty.slavePath);
    QVERIFY2(port.open(), qPrintable(port.lastOpenError()));
    // holdNotices returns true when holding starts; from then on bytes are counted but not
    // announced.
    QVERIFY(port.holdNotices());
    const QByteArray in = QByteArray::fromHex("FFFF06800002000084");
    for (char c : in)
        pty.Write(QByteArray(1, c));
    // Writing the bytes one at a time would give several notices if holding failed.
    QTRY_COMPARE(port.bytesAvailable(), int(in.size())); // counted, though still in the driver
    // processEvents gives any queued notice a chance to arrive, so rxCalls being 0 shows none was
    // sent.
    QCoreApplication::processEvents();
    QCOMPARE(ev.rxCalls, 0);
    port.releaseNotices();
    QTRY_COMPARE(ev.received, in);
    QCOMPARE(ev.rxCalls, 1);
    // Released, the port announces as before.
    pty.Write(QByteArray::fromHex("A5"));
    QTRY_COMPARE(ev.rxCalls, 2);
    port.close();
    QVERIFY(ev.faults.isEmpty());
}

namespace {

// Counts only the reads that returned data, so a test can see how many times the engine pulled
// bytes from the line.
class ReadCountingLine : public QtSerialLine {
public:
    int read(uint8_t *data, int count) override
    {
        const int n = QtSerialLine::read(data, count);
        if (n > 0)
            ++reads;
        return n;
    }
    int reads = 0;
};

} // namespace

// frameEnd picks the engine's end detection: by frame end, or by the gap alone. paced decides
// whether the answer arrives in one lump or byte by byte.
void TestSerialPort::burstIsOneReadAndOneFrame_data()
{
    QTest::addColumn<bool>("frameEnd");
    QTest::addColumn<bool>("paced");
    QTest::newRow("frame end") << true << false;
    QTest::newRow("gap") << false << false;
    // Byte by byte at 1200 baud with a gap shorter than the rest of the frame takes: the
    // bytes held back meanwhile keep the answer open.
    QTest::newRow("paced, frame end") << true << true;
    QTest::newRow("paced, gap") << false << true;
}

// A whole answer that reaches the port in one lump is read once and handed over once.
void TestSerialPort::burstIsOneReadAndOneFrame()
{
    QFETCH(bool, frameEnd);
    QFETCH(bool, paced);
    Pty pty;
    QVERIFY(pty.master >= 0);
    auto owned = std::make_unique<ReadCountingLine>();
    // The raw pointer stays valid for the test because the engine keeps the line it was given
    // until the engine itself is destroyed.
    ReadCountingLine *line = owned.get();
    line->setPortName(pty.slavePath);
    TComEngine engine(std::move(owned));
    engine.SetFrameEndDetection(frameEnd);
    // A 50 ms gap is far longer than the 9 ms pacing step, so the gap never closes the answer
    // early.
    engine.SetGapTime(50);
    engine.SetLinkGrantTime(0);
    QList<QByteArray> answers;
    // Each call is one frame handed over by the engine; the test expects exactly one.
    engine.OnReceived = [&](THartLink *, TComRxBuffer &buffer, uint16_t &count) {
        answers.append(QByteArray(reinterpret_cast<const char *>(buffer.data()), count));
    };
    engine.Open();
    QVERIFY(engine.Connected());
    const QByteArray request = QByteArray::fromHex("FFFFFFFFFF0280000082");
    QVERIFY(engine.Send(reinterpret_cast<const uint8_t *>(request.constData()), uint16_t(request.size())));
    QByteArray got;
    QTRY_VERIFY((got += pty.ReadAvailable()).size() >= request.size());
    // Once the request has left, the engine waits for the answer.
    QCOMPARE(engine.ComState(), cst_WAIT);
    const QByteArray answer = QByteArray::fromHex("FFFFFFFFFF0680000E0000FE97EC05050101080012345675");
    if (!paced) {
        pty.Write(answer);
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers[0], answer);
        // An answer written in one go must be taken in a single read and handed over as a single
        // frame.
        QCOMPARE(line->reads, 1);
        engine.Close();
        return;
    }
    QTimer pacer;
    pacer.setTimerType(Qt::PreciseTimer);
    int next = 0;
    QObject::connect(&pacer, &QTimer::timeout, [&] {
        if (next < answer.size())
            pty.Write(answer.mid(next++, 1));
    });
    pacer.start(9); // a character at 1200 baud takes 9.2 ms
    // The engine returns to cst_IDLE only after the answer is closed; with 24 bytes at 9 ms each,
    // the 10 s timeout leaves ample room.
    QTRY_VERIFY_WITH_TIMEOUT(next == answer.size() && engine.ComState() == cst_IDLE, 10000);
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers[0], answer);
    // Fewer reads than bytes shows that bytes arriving while the answer was still open were
    // batched rather than read one at a time.
    QVERIFY2(line->reads < answer.size(), qPrintable(QString::number(line->reads)));
    engine.Close();
}

QTEST_GUILESS_MAIN(TestSerialPort)
#include "tst_serial_port.moc"
