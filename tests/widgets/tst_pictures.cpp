// The picture loader's limits, its background drawing and the picture control.

#include "widgets/picture.h"
#include "widgets/picture_box.h"
#include "widgets/picture_loader.h"
#include "picture_files.h"
#include "wmf_writer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace caselore;
using caselore::seed::WmfWriter;

namespace {

// `count` rectangles; `full` ones each cover the whole frame, the others a small corner.
QByteArray manyRectangles(int count, bool full)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    // Pen style 5 draws no outline, so the fill alone decides the cost and the colour of each
    // rectangle.
    wmf.pen(Qt::black, 0, 5);
    wmf.brush(QColor(0, 0, 200));
    // The small rectangle spans 10 to 14 of 1000 units. Drawn at 600 pixels that is 6 to 8.4,
    // which is why the test can look for its blue at pixel (7, 7).
    const QRect r = full ? QRect(0, 0, 1000, 1000) : QRect(10, 10, 4, 4);
    for (int i = 0; i < count; ++i)
        wmf.rectangle(r);
    return wmf.data();
}

// One ellipse drawn with a 16,000-unit dashed pen in a small plain metafile.
QByteArray dashedWidePen()
{
    WmfWriter wmf(QRect(0, 0, 100, 100), false);
    // The pen is 160 times as wide as the 100-unit frame, so its stroke reaches far beyond
    // anything visible.
    wmf.pen(Qt::black, 16000, 1);
    wmf.brush(Qt::white, 1);
    wmf.ellipse(QRect(10, 10, 80, 80));
    return wmf.data();
}

// Counts pixels whose weighted grey is below 128. Alpha is ignored, so a fully transparent black
// pixel counts as dark too.
int darkPixels(const QImage &image)
{
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

} // namespace

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void manyRecordsAreDrawnOrStoppedAtTheBudget_data();
    void manyRecordsAreDrawnOrStoppedAtTheBudget();
    void tooManyRecordsAreRefusedUnread();
    void dashedWidePenIsBounded();
    void savedStatesAreBoundedAndRestored();
    void withoutHeaderOrExtentTheDrawingGivesTheFrame();
    void truncatedMetafilesAreNotPictures();
    void picturesAreKnownByContent();
    void bitmapLimit();
    void largestAllowedBitmapLoads();
    void cancelledDrawingStops();
    void newerRequestCancelsTheOlder();
    void boxDrawsMetafilesAtTheSizeShown();
};

// Both rows have the same number of records and differ only in the area filled, so what stops the
// second is the work done, not the count.
void PicturesTest::manyRecordsAreDrawnOrStoppedAtTheBudget_data()
{
    QTest::addColumn<bool>("full");
    QTest::addColumn<bool>("stops");
    QTest::newRow("100,000 small rectangles are drawn") << false << false;
    QTest::newRow("100,000 rectangles over the whole picture stop") << true << true;
}

void PicturesTest::manyRecordsAreDrawnOrStoppedAtTheBudget()
{
    QFETCH(bool, full);
    QFETCH(bool, stops);
    const PictureLoad load = readPictureData(manyRectangles(100000, full));
    QCOMPARE(load.error, PictureError::None);
    const MetafileRender drawn = load.picture.render(QSize(600, 600));
    QCOMPARE(drawn.stoppedAtBudget, stops);
    // Holds for the stopped row as well: a renderer that went over the budget with its last
    // rectangle would fail here.
    QVERIFY(drawn.work <= picture_limits::RenderWorkBudget);
    if (stops) {
        QVERIFY(drawn.recordsPlayed < 100000);
    } else {
        QVERIFY(drawn.recordsPlayed > 100000); // the rectangles and the pen and brush records
        QVERIFY(qBlue(drawn.image.pixel(7, 7)) > 150 && qRed(drawn.image.pixel(7, 7)) < 100);
    }
}

