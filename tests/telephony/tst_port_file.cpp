// The port file's sequential reading and its two writers, the serial device of a
// port name, the command delay and the dial string.

#include "data/engine_error.h"
#include "pty_modem.h"
#include "telephony/dialling.h"
#include "telephony/modem_port.h"
#include "telephony/port_file.h"
#include "test_workdir.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace caselore;
using namespace caselore::testing;

namespace {

// Opening with WriteOnly alone truncates, so a second call on the same path replaces the former
// content; readingPastTheEndIsError62 relies on this in its loop. The file closes when the
// function returns, so the bytes are on disk before a reader opens the path.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as no bytes. The callers compare with non-empty content, so a
// file that was not written fails their comparison without a check of its own.
QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The order is that of the values in the file, so an expected list can be read off the file text
// and a shifted field shows at its index.
QStringList fields(const PortSettings &s)
{
    return {s.port, s.method, s.prefix, s.pauseCount, s.interval};
}

} // namespace

class PortFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. Port mappings outlive the
    // call that makes them, so a COM3 or COM4 mapped in one test would otherwise still hold in the
    // next.
    void init() { clearPortMap(); }
    void readsFieldsSequentially_data();
    void readsFieldsSequentially();
    void readingPastTheEndIsError62();
    void missingFileIsError53();
    void writesOneValuePerLineAndReadsBack();
    void missingOrShortFileGetsTheWritersDefaults_data();
    void missingOrShortFileGetsTheWritersDefaults();
    void existingFileIsLeftAsItIs();
    void fileThatIsNoPortFileIsRefusedWithTheDefaults_data();
    void fileThatIsNoPortFileIsRefusedWithTheDefaults();
    void defaultLocationIsTheUsersConfigurationDirectory();
    void portNamesMapToSerialDevices();
    void unknownPortOrMissingDeviceIsDeviceError();
    void commandDelay_data();
    void commandDelay();
    void commandDelayKeepsEventsRunning();
    void dialString_data();
    void dialString();
};

void PortFileTest::readsFieldsSequentially_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("plain lines") << QByteArray("COM2\r\nTone\r\n9\r\n5\r\n3\r\n")
                                 << QStringList{"COM2", "Tone", "9", "5", "3"};
    // The empty third line counts as a value, the empty prefix, and is not skipped. The last value
    // ends at the end of the file, here 1.
    QTest::newRow("no line end after the last value") << QByteArray("COM1\r\nPulse\r\n\r\n0\r\n1")
                                                     << QStringList{"COM1", "Pulse", "", "0", "1"};
    QTest::newRow("bare line feeds") << QByteArray("COM3\nTone\n8\n2\n4\n") << QStringList{"COM3", "Tone", "8", "2", "4"};
    // The two blanks before COM2, the tab before Tone and the blank before 9 are dropped. The
    // blank after Tone belongs to the value, so the method read is "Tone " with five characters.
    QTest::newRow("leading blanks skipped, trailing kept") << QByteArray("  COM2\r\n\tTone \r\n 9\r\n5\r\n3\r\n")
                                                           << QStringList{"COM2", "Tone ", "9", "5", "3"};
    // The prefix typed with a comma: 9, then an empty pause count, then the pause
    // count read as the interval.
    QTest::newRow("comma in the prefix shifts the fields") << QByteArray("COM2\r\nTone\r\n9,\r\n5\r\n3\r\n")
                                                           << QStringList{"COM2", "Tone", "9", "", "5"};
    // A comma ends a value just as a line end does. The first line fills port and method, and the
    // remaining lines still land in prefix, pause count and interval.
    QTest::newRow("two values on one line") << QByteArray("COM2,Tone\r\n9\r\n5\r\n3\r\n")
                                            << QStringList{"COM2", "Tone", "9", "5", "3"};
    // Compare the row with the bare comma: inside quotes the comma is part of the prefix, the
    // quotes themselves are removed, and 5 and 3 keep their places.
    QTest::newRow("quoted field keeps its comma") << QByteArray("COM2\r\nTone\r\n\"9,\"\r\n5\r\n3\r\n")
                                                  << QStringList{"COM2", "Tone", "9,", "5", "3"};
    // After the closing quote the reader goes on to the line end, so junk does not become a value.
    // A pair of quotes with nothing between them is an empty prefix, and 5,3 supplies the last two
    // fields.
    QTest::newRow("text after a closing quote is dropped") << QByteArray("\"COM4\" junk\r\nTone\r\n  \"\"\r\n5,3\r\n")
                                                           << QStringList{"COM4", "Tone", "", "5", "3"};
}

