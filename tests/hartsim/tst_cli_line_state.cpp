// SPDX-License-Identifier: GPL-3.0-or-later
// A line left in a strange state by whoever held it before (a program killed while it had
// the port open leaves its flags on a pseudo-terminal) still opens and talks: the port's
// open sets every line setting from a clean state.
#include "support/hartsim_process.h"
#include "support/programs.h"
#include "support/run_program.h"

#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class TestCliLineState : public QObject {
    Q_OBJECT
private slots:
    void leftOverFlags_data()
    {
        QTest::addColumn<uint>("setCflag");
        QTest::addColumn<uint>("clearCflag");
        QTest::addColumn<uint>("setIflag");
        QTest::newRow("odd flag without parity") << uint(PARODD) << uint(PARENB) << 0u;
        QTest::newRow("hardware flow control") << uint(CRTSCTS) << 0u << 0u;
        QTest::newRow("software flow control") << 0u << 0u << uint(IXON | IXOFF);
        QTest::newRow("two stop bits, seven data bits") << uint(CSTOPB | CS7) << uint(CS8 & ~CS7) << 0u;
        QTest::newRow("input parity check") << uint(PARODD | PARENB) << 0u << uint(INPCK | PARMRK);
        // Not a flag: output suspended (an XOFF taken, or tcflow) stays so for the next opener.
        QTest::newRow("output suspended") << 0u << 0u << 0u;
    }
    void leftOverFlags()
    {
        QFETCH(uint, setCflag);
        QFETCH(uint, clearCflag);
        QFETCH(uint, setIflag);
        testsupport::FastHartsim sim({"--device", "zr560@0"});
        QVERIFY(!sim.port.isEmpty());
        const int fd = ::open(QFile::encodeName(sim.port).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
        termios tio {};
        QCOMPARE(::tcgetattr(fd, &tio), 0);
        tio.c_cflag &= ~tcflag_t(clearCflag);
        tio.c_cflag |= tcflag_t(setCflag);
        tio.c_iflag |= tcflag_t(setIflag);
        QCOMPARE(::tcsetattr(fd, TCSANOW, &tio), 0);
        if (QByteArray(QTest::currentDataTag()) == "output suspended")
            QCOMPARE(::tcflow(fd, TCOOFF), 0);
        ::close(fd);
        const testsupport::ProgramResult r = testsupport::runProgram(
            testsupport::orvexCliProgram(), {"identify", "--port", sim.port, "--json"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.json().value(QStringLiteral("manufacturer")).toInt(), 151);
    }
};

QTEST_GUILESS_MAIN(TestCliLineState)
#include "tst_cli_line_state.moc"
