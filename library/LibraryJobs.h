#pragma once
// The skin-facing objects of the long operations ("ScanDialog", "AddDialog", "CleanDialog"):
// each starts its worker, shows its progress view, follows the worker on the display tick
// (Tick), cancels it when the user closes the view, and finishes on the GUI thread: the scan
// hands its files on, the add tells how many songs came, the clean asks about each song whose
// file is gone and deletes the chosen ones at the end (no question is ever asked with a
// transaction open). Destroying an object cancels its worker and waits for a clean stop.

#include <functional>
#include <memory>

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "library/LibraryTasks.h"
#include "library/LibraryUI.h"

namespace tornel::library {

class TMediaLibrary;

// The common part: a worker, its view, the names announced on the property channel.
class TLibraryJob : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject>
{
public:
    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Running() const { return m_task != nullptr; }
    // Cancels the worker and waits for it (a skin change or quit); nothing is finished.
    void Stop();
    // The display tick: follows the worker, GUI thread.
    virtual void Tick() = 0;

protected:
    bool OpenView(const char* name);
    bool ViewClosed() const { return m_view && !m_view->IsOpen(); }
    void CloseView();
    void Announce(std::initializer_list<const char*> names);

    std::unique_ptr<TLibraryTask> m_task;
    std::shared_ptr<IProgressView> m_view;
};

class TScanObject final : public TLibraryJob
{
public:
    using TDone = std::function<void(std::vector<std::string> files, std::int32_t skippedFolders)>;
    // The worker writes into this object's members: it is stopped before they go.
    ~TScanObject() override { Stop(); }
    // False when the skin has no scan view (nothing happens). done runs on the GUI thread
    // unless the user cancelled.
    bool Scan(const std::vector<std::string>& folders, TDone done);
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void Tick() override;
    const std::string& ScanText() const { return m_text; }

private:
    std::string m_text;
    TScanResult m_result;
    TDone m_done;
};

class TAddObject final : public TLibraryJob
{
public:
    explicit TAddObject(TMediaLibrary& library) : m_library(library) {}
    ~TAddObject() override { Stop(); }
    // False when the skin has no add view. skippedFolders: what the scan before could not read.
    bool AddFiles(const std::vector<std::string>& files, std::int32_t skippedFolders = 0);
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void Tick() override;
    double Progress() const { return m_progress; }
    const std::string& AddText() const { return m_text; }

private:
    TMediaLibrary& m_library;
    std::string m_text;
    double m_progress = 0;
    std::int32_t m_skippedFolders = 0;
    TAddResult m_result;
};

class TCleanObject final : public TLibraryJob
{
public:
    explicit TCleanObject(TMediaLibrary& library) : m_library(library) {}
    ~TCleanObject() override { Stop(); }
    bool Clean();
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void Tick() override;
    double Progress() const { return m_progress; }
    const std::string& Text() const { return m_text; }

private:
    void Finish(const std::vector<TMissingSong>& missing);

    TMediaLibrary& m_library;
    std::string m_text;
    double m_progress = 0;
    std::vector<TMissingSong> m_missing;
    bool m_asking = false;
};

} // namespace tornel::library
