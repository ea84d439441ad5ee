// Drawing hostile and large metafiles: every case must finish (drawn or stopped at the
// budget) well within a second. Prints the time and the work each drawing counted.

#include "widgets/picture.h"
#include "wmf_writer.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace caselore;
using caselore::seed::WmfWriter;

namespace {

// All rectangles lie on the same spot, so the number of records and the area each one fills can be
// varied separately.
QByteArray rectangles(int count, QRect r)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    wmf.brush(QColor(0, 0, 200));
    for (int i = 0; i < count; ++i)
        wmf.rectangle(r);
    return wmf.data();
}

QByteArray dashedWidePen()
{
    WmfWriter wmf(QRect(0, 0, 100, 100), false);
    // The pen is 160 times as wide as the picture's side of 100.
    wmf.pen(Qt::black, 16000, 1);
    wmf.ellipse(QRect(10, 10, 80, 80));
    return wmf.data();
}

QByteArray dashedThinLines(int count)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    wmf.pen(Qt::black, 0, 2);
    // Each line runs from one height to its mirror image: 0 to 999, 1 to 998. The pattern repeats
    // after 1,000 lines, so 50,000 lines draw it 50 times.
    for (int i = 0; i < count; ++i)
        wmf.line(QPoint(0, i % 1000), QPoint(1000, 999 - i % 1000));
    return wmf.data();
}

QByteArray texts(int count)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    wmf.font(900);
    // The start points repeat only after 6,300 texts, the least common multiple of 900 and 700.
    for (int i = 0; i < count; ++i)
        wmf.text(QPoint(i % 900, i % 700), QByteArray(200, 'W'));
    return wmf.data();
}

// Self-crossing polygons of 16,000 points spanning the picture.
QByteArray stars(int count)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    wmf.brush(QColor(200, 0, 0));
    QVector<QPoint> points;
    // The points begin (0, 0), (919, 729), (838, 458) and repeat after 1,000, so the outline goes
    // round the same points 16 times. The largest product, 15999 * 104729, still fits a 32-bit
    // int; from 20,506 points on it would not.
    for (int i = 0; i < 16000; ++i)
        points << QPoint((i * 7919) % 1000, (i * 104729) % 1000);
    for (int i = 0; i < count; ++i)
        wmf.polygon(points);
    return wmf.data();
}

QByteArray savedStates(int count)
{
    WmfWriter wmf(QRect(0, 0, 1000, 1000), true, 250);
    // None of the states is restored, and the only shape comes after all of them.
    for (int i = 0; i < count; ++i)
        wmf.saveState();
    wmf.rectangle(QRect(0, 0, 500, 500));
    return wmf.data();
}

void draw(benchmark::State &state, const QByteArray &data)
{
    // Reading happens once, before the loop, so only the rendering is timed. The counters describe
    // the last rendering.
    const PictureLoad load = readPictureData(data);
    MetafileRender last;
    for (auto _ : state) {
        last = load.picture.render(QSize(2048, 2048));
        benchmark::DoNotOptimize(last.image.constBits());
    }
    state.counters["work"] = static_cast<double>(last.work);
    state.counters["records"] = last.recordsPlayed;
    state.counters["stopped"] = last.stoppedAtBudget ? 1 : 0;
}

} // namespace

// The macro places the data expression inside the registered function, so the metafile is built
// when the benchmark runs, before the timed loop in draw.
BENCHMARK_CAPTURE(draw, small_rectangles_100k, rectangles(100000, QRect(10, 10, 4, 4)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, full_rectangles_100k, rectangles(100000, QRect(0, 0, 1000, 1000)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, half_rectangles_199k, rectangles(199000, QRect(0, 0, 30, 30)))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, dashed_wide_pen, dashedWidePen())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, dashed_thin_lines_50k, dashedThinLines(50000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, big_texts_2k, texts(2000))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, star_polygons_200, stars(200))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(draw, saved_states_190k, savedStates(190000))->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Must exist before the benchmarks run, since Qt needs it to draw text.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
