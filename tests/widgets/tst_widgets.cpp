// The reusable controls and picture loading.

#include "data/engine_error.h"
#include "widgets/entry_field.h"
#include "widgets/panel3d.h"
#include "widgets/picture.h"
#include "widgets/spin_button.h"
#include "test_workdir.h"
#include "wmf_writer.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace caselore;
using caselore::seed::WmfWriter;
using caselore::testing::errorOf;

namespace {


// Gives each shape its own region of a 1000-unit square, so that metafileShapesAreDrawn() can
// sample them one by one as fractions: unit 250 is 0.25. Move a shape here and its sample point
// has to move with it.
QByteArray sampleMetafile(bool placeable)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), placeable, 1000);
    wmf.pen(Qt::black, 0, 5); // no outline
    wmf.brush(QColor(255, 0, 0));
    wmf.rectangle(QRect(0, 0, 500, 500));
    wmf.brush(QColor(0, 0, 255));
    wmf.ellipse(QRect(500, 500, 500, 500));
    wmf.brush(QColor(0, 160, 0));
    wmf.polygon({QPoint(600, 50), QPoint(950, 50), QPoint(950, 400), QPoint(600, 400)});
    // The line is 60 units thick, covering 720 to 780 in height. At 96 pixels for 1000 units that
    // is nearly 6 pixels, enough for a sample at 0.75 to hit it.
    wmf.pen(Qt::black, 60);
    wmf.line(QPoint(0, 750), QPoint(400, 750));
    wmf.bitmap(QRect(100, 600, 200, 100), QColor(255, 255, 0));
    wmf.textColour(Qt::black);
    wmf.font(80);
    // The string holds a byte above 127 (é in Latin-1), so text beyond plain ASCII is drawn as
    // well.
    wmf.text(QPoint(520, 450), "Caf\xe9");
    return wmf.data();
}

// Leaves room for smoothing at edges: each channel may differ by up to 39, so a red of 216 passes
// for 255 and 215 does not. Alpha is not compared.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 && std::abs(a.blue() - b.blue()) < 40;
}

// Takes fractions from 0 up to but not including 1, since 1.0 would land one past the last pixel.
// The result is rounded down: 0.52 of 96 is 49.92, so pixel 49.
QColor at(const QImage &image, double fx, double fy)
{
    return image.pixelColor(static_cast<int>(fx * image.width()), static_cast<int>(fy * image.height()));
}

} // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private slots:
    void metafileShapesAreDrawn_data();
    void metafileShapesAreDrawn();
    void metafileTextIsDrawn();
    void picturesLoadOrReportTheirError();
    void truncatedAndGarbledMetafilesNeverCrash();
    void greyFieldSwallowsTypedKeys();
    void panelAndSpinButton();
};

void WidgetsTest::metafileShapesAreDrawn_data()
{
    QTest::addColumn<bool>("placeable");
    QTest::newRow("placeable") << true;
    QTest::newRow("plain") << false;
}

void WidgetsTest::metafileShapesAreDrawn()
{
    QFETCH(bool, placeable);
    const QImage image = renderMetafile(sampleMetafile(placeable));
    QVERIFY(!image.isNull());
    // Only the placeable header states the units per inch, so only that row has a size to expect.
    // The samples below are fractions and fit an image of either size.
    if (placeable)
        QCOMPARE(image.size(), QSize(96, 96)); // one inch at 96 pixels per inch
    QVERIFY(near(at(image, 0.25, 0.25), QColor(255, 0, 0)));   // rectangle
    QVERIFY(near(at(image, 0.75, 0.75), QColor(0, 0, 255)));   // ellipse centre
    // This point is inside the ellipse's bounding box but off the curve: 230 units from the centre
    // both ways is about 325, beyond the radius of 250.
    QVERIFY(near(at(image, 0.52, 0.52), QColor(255, 255, 255))); // outside the ellipse
    QVERIFY(near(at(image, 0.78, 0.22), QColor(0, 160, 0)));   // polygon
    QVERIFY(near(at(image, 0.2, 0.65), QColor(255, 255, 0)));  // bitmap
    QVERIFY(near(at(image, 0.2, 0.75), QColor(0, 0, 0)));      // line
}

void WidgetsTest::metafileTextIsDrawn()
{
    // The frame is 4 by 1 inches, 384 x 96 pixels, which makes the 300-unit font about 58 pixels
    // high. Nothing but text is drawn, so any dark pixel belongs to a letter.
    WmfWriter wmf(QRect(0, 0, 2000, 500), true, 500);
    wmf.textColour(QColor(0, 0, 0));
    wmf.font(300);
    wmf.text(QPoint(50, 50), "Hello");
    const QImage image = renderMetafile(wmf.data());
    QVERIFY(!image.isNull());
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    // A loose minimum, because the exact count depends on the fonts installed; a failure prints
    // the number found.
    QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
}