void PicturesTest::tooManyRecordsAreRefusedUnread()
{
    // The rectangles alone are one over the limit, before the pen and brush records are added.
    // They are the small kind, and nothing is rendered, so the refusal has to come from reading.
    QCOMPARE(readPictureData(manyRectangles(picture_limits::MaxMetafileRecords + 1, false)).error,
             PictureError::TooLarge);
}

void PicturesTest::dashedWidePenIsBounded()
{
    const QByteArray data = dashedWidePen();
    // Shows that the size of the file says nothing about its cost: fewer than 160 bytes ask for an
    // enormous dashed stroke.
    QVERIFY(data.size() < 160);
    const PictureLoad load = readPictureData(data);
    QCOMPARE(load.error, PictureError::None);
    // At 2048 pixels for 100 units, one unit is 20.48 pixels and the pen about 327,680 pixels
    // wide. The drawing must still finish within the budget rather than be stopped by it.
    const MetafileRender drawn = load.picture.render(QSize(2048, 2048));
    QVERIFY(!drawn.stoppedAtBudget);
    QVERIFY(drawn.work <= picture_limits::RenderWorkBudget);
    // The pen is far wider than the picture: it covers all of it.
    QCOMPARE(darkPixels(drawn.image.scaled(64, 64)), 64 * 64);
}

void PicturesTest::savedStatesAreBoundedAndRestored()
{
    WmfWriter wmf(QRect(0, 0, 100, 100), true, 96);
    wmf.pen(Qt::black, 0, 5);
    wmf.brush(QColor(255, 0, 0));
    wmf.saveState();
    // Together with the save above this makes 150,001 nested states, none of them restored one by
    // one. The blue brush is chosen only after the last save.
    for (int i = 0; i < 150000; ++i)
        wmf.saveState();
    wmf.brush(QColor(0, 0, 255));
    wmf.restoreState(1); // back to the first saved state: the red brush
    wmf.rectangle(QRect(0, 0, 100, 100));
    const PictureLoad load = readPictureData(wmf.data());
    QCOMPARE(load.error, PictureError::None);
    const MetafileRender drawn = load.picture.render(QSize(100, 100));
    QVERIFY(!drawn.stoppedAtBudget);
    // Blue here would mean that the first state was lost among the many saves, or that restoring
    // to 1 did not go back to it.
    QCOMPARE(drawn.image.pixelColor(50, 50), QColor(255, 0, 0));
}

void PicturesTest::withoutHeaderOrExtentTheDrawingGivesTheFrame()
{
    // With neither header nor extent written, the 400 x 200 given here never reaches the reader.
    // The rectangle is the only thing left to give a size, hence 300 x 150 below.
    WmfWriter wmf(QRect(0, 0, 400, 200), false, 1440, false);
    wmf.pen(Qt::black, 0, 5);
    wmf.brush(QColor(0, 128, 0));
    wmf.rectangle(QRect(100, 50, 300, 150));
    const PictureLoad load = readPictureData(wmf.data());
    QCOMPARE(load.error, PictureError::None);
    QCOMPARE(load.picture.size(), QSize(300, 150)); // what is drawn, in logical units as pixels
    const QImage image = load.picture.image();
    QVERIFY(!image.isNull());
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(0, 128, 0));
}

void PicturesTest::truncatedMetafilesAreNotPictures()
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 1000);
    wmf.brush(QColor(255, 0, 0));
    wmf.rectangle(QRect(0, 0, 500, 500));
    wmf.ellipse(QRect(500, 500, 500, 500));
    // The end record takes 6 bytes, a 4-byte size and a 2-byte function. The last cut, at size -
    // 6, therefore removes just that record and keeps every shape, while the first cut, at 0,
    // tries empty data.
    const QByteArray whole = wmf.data();
    // The uncut data must load, so that the failures in the loop come from the cuts alone.
    QCOMPARE(readPictureData(whole).error, PictureError::None);
    // Cut anywhere before the end record, even on a record boundary, it is not a picture.
    for (qsizetype n = 0; n <= whole.size() - 6; ++n)
        QCOMPARE(readPictureData(whole.left(n)).error, PictureError::NotAPicture);
}

