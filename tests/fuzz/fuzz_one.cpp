/*
 * Reads one input as a picture and renders it at three sizes, keeping the largest work count and
 * whether each rendering stayed within budget.
 */
#include "fuzz_one.h"

#include "widgets/picture.h"

#include <QSize>

namespace caselore::fuzz {

Outcome readAndDraw(const QByteArray &data)
{
    Outcome outcome;
    const PictureLoad load = readPictureData(data);
    // Refused data returns the defaults: no picture, no work, within budget.
    if (load.error != PictureError::None)
        return outcome;
    outcome.picture = true;
    for (const QSize size : {load.picture.size(), QSize(257, 131), QSize(1, 900)}) {
        const MetafileRender drawn = load.picture.render(size);
        outcome.work = std::max(outcome.work, drawn.work);
        outcome.withinBudget = outcome.withinBudget && drawn.work <= picture_limits::RenderWorkBudget;
    }
    return outcome;
}

} // namespace caselore::fuzz
