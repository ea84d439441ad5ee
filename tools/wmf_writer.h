#pragma once

#include <QByteArray>
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

namespace caselore::seed {

// Writes small Windows metafiles: the demo's diagrams and the tests' samples.
class WmfWriter {
public:
    // Without `windowRecords` the file sets no window origin or extent: a reader takes
    // the frame from the placeable header, or else from what is drawn.
    explicit WmfWriter(QRect frame, bool placeable = true, int unitsPerInch = 1440, bool windowRecords = true);

    void pen(const QColor &colour, int width = 1, int style = 0);
    void brush(const QColor &colour, int style = 0);
    void font(int height, const QString &face = QStringLiteral("Arial"), int weight = 400);
    void textColour(const QColor &colour);
    void rectangle(const QRect &r);
    void ellipse(const QRect &r);
    void line(QPoint from, QPoint to);
    void polygon(const QVector<QPoint> &points);
    void text(QPoint at, const QByteArray &windows1252);
    // A bitmap drawn into `r` (a DIB of 24-bit pixels).
    void bitmap(const QRect &r, const QColor &fill, int width = 4, int height = 4);
    void saveState();               // SAVEDC
    void restoreState(int which = -1); // RESTOREDC
    int recordCount() const { return m_recordCount; }

    QByteArray data() const;
    bool save(const QString &path) const;

private:
    void record(quint16 function, const QVector<quint16> &params, const QByteArray &tail = {});
    void selectNew(quint16 function, const QVector<quint16> &params, const QByteArray &tail = {});

    QRect m_frame;
    bool m_placeable;
    int m_unitsPerInch;
    QByteArray m_records;
    quint32 m_maxRecord = 0;
    int m_recordCount = 0;
    int m_objects = 0;
    int m_slotOfKind[3] = {-1, -1, -1};
    bool m_slotUsed[3] = {false, false, false};
};

} // namespace caselore::seed
