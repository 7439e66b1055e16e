#pragma once
// The controls behind the skin's QueryGrid and QueryNavigator elements. Each receives the
// library's data source from its element (the element's data source binding, "Media.MediaDatabase")
// and shows it: the grid the songs of the current query and search, the navigator the fields or
// values to narrow the query by. GUI thread only.
//
// Grid: a click on a column title sorts by it (again: the other direction); the current row
// follows the source both ways; the search text is drawn in blue wherever it occurs in a cell;
// dragging a row carries the song's record (TRecordMimeData), which the playlists accept; a
// double click runs the element's command.
//
// Navigator: a double click or Enter on an item selects that field or adds that value to the
// query; Backspace steps back. Items in field mode show icon 1 of the glyph strip, in value mode
// icon 0.

#include <QPointer>
#include <QTableView>

#include "library/QueryNavigator.h"
#include "library/views/SongGridModel.h"
#include "skin/ElementControls.h"
#include "skin/GlyphListView.h"

namespace tornel::library {

// The source a data source binding handed over, or null when it is none of ours.
TQuerySource* QuerySourceOf(com::IUnknown* dataSource);

class TQueryGrid final : public QTableView, public skin::IDataSourceControl
{
    Q_OBJECT
    // Title row colour ($00BBGGRR); the button face colour by default.
    Q_PROPERTY(int HeaderColor READ HeaderColor WRITE SetHeaderColor)
    // A press on a row and a move start dragging the song (on by default).
    Q_PROPERTY(bool DragOnMouseDown READ DragOnMouseDown WRITE SetDragOnMouseDown)

public:
    explicit TQueryGrid(QWidget* parent = nullptr);
    ~TQueryGrid() override;

    void SetDataSource(const com::TComPtr<com::IUnknown>& dataSource) override;
    void SetDoubleClickHandler(std::function<void()> handler) override { m_doubleClick = std::move(handler); }

    int HeaderColor() const { return m_headerColor; }
    void SetHeaderColor(int color);
    bool DragOnMouseDown() const { return m_dragOnMouseDown; }
    void SetDragOnMouseDown(bool on);

    TQuerySource* Source() const { return m_source; }
    TSongGridModel* GridModel() const { return m_model; }
    // What a drag of the current row carries (null without a current row).
    QMimeData* CreateDragData() const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Enter does what a double-click on the current row does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitColumns();
    void ShowCurrent(int row);

    QPointer<TSongGridModel> m_model;
    TQuerySource* m_source = nullptr;
    com::TComPtr<com::IUnknown> m_sourceRef; // keeps the source while the grid shows it
    std::function<void()> m_doubleClick;
    int m_headerColor;
    bool m_dragOnMouseDown = true;
    bool m_following = false;
};

class TQueryNavigatorView final : public skin::TGlyphListView, public skin::IDataSourceControl
{
    Q_OBJECT
public:
    explicit TQueryNavigatorView(QWidget* parent = nullptr);
    ~TQueryNavigatorView() override;

    void SetDataSource(const com::TComPtr<com::IUnknown>& dataSource) override;
    void SetDoubleClickHandler(std::function<void()>) override {}

    TQueryNavigator* Navigator() const { return m_navigator.Get(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Fill();

    com::TComPtr<TQueryNavigator> m_navigator;
    TQuerySource* m_source = nullptr;
    com::TComPtr<com::IUnknown> m_sourceRef;
};

// Puts the grid and the navigator behind the skin's QueryGrid and QueryNavigator tags (replacing
// the empty panels the skin engine places there on its own). Call once before loading a skin.
void RegisterLibraryViews();

} // namespace tornel::library
