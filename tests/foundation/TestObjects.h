/*
 * Test observers and skin elements used by the foundation tests. TRecordingObserver keeps every
 * Update, PropertyChanged and PropertiesChanged call in its own public vectors. When it is given a
 * log, it also writes entries such as "A:5" to a vector owned by the test, then runs the test's
 * hook, so a test can change registrations during a delivery. TPlainObserver only takes IObserver
 * calls. TFullElement and TCommandOnlyElement keep each callback handed to their binding setters
 * in a public field, so a test can inspect or call it later. The log must outlive every observer
 * that writes to it, because destruction adds a "~name" entry.
 */
#pragma once
// Observers and skin elements for the foundation tests.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/BindingInterfaces.h"
#include "foundation/InterfacedObject.h"
#include "foundation/NotifyInterfaces.h"
#include "foundation/ObserverLinks.h"

namespace tornel::foundation::test {

// Records every call it receives; onUpdate runs inside Update.
class TRecordingObserver : public TInterfaced<TInterfacedObject, IObserver, IPropertyObserver>,
                           public TObserverLinks
{
public:
    // The log is optional and not owned. With nullptr the observer records only into its own
    // vectors, which is how tests that don't compare log strings use it.
    explicit TRecordingObserver(std::string name, std::vector<std::string>* log = nullptr)
        : m_name(std::move(name)), m_log(log)
    {}
    // Writes "~A" for an observer named "A". Any vector passed as the log must therefore still
    // exist when the observer is destroyed.
    ~TRecordingObserver() override
    {
        if (m_log) m_log->push_back("~" + m_name);
    }

    // Records the call in updates, then lastSender, then the log, and only then runs the hook. A
    // hook that throws, detaches observers or delivers again still leaves this call recorded, and
    // its nested entries come after it in the log.
    void Update(std::int32_t code, INotifier* sender, void* data) override
    {
        updates.push_back(code);
        lastSender = sender;
        if (m_log) m_log->push_back(m_name + ":" + std::to_string(code));
        if (onUpdate) onUpdate(code, data);
    }
    // Logs the property name after the observer's name, so "Pitch" gives "A:Pitch", then runs
    // onProperty with the same name.
    void PropertyChanged(const std::string& name) override
    {
        properties.push_back(name);
        if (m_log) m_log->push_back(m_name + ":" + name);
        if (onProperty) onProperty(name);
    }
    // Adds every name to properties but writes one log entry holding the count, so two names give
    // "A:[2]". No hook runs for a batch.
    void PropertiesChanged(std::span<const std::string> names) override
    {
        for (const auto& n : names)
            properties.push_back(n);
        if (m_log) m_log->push_back(m_name + ":[" + std::to_string(names.size()) + "]");
    }

    // Returns the IObserver base pointer that Attach, Detach and the Enable calls take.
    IObserver* AsObserver() { return static_cast<IObserver*>(this); }

    std::vector<std::int32_t> updates;
    std::vector<std::string> properties;
    // Holds the sender of the most recent Update only; it stays nullptr until the first call.
    INotifier* lastSender = nullptr;
    // Receives the code and data pointer but not the sender, which tests read from lastSender
    // instead.
    std::function<void(std::int32_t, void*)> onUpdate;
    std::function<void(const std::string&)> onProperty;

private:
    std::string m_name;
    // Borrowed pointer to the caller's log; it may be nullptr.
    std::vector<std::string>* m_log;
};

// An observer that only offers IObserver (skipped by the property channel).
class TPlainObserver : public TInterfaced<TInterfacedObject, IObserver>, public TObserverLinks
{
public:
    // Records only the code and has no log. Tests can see that it was called only through its
    // updates vector.
    void Update(std::int32_t code, INotifier*, void*) override { updates.push_back(code); }
    std::vector<std::int32_t> updates;
};

// A skin element offering every binding interface; it keeps what it was handed.
class TFullElement
    : public TInterfaced<TInterfacedObject, IVisibleBinding, ICommandBinding, ISwitchBinding, IIndexBinding,
                         IIndexParamBinding, IToggleBinding, IParamCommandBinding, IAltCommandBinding,
                         IPressBinding, IValueBinding, IRangeBinding, ITextBinding, IParamTextBinding,
                         IDataSourceBinding, IListBinding, IListImageBinding, IListDragBinding,
                         IListKeyBinding, IPaintBinding, IWheelGuardBinding, IWaveformBinding>
{
public:
    // Each setter moves its callback into the matching public field and replaces any earlier one.
    // Tests then check whether a binding was handed over, or call it directly.
    void SetVisibleGetter(TBoolGetter g) override { visible = std::move(g); }
    void SetCommand(TCommand c) override { command = std::move(c); }
    void SetSwitchGetter(TBoolGetter g) override { switchGetter = std::move(g); }
    void SetIndexGetter(TIntGetter g) override { indexGetter = std::move(g); }
    void SetIndexChange(TIntChange c) override { indexChange = std::move(c); }
    void SetIndexParamGetter(TIntParamGetter g) override { indexParamGetter = std::move(g); }
    void SetDownGetter(TBoolGetter g) override { downGetter = std::move(g); }
    void SetDownChange(TBoolChange c) override { downChange = std::move(c); }
    void SetParamCommand(TParamCommand c) override { paramCommand = std::move(c); }
    void SetAltCommand(TAltCommand c) override { altCommand = std::move(c); }
    void SetPressHandler(TCommand h) override { press = std::move(h); }
    void SetReleaseHandler(TCommand h) override { release = std::move(h); }
    void SetValueGetter(TFloatGetter g) override { valueGetter = std::move(g); }
    void SetValueChange(TFloatChange c) override { valueChange = std::move(c); }
    // Range bounds are plain values, not callbacks. They are copied as given and read 0 until set.
    void SetRangeStart(double v) override { rangeStart = v; }
    void SetRangeEnd(double v) override { rangeEnd = v; }
    void SetPositionGetter(TFloatGetter g) override { positionGetter = std::move(g); }
    void SetPositionChange(TFloatChange c) override { positionChange = std::move(c); }
    void SetTextGetter(TTextGetter g) override { textGetter = std::move(g); }
    void SetTextChange(TTextChange c) override { textChange = std::move(c); }
    void SetParamTextGetter(TParamTextGetter g) override { paramTextGetter = std::move(g); }
    void SetParamTextChange(TParamTextChange c) override { paramTextChange = std::move(c); }
    void SetDataSourceGetter(TDataSourceGetter g) override { dataSource = std::move(g); }
    void SetRowCountGetter(TRowCountGetter g) override { rowCount = std::move(g); }
    void SetCaptionGetter(TRowCaptionGetter g) override { caption = std::move(g); }
    void SetFocusGetter(TRowStateGetter g) override { focus = std::move(g); }
    void SetSelectionHandler(TRowSelect h) override { selection = std::move(h); }
    void SetImageGetter(TRowImageGetter g) override { image = std::move(g); }
    void SetDragOverHandler(TDragOver h) override { dragOver = std::move(h); }
    void SetDropHandler(TDrop h) override { drop = std::move(h); }
    void SetDropAtHandler(TDropAt h) override { dropAt = std::move(h); }
    void SetKeyHandler(TKeyHandler h) override { key = std::move(h); }
    void SetPainter(TPainter p) override { painter = std::move(p); }
    // Stored in beforeChange, separate from valueChange and positionChange, although all three
    // share the TFloatChange type.
    void SetBeforeChange(TFloatChange h) override { beforeChange = std::move(h); }
    void SetWaveformGetter(TWaveformGetter g) override { waveform = std::move(g); }
    void SetWidthCallback(TWidthCallback c) override { width = std::move(c); }

    TBoolGetter visible, switchGetter, downGetter;
    TCommand command, press, release;
    TIntGetter indexGetter;
    TIntChange indexChange;
    TIntParamGetter indexParamGetter;
    TBoolChange downChange;
    TParamCommand paramCommand;
    TAltCommand altCommand;
    TFloatGetter valueGetter, positionGetter;
    TFloatChange valueChange, positionChange, beforeChange;
    // Both bounds start at 0, so a test can tell whether either was set only by comparing against
    // a value other than 0.
    double rangeStart = 0, rangeEnd = 0;
    TTextGetter textGetter;
    TTextChange textChange;
    TParamTextGetter paramTextGetter;
    TParamTextChange paramTextChange;
    TDataSourceGetter dataSource;
    TRowCountGetter rowCount;
    TRowCaptionGetter caption;
    TRowStateGetter focus;
    TRowSelect selection;
    TRowImageGetter image;
    TDragOver dragOver;
    TDrop drop;
    TDropAt dropAt;
    TKeyHandler key;
    TPainter painter;
    TWaveformGetter waveform;
    TWidthCallback width;
};

// A button-like element that only takes a command.
class TCommandOnlyElement : public TInterfaced<TInterfacedObject, ICommandBinding>
{
public:
    // The only binding this element offers. It keeps the command in a public field for the test to
    // call.
    void SetCommand(TCommand c) override { command = std::move(c); }
    TCommand command;
};

} // namespace tornel::foundation::test