void PicturesTest::picturesAreKnownByContent()
{
    QTemporaryDir dir;
    // A metafile named like a bitmap, and a bitmap named like a metafile.
    QFile logo(dir.filePath(QStringLiteral("logo.bmp")));
    QVERIFY(logo.open(QIODevice::WriteOnly));
    logo.write(dashedWidePen());
    // Closing flushes the buffered bytes, so the reader finds the whole file.
    logo.close();
    const PictureLoad metafile = readPicture(logo.fileName());
    QCOMPARE(metafile.error, PictureError::None);
    QVERIFY(metafile.picture.isMetafile());

    QImage green(12, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString wmf = dir.filePath(QStringLiteral("drawing.wmf"));
    // The format is named because save() would otherwise choose it from the .wmf suffix.
    QVERIFY(green.save(wmf, "BMP"));
    const PictureLoad bitmap = readPicture(wmf);
    QCOMPARE(bitmap.error, PictureError::None);
    QVERIFY(!bitmap.picture.isMetafile());
    QCOMPARE(bitmap.picture.size(), QSize(12, 8));

    QCOMPARE(readPicture(dir.filePath(QStringLiteral("none.bmp"))).error, PictureError::Missing);
    QCOMPARE(readPictureData("plain words, no pixels").error, PictureError::NotAPicture);
}

void PicturesTest::bitmapLimit()
{
    // Refused from the header, before any pixel is decoded.
    QCOMPARE(readPictureData(testing::bitmapHeaderOnly(8193, 8192)).error, PictureError::TooLarge);
    // The allowed maximum is 8192 x 8192, or 67,108,864 pixels. The size above is a single column
    // over it; this one is far over, at 144 million.
    QCOMPARE(readPictureData(testing::bitmapHeaderOnly(12000, 12000)).error, PictureError::TooLarge);
    // Within the limit, the missing pixels make it damaged.
    QCOMPARE(readPictureData(testing::bitmapHeaderOnly(8192, 8192)).error, PictureError::NotAPicture);
    QVERIFY(PictureTooLargeMessage.contains(QStringLiteral("8192 x 8192")));
}

void PicturesTest::largestAllowedBitmapLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.bmp"));
    {
        // The inner scope frees this image before the file is read back, so the test does not hold
        // two copies of the pixels at once.
        QImage image(8000, 8000, QImage::Format_RGB888);
        image.fill(QColor(10, 200, 30));
        QVERIFY(image.save(path, "BMP"));
    }
    // 8000 x 8000 pixels at 3 bytes make 192,000,000 bytes; a smaller file would mean that the
    // pixels were not stored in full.
    QVERIFY(QFileInfo(path).size() >= 8000LL * 8000 * 3);
    const PictureLoad load = readPicture(path);
    QCOMPARE(load.error, PictureError::None);
    QCOMPARE(load.picture.size(), QSize(8000, 8000));
    // render() serves bitmaps too and gives exactly the size asked for, even though 300 x 200 does
    // not have the square shape of the source.
    const MetafileRender shown = load.picture.render(QSize(300, 200));
    QCOMPARE(shown.image.size(), QSize(300, 200));
    QCOMPARE(shown.image.pixelColor(150, 100), QColor(10, 200, 30));
}

void PicturesTest::cancelledDrawingStops()
{
    const PictureLoad load = readPictureData(manyRectangles(100000, false));
    int checks = 0;
    // The callback answers false three times and true on the fourth call. Fewer than 1000 records
    // played means that the renderer must ask several times within the first thousand, not just
    // once at the start.
    const MetafileRender drawn = load.picture.render(QSize(600, 600), [&] { return ++checks > 3; });
    QVERIFY(drawn.cancelled);
    QVERIFY(drawn.recordsPlayed < 1000);
}