void PortFileTest::readsFieldsSequentially()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CLPort.inf"));
    writeBytes(path, file);
    QCOMPARE(fields(ReadPortFile(path)), expected);
}

// Five values are needed. The empty file fails at the first and the second file at the fifth: the
// line end after its last 5 closes that value and does not begin an empty one.
void PortFileTest::readingPastTheEndIsError62()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CLPort.inf"));
    for (const QByteArray &shortFile : {QByteArray(), QByteArray("COM2\r\nTone\r\n9\r\n5\r\n")}) {
        writeBytes(path, shortFile);
        QCOMPARE(errorOf([&] { ReadPortFile(path); }), err::InputPastEnd);
    }
    // The same rule on the reader alone, without a file: the end of the data closes b, and the
    // third call throws instead of returning an empty string.
    SequentialInput input("a,b");
    QCOMPARE(input.next(), QStringLiteral("a"));
    QCOMPARE(input.next(), QStringLiteral("b"));
    QCOMPARE(errorOf([&] { input.next(); }), err::InputPastEnd);
}

void PortFileTest::missingFileIsError53()
{
    QTemporaryDir dir;
    // The folder exists and the file does not. ReadPortFile reports that as an error of its own,
    // distinct from a file that ends too early, and leaves falling back on defaults to
    // ReadPortFileOrWrite.
    QCOMPARE(errorOf([&] { ReadPortFile(dir.filePath(QStringLiteral("CLPort.inf"))); }), err::FileNotFound);
}

void PortFileTest::writesOneValuePerLineAndReadsBack()
{
    QTemporaryDir dir;
    // The folder sub does not exist in a fresh temporary directory, so the writer has to make it
    // before it can open the file.
    const QString path = dir.filePath(QStringLiteral("sub/CLPort.inf"));
    // The empty prefix must be written as an empty line. If it were left out, reading back would
    // take 2 as the prefix and then run past the end.
    const PortSettings settings{QStringLiteral("COM4"), QStringLiteral("Pulse"), QString(), QStringLiteral("2"),
                                QStringLiteral("0")};
    WritePortFile(settings, path);
    QCOMPARE(readBytes(path), QByteArray("COM4\r\nPulse\r\n\r\n2\r\n0\r\n"));
    QCOMPARE(ReadPortFile(path), settings);
}

void PortFileTest::missingOrShortFileGetsTheWritersDefaults_data()
{
    QTest::addColumn<bool>("pager");
    QTest::addColumn<QByteArray>("before"); // empty: no file
    QTest::addColumn<QByteArray>("after");
    // The two sets of defaults differ in the order of the last two values, 5 then 3 for the log
    // and 3 then 5 for the pager, so the file shows which of them wrote it.
    QTest::newRow("log, missing") << false << QByteArray() << QByteArray("COM2\r\nTone\r\n9\r\n5\r\n3\r\n");
    QTest::newRow("pager, missing") << true << QByteArray() << QByteArray("COM2\r\nTone\r\n9\r\n3\r\n5\r\n");
    QTest::newRow("log, too short") << false << QByteArray("COM1\r\nPulse\r\n") << QByteArray("COM2\r\nTone\r\n9\r\n5\r\n3\r\n");
}

void PortFileTest::missingOrShortFileGetsTheWritersDefaults()
{
    QFETCH(bool, pager);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CLPort.inf"));
    if (!before.isEmpty())
        writeBytes(path, before);
    const PortSettings defaults = pager ? PagerPortDefaults : LogPortDefaults;
    // The defaults replace a short file as a whole. COM1 and Pulse from the third row do not
    // survive in the result, nor in the file compared next.
    QCOMPARE(ReadPortFileOrWrite(defaults, path), defaults);
    QCOMPARE(readBytes(path), after);
}

void PortFileTest::existingFileIsLeftAsItIs()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CLPort.inf"));
    // All five values differ from the log defaults, so a default that slipped into the file would
    // change its bytes.
    const QByteArray own("COM1\r\nPulse\r\n\r\n0\r\n1\r\n");
    writeBytes(path, own);
    QCOMPARE(ReadPortFileOrWrite(LogPortDefaults, path).port, QStringLiteral("COM1"));
    QCOMPARE(readBytes(path), own);
}

void PortFileTest::fileThatIsNoPortFileIsRefusedWithTheDefaults_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    // Reading /dev/zero would not come to an end, and opening a FIFO for reading blocks until
    // somebody writes. Both must therefore be refused by their kind before any reading starts, or
    // the test hangs.
    QTest::newRow("link to an endless device") << "link" << "is not a regular file";
    QTest::newRow("folder") << "folder" << "is not a regular file";
    QTest::newRow("far too large") << "large" << "is larger than a port file can be";
    QTest::newRow("FIFO nobody writes") << "fifo" << "is not a regular file";
}