void WidgetsTest::picturesLoadOrReportTheirError()
{
    QTemporaryDir dir;
    const QString bmp = dir.filePath(QStringLiteral("a.bmp"));
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(bmp, "BMP"));
    QCOMPARE(loadPicture(bmp).size(), QSize(40, 30));

    const QString wmf = dir.filePath(QStringLiteral("d.wmf"));
    QFile f(wmf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(sampleMetafile(true));
    f.close();
    QVERIFY(!loadPicture(wmf).isNull());

    const QString text = dir.filePath(QStringLiteral("notes.bmp"));
    QFile t(text);
    QVERIFY(t.open(QIODevice::WriteOnly));
    t.write("these are not the pixels you are looking for");
    t.close();
    // A file that exists but holds no picture has its own error, whatever its suffix. The cases
    // below all report a file not found, even the directory, which does exist.
    QCOMPARE(errorOf([&] { loadPicture(text); }), err::InvalidPicture);
    QCOMPARE(errorOf([&] { loadPicture(dir.filePath(QStringLiteral("missing.bmp"))); }), err::FileNotFound);
    QCOMPARE(errorOf([&] { loadPicture(QString()); }), err::FileNotFound);
    QCOMPARE(errorOf([&] { loadPicture(dir.path()); }), err::FileNotFound);
}

void WidgetsTest::truncatedAndGarbledMetafilesNeverCrash()
{
    const QByteArray whole = sampleMetafile(true);
    // Metafile records are built from 2-byte words, so steps of 3 cut both between words and in
    // the middle of them.
    for (int n = 0; n < whole.size(); n += 3)
        renderMetafile(whole.left(n)); // must return, drawing what is whole
    // The fixed seed produces the same damaged files on each run, so a crash can be repeated.
    QRandomGenerator rng(1234);
    for (int round = 0; round < 300; ++round) {
        QByteArray garbled = whole;
        // bounded(20) yields 0 to 19, so 1 to 20 bytes are overwritten. The image is not checked,
        // since damaged data may still draw something; the call just has to return.
        const int flips = 1 + static_cast<int>(rng.bounded(20));
        for (int i = 0; i < flips; ++i)
            garbled[static_cast<int>(rng.bounded(static_cast<quint32>(garbled.size())))] = static_cast<char>(rng.bounded(256));
        renderMetafile(garbled);
    }
    // A record claiming to be larger than the file, and a huge object count.
    QByteArray hostile = whole;
    // A 22-byte placeable header comes first, then an 18-byte standard one, so offset 40 is the
    // size of the first record. Its low word becomes 65,535 words, about 131,000 bytes. Offset 10
    // of the standard header holds the object count, also set to 65,535.
    hostile[22 + 18] = '\xff';
    hostile[22 + 19] = '\xff';
    hostile[22 + 10] = '\xff';
    hostile[22 + 11] = '\xff';
    renderMetafile(hostile);
    QVERIFY(renderMetafile(QByteArray("not a metafile at all")).isNull());
}

void WidgetsTest::greyFieldSwallowsTypedKeys()
{
    EntryField field;
    field.setMode(FieldMode::Grey);
    QCOMPARE(field.palette().color(QPalette::Base), GreyLook);
    // QTest sends the keys straight to the widget, so the field need not be shown or focused.
    QTest::keyClicks(&field, QStringLiteral("abc"));
    QVERIFY(field.text().isEmpty());
    field.setMode(FieldMode::White);
    QCOMPARE(field.palette().color(QPalette::Base), WhiteLook);
    // The same keys now arrive, which shows that grey mode refused them earlier and that they were
    // not merely undelivered.
    QTest::keyClicks(&field, QStringLiteral("abc"));
    QCOMPARE(field.text(), QStringLiteral("abc"));

    MemoField memo;
    memo.setText(QStringLiteral("kept"));
    memo.setMode(FieldMode::Grey);
    QTest::keyClicks(&memo, QStringLiteral("xyz"));
    // Backspace is tried too, because it changes the text without typing any.
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QCOMPARE(memo.text(), QStringLiteral("kept"));
}

void WidgetsTest::panelAndSpinButton()
{
    Panel3D panel(nullptr, QStringLiteral("Login Name"));
    panel.setFocusMarking(1);
    QCOMPARE(panel.focusMarking(), 1);
    QCOMPARE(panel.caption(), QStringLiteral("Login Name"));
    SpinButton spin;
    QSignalSpy up(&spin, &SpinButton::spinUp);
    QSignalSpy down(&spin, &SpinButton::spinDown);
    // One click up and two down: the unequal counts would expose swapped arrows or a click that
    // signals twice.
    spin.upArrow()->click();
    spin.downArrow()->click();
    spin.downArrow()->click();
    QCOMPARE(up.count(), 1);
    QCOMPARE(down.count(), 2);
}

QTEST_MAIN(WidgetsTest)
#include "tst_widgets.moc"
