/*
 * Implements the small controls: a drag payload that holds a COM record, a movie label that plays
 * only while Active, a canvas adapter and paint box that pass painting to a callback, and the
 * Flash control, which shows its file as a still picture and reports left clicks as a movie
 * command.
 */
#include "skin/ElementControls.h"

#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

#include "skin/GlyphTypes.h"

namespace tornel::skin {

TRecordMimeData::TRecordMimeData(com::TComPtr<com::IUnknown> record) : m_record(std::move(record))
{
    // The empty entry lets the payload report the format; the record itself travels in m_record,
    // so only a payload object of this class carries one.
    setData(QString::fromLatin1(kFormat), QByteArray());
}

com::IUnknown* TRecordMimeData::RecordOf(const QMimeData* data)
{
    // Any other payload class, such as a drag from another program, yields null.
    const auto* record = qobject_cast<const TRecordMimeData*>(data);
    return record ? record->Record() : nullptr;
}

TAnimateControl::TAnimateControl(QWidget* parent) : QLabel(parent)
{
    m_movie = new QMovie(this);
    setMovie(m_movie);
}

void TAnimateControl::SetMovie(const QString& file)
{
    m_file = file;
    // Stopping and returning to frame 0 leaves the first frame showing until the control is
    // active.
    m_movie->stop();
    m_movie->setFileName(file);
    m_movie->jumpToFrame(0);
    if (m_active) m_movie->start();
}

void TAnimateControl::SetActive(bool active)
{
    if (m_active == active) return;
    m_active = active;
    if (active) {
        m_movie->start();
    } else {
        m_movie->stop();
        // Deactivating also returns to the first frame.
        m_movie->jumpToFrame(0);
    }
}

void TPainterCanvas::FillRect(const foundation::TRect& area, foundation::TColor color)
{
    m_painter.fillRect(QRect(area.left, area.top, area.Width(), area.Height()), ToQColor(int(color)));
}

void TPainterCanvas::Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                          foundation::TColor color)
{
    m_painter.setPen(ToQColor(int(color)));
    m_painter.drawLine(x1, y1, x2, y2);
}

void TPaintBoxControl::paintEvent(QPaintEvent*)
{
    // Without a callback no painter is opened and nothing is drawn.
    if (!OnPaint) return;
    QPainter painter(this);
    TPainterCanvas canvas(painter);
    OnPaint(foundation::TRect{0, 0, width(), height()}, canvas);
}

TFlashMovie::TFlashMovie(QWidget* parent) : QLabel(parent)
{
    setContextMenuPolicy(Qt::NoContextMenu);
    setScaledContents(true);
}

void TFlashMovie::SetMovie(const QString& file)
{
    m_file = file;
    QImageReader reader(file);
    // The limit is in megabytes: a picture whose decoding would need more than 64 MB fails to read
    // and shows nothing.
    reader.setAllocationLimit(64);
    const QImage poster = file.isEmpty() ? QImage() : reader.read();
    setPixmap(poster.isNull() ? QPixmap() : QPixmap::fromImage(poster));
}

void TFlashMovie::SendCommand(const QString& command, const QString& args)
{
    if (OnFSCommand) OnFSCommand(command, args);
}

void TFlashMovie::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a left-button release inside the control counts, so pressing, dragging off and
    // releasing sends nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        SendCommand(QStringLiteral("clicked"));
    QLabel::mouseReleaseEvent(event);
}

} // namespace tornel::skin