void PortFileTest::fileThatIsNoPortFileIsRefusedWithTheDefaults()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("CLPort.inf"));
    // The large file begins with five good values, 21 bytes with their line ends, followed by
    // MaxPortFileSize blanks. Its text could be read; it is refused for being 21 bytes over the
    // limit.
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("CLPort.inf")));
    else if (kind == QLatin1String("large"))
        writeBytes(path, QByteArray("COM1\r\nTone\r\n9\r\n5\r\n3\r\n") + QByteArray(MaxPortFileSize, ' '));
    else
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    const QFileInfo before(path);
    QString refusal;
    QCOMPARE(ReadPortFileOrWrite(LogPortDefaults, path, &refusal), LogPortDefaults);
    QVERIFY2(refusal.startsWith(QLatin1String("THE PORT FILE CANNOT BE USED: ") + path + QLatin1Char(' ') + reason),
             qPrintable(refusal));
    QVERIFY(refusal.endsWith(QLatin1String("THE DEFAULT PORT SETTINGS ARE USED.")));
    // The same file given to the plain reader raises an error, since that function has no defaults
    // to return.
    QCOMPARE(errorOf([&] { ReadPortFile(path); }), err::FileAccess);
    // left as it was: nothing written over the link, the folder or the FIFO
    const QFileInfo after(path);
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.size(), before.size());
}

void PortFileTest::defaultLocationIsTheUsersConfigurationDirectory()
{
    // The test runs with its own XDG_CONFIG_HOME.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // These checks must stay ahead of the removal below: a failed QVERIFY leaves the function, so
    // no file outside the test's own configuration directory is deleted.
    QVERIFY(!config.isEmpty());
    QVERIFY(portFilePath().startsWith(config + QLatin1Char('/')));
    QVERIFY(portFilePath().endsWith(QStringLiteral("/CLPort.inf")));
    QFile::remove(portFilePath());
    // Without a path the function uses portFilePath(). The file was just removed, so its existence
    // afterwards shows that this call wrote it there.
    ReadPortFileOrWrite(LogPortDefaults);
    QVERIFY(QFile::exists(portFilePath()));
}

