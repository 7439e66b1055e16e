#pragma once
// The small controls behind the skin elements that have no glyph control of their own: the
// Animate movie, the PaintBox, the Flash poster; the seam through which the library's grid and
// navigator receive their data source; the drag payload that carries a song record.
// GUI thread only.

#include <QLabel>
#include <QMimeData>
#include <QMovie>
#include <QWidget>
#include <functional>

#include "foundation/Canvas.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

class QPainter;

namespace tornel::skin {

// A control that shows what a data source holds (the library's grid and navigator implement it;
// QueryGrid and QueryNavigator elements hand their data source through it).
class IDataSourceControl
{
public:
    virtual void SetDataSource(const com::TComPtr<com::IUnknown>& dataSource) = 0;
    // Called when the user double-clicks a row (the grid's command).
    virtual void SetDoubleClickHandler(std::function<void()> handler) = 0;

protected:
    ~IDataSourceControl() = default;
};

// The drag payload of a song: the record interface the query grid hands out (IRecordInfo). A
// list view accepts a drop only when its drag-over handler says so; a drag from elsewhere carries
// no record.
class TRecordMimeData : public QMimeData
{
    Q_OBJECT
public:
    static constexpr const char* kFormat = "application/x-tornel-record";
    explicit TRecordMimeData(com::TComPtr<com::IUnknown> record);
    com::IUnknown* Record() const { return m_record.Get(); }
    // The record a drag carries, or null.
    static com::IUnknown* RecordOf(const QMimeData* data);

private:
    com::TComPtr<com::IUnknown> m_record;
};

// The Animate control: plays the movie file (any format QMovie reads: GIF, animated PNG) while
// Active; shows its first frame otherwise.
class TAnimateControl : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Movie READ Movie WRITE SetMovie)
    Q_PROPERTY(bool Active READ Active WRITE SetActive)

public:
    explicit TAnimateControl(QWidget* parent = nullptr);
    QString Movie() const { return m_file; }
    void SetMovie(const QString& file);
    bool Active() const { return m_active; }
    void SetActive(bool active);
    QMovie* MoviePlayer() const { return m_movie; }

private:
    QString m_file;
    QMovie* m_movie = nullptr;
    bool m_active = false;
};

// The drawing surface of a paint box: a QPainter with the skin's colour format (0x00BBGGRR).
class TPainterCanvas : public foundation::ICanvas
{
public:
    explicit TPainterCanvas(QPainter& painter) : m_painter(painter) {}
    void FillRect(const foundation::TRect& area, foundation::TColor color) override;
    void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              foundation::TColor color) override;

private:
    QPainter& m_painter;
};

// The PaintBox control: OnPaint draws it (the element's painter) whenever it repaints.
class TPaintBoxControl : public QWidget
{
    Q_OBJECT
public:
    explicit TPaintBoxControl(QWidget* parent = nullptr) : QWidget(parent) {}
    std::function<void(const foundation::TRect& area, foundation::ICanvas& canvas)> OnPaint;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The Flash control. No movie player exists on this platform: the control shows the movie file
// as a poster picture when it is one Qt reads (else nothing), and a click on it sends the movie
// command "clicked", as the movies of skins do.
class TFlashMovie : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Movie READ Movie WRITE SetMovie)

public:
    explicit TFlashMovie(QWidget* parent = nullptr);
    QString Movie() const { return m_file; }
    void SetMovie(const QString& file);
    // The movie's commands (command text, arguments).
    std::function<void(const QString& command, const QString& args)> OnFSCommand;
    // Sends a movie command as the movie would.
    void SendCommand(const QString& command, const QString& args = {});

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_file;
};

} // namespace tornel::skin