void PicturesTest::newerRequestCancelsTheOlder()
{
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.wmf"));
    QFile f(big);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Full-frame rectangles make this drawing slow, and costly enough to pass the budget in the
    // second half of the test.
    f.write(manyRectangles(150000, true));
    f.close();
    QImage red(5, 5, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString small = dir.filePath(QStringLiteral("small.bmp"));
    QVERIFY(red.save(small, "BMP"));

    PictureLoader loader;
    // The spy is connected before the first load, so no idle signal can be missed.
    QSignalSpy idle(&loader, &PictureLoader::idle);
    QStringList answered;
    loader.load(big, QSize(2048, 2048), [&](const PictureLoader::Answer &) { answered << QStringLiteral("big"); });
    QVERIFY(loader.busy());
    loader.load(small, QSize(40, 40), [&](const PictureLoader::Answer &a) {
        answered << QStringLiteral("small");
        QCOMPARE(a.shown.size(), QSize(40, 40));
    });
    // Two requests but a single idle: the signal comes when the loader has nothing left to do, not
    // once per request. The replaced request never calls its callback, so only "small" is in the
    // list.
    QTRY_COMPARE(idle.count(), 1);
    QCOMPARE(answered, QStringList{QStringLiteral("small")});

    // A drawing that passes the budget is refused.
    loader.load(big, QSize(2048, 2048), [&](const PictureLoader::Answer &a) {
        answered << QStringLiteral("big");
        // A direct render() merely sets stoppedAtBudget; the loader turns the same outcome into a
        // TooLarge error for its caller.
        QCOMPARE(a.error, PictureError::TooLarge);
        QVERIFY(a.drawing.stoppedAtBudget);
    });
    // The spy keeps counting from the first half, hence 2.
    QTRY_COMPARE(idle.count(), 2);
    QCOMPARE(answered.last(), QStringLiteral("big"));
}

void PicturesTest::boxDrawsMetafilesAtTheSizeShown()
{
    QTemporaryDir dir;
    WmfWriter wmf(QRect(0, 0, 1440, 1440), true, 1440); // one inch: 96 pixels
    wmf.pen(Qt::black, 0, 5);
    wmf.brush(Qt::blue);
    wmf.ellipse(QRect(0, 0, 1440, 1440));
    QVERIFY(wmf.save(dir.filePath(QStringLiteral("round.wmf"))));

    PictureBox box;
    box.resize(300, 200);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QSignalSpy shown(&box, &PictureBox::pictureShown);
    // Starts as Missing, so that finding None later proves the callback ran.
    PictureError outcome = PictureError::Missing;
    box.load(dir.filePath(QStringLiteral("round.wmf")), [&](PictureError e) { outcome = e; });
    // The drawing arrives through the event loop, which QTRY_COMPARE keeps running while it waits.
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(outcome, PictureError::None);
    QCOMPARE(box.picture().size(), QSize(96, 96));
    // The pixmap is measured in device pixels, so the expected size is the contents rectangle
    // times the pixel ratio. The picture's own size stays 96 x 96.
    const QSize first = box.pixmap().size();
    QCOMPARE(first, box.contentsRect().size() * box.devicePixelRatioF()); // drawn at the size shown, not 96 x 96

    // Resizing alone must start a new drawing at the new size; no load is called, and the second
    // signal marks its end.
    box.resize(500, 400);
    QTRY_COMPARE(shown.count(), 2);
    QCOMPARE(box.pixmap().size(), box.contentsRect().size() * box.devicePixelRatioF());
    QVERIFY(!box.loading());

    // A file that cannot be shown leaves the picture as it was.
    box.load(dir.filePath(QStringLiteral("gone.wmf")), [&](PictureError e) { outcome = e; });
    // `outcome` still holds None from the first load, so turning to Missing shows that this
    // callback ran.
    QTRY_COMPARE(outcome, PictureError::Missing);
    QCOMPARE(box.picture().size(), QSize(96, 96));
}

QTEST_MAIN(PicturesTest)
#include "tst_pictures.moc"
