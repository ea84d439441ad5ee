// libFuzzer target for the picture loader: any bytes, as a bitmap or metafile file.
//   bash scripts/fuzz-pictures.sh SECONDS

#include "fuzz_one.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv); // fonts for the metafiles' text
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const caselore::fuzz::Outcome outcome =
        caselore::fuzz::readAndDraw(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!outcome.withinBudget)
        std::abort(); // a drawing that went past its budget is a fault to mend
    return 0;
}