void PortFileTest::portNamesMapToSerialDevices()
{
    // The device number is one less than the port number, COM1 giving ttyS0 and COM4 giving ttyS3.
    // Upper and lower case are treated alike.
    QCOMPARE(serialDevice(QStringLiteral("COM1")), QStringLiteral("/dev/ttyS0"));
    QCOMPARE(serialDevice(QStringLiteral("com4")), QStringLiteral("/dev/ttyS3"));
    // A mapping replaces the built-in device for its own name and leaves the others, as COM2
    // shows.
    mapPortToDevice(QStringLiteral("COM3"), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(serialDevice(QStringLiteral("COM3")), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(serialDevice(QStringLiteral("COM2")), QStringLiteral("/dev/ttyS1"));
    // An empty result means that the name has no device. COM0 and COM5 lie just outside the four
    // known ports.
    for (const char *name : {"COM5", "COM0", "Tone", "", "LPT1"})
        QVERIFY2(serialDevice(QString::fromLatin1(name)).isEmpty(), name);
}

void PortFileTest::unknownPortOrMissingDeviceIsDeviceError()
{
    // A name without a device and a mapped device that does not exist give the same error, so a
    // caller handles one case.
    QCOMPARE(errorOf([] { openSerialModemPort(QStringLiteral("Tone")); }), err::DeviceIo);
    QTemporaryDir dir;
    mapPortToDevice(QStringLiteral("COM4"), dir.filePath(QStringLiteral("no-such-tty")));
    QCOMPARE(errorOf([] { openSerialModemPort(QStringLiteral("COM4")); }), err::DeviceIo);

    PtyModem modem;
    QVERIFY(modem.isOpen());
    // This replaces the missing device mapped to COM4 above, so the same port name now opens. What
    // writeLine sends arrives at the other end with carriage return and line feed added.
    modem.mapPort(QStringLiteral("COM4"));
    auto port = openSerialModemPort(QStringLiteral("COM4"));
    port->writeLine(QStringLiteral("AT"));
    QCOMPARE(modem.received(), QByteArray("AT\r\n"));
}

void PortFileTest::commandDelay_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<double>("units");
    QTest::addColumn<int>("ms");
    // One unit is 200 ms and the wait is interval times units times 200: 3 * 1.0 * 200 = 600, and
    // in the half-unit row 5 * 0.5 * 200 = 500.
    QTest::newRow("3 units") << "3" << 1.0 << 600;
    QTest::newRow("0 gives no wait") << "0" << 1.0 << 0;
    QTest::newRow("empty gives no wait") << "" << 1.0 << 0;
    QTest::newRow("not a number gives no wait") << "x" << 1.0 << 0;
    QTest::newRow("negative gives no wait") << "-2" << 1.0 << 0;
    QTest::newRow("leading number counts") << " 2x" << 1.0 << 400;
    QTest::newRow("decimal") << "1.5" << 1.0 << 300;
    QTest::newRow("half units") << "5" << 0.5 << 500;
    QTest::newRow("absurd interval is capped at nine units") << "99999" << 1.0 << 1800;
    // The interval is cut to 9 before it is multiplied: 9 * 0.5 * 200 = 900. Capping the product
    // instead would let 12 * 0.5 = 6 units through as 1200 ms.
    QTest::newRow("two digits are capped too") << "12" << 0.5 << 900;
}

void PortFileTest::commandDelay()
{
    QFETCH(QString, interval);
    QFETCH(double, units);
    QFETCH(int, ms);
    QCOMPARE(commandDelayMs(interval, units), ms);
}

void PortFileTest::commandDelayKeepsEventsRunning()
{
    // A timer due during the pause fires inside it: the program goes on painting
    // while it waits for the modem.
    bool fired = false;
    QTimer::singleShot(20, [&] { fired = true; });
    // Nothing else in this test processes events, so a delay that merely slept would return with
    // fired still false.
    CommandDelay(QStringLiteral("1"));
    QVERIFY(fired);
}

void PortFileTest::dialString_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("expected"); // empty: refused

    // The phone values in this table are 20 characters wide, padded with blanks. The length rule
    // applies to what remains without the padding, here 14 characters.
    const QString withArea = QStringLiteral("(303) 555-1212      ");
    const QString noArea = QStringLiteral("(   ) 555-1212      ");
    QTest::newRow("tone, prefix, area code") << "Tone" << "9" << withArea << "ATDT 9,1 (303) 555-1212";
    QTest::newRow("empty method is tone") << "" << "9" << withArea << "ATDT 9,1 (303) 555-1212";
    QTest::newRow("pulse") << "Pulse" << "9" << withArea << "ATDP 9,1 (303) 555-1212";
    // The method is compared with its case: Tone and the empty string give ATDT, while tone falls
    // to ATDP.
    QTest::newRow("any other method is pulse") << "tone" << "" << withArea << "ATDP 1 (303) 555-1212";
    QTest::newRow("no prefix") << "Tone" << "" << withArea << "ATDT 1 (303) 555-1212";
    // A comma is added after any prefix that is not empty, without looking at its last character,
    // so "9," becomes "9,,". An empty prefix gets none.
    QTest::newRow("prefix ending in a comma gets another") << "Tone" << "9," << withArea << "ATDT 9,,1 (303) 555-1212";
    QTest::newRow("no area code: last 14") << "Tone" << "9" << noArea << "ATDT 9,(   ) 555-1212";
    // Without the padding the number has 18 characters. Keeping the last 14 drops the opening
    // bracket and the three blanks, which leaves ") 555-1212 x42".
    QTest::newRow("no area code with extension: last 14") << "Tone" << "" << "(   ) 555-1212 x42  "
                                                          << "ATDT ) 555-1212 x42";
    QTest::newRow("pattern carets dialled as blanks") << "Tone" << "9" << "(217)^555-0100^     "
                                                      << "ATDT 9,1 (217) 555-0100";
    // With its last caret this number has 14 characters. Carets become blanks before trimming and
    // counting, so 13 remain and it is refused.
    QTest::newRow("13 characters and a caret refused") << "Tone" << "9" << "(303)^555-121^      " << "";
    QTest::newRow("13 characters refused") << "Tone" << "9" << "(303) 555-121       " << "";
    QTest::newRow("14 characters accepted") << "Tone" << "9" << "(303) 555-1213      " << "ATDT 9,1 (303) 555-1213";
    QTest::newRow("empty phone pattern refused") << "Tone" << "9" << "(   )    -          " << "";
}

void PortFileTest::dialString()
{
    QFETCH(QString, method);
    QFETCH(QString, prefix);
    QFETCH(QString, phone);
    QFETCH(QString, expected);
    const PortSettings settings{QStringLiteral("COM2"), method, prefix, QStringLiteral("5"), QStringLiteral("0")};
    // A refused number comes back as nullopt and is compared as an empty string; Qt treats a null
    // and an empty QString as equal.
    const std::optional<QString> dial = clientDialString(phone, settings);
    QCOMPARE(dial.value_or(QString()), expected);
}

QTEST_GUILESS_MAIN(PortFileTest)
#include "tst_port_file.moc"
