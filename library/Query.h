#pragma once
// The query behind the library's navigator: an expression tree of conditions joined by AND/OR
// operations, with a current operation and a current condition that the navigator moves and
// edits. It renders itself as a description in words and, through a formatter, as an SQL
// condition. Observers attached with kQueryChangedCode hear every change (data: the IQuery*),
// those with kQueryOperationCode / kQueryConditionCode a change of the current operation or
// condition. GUI thread only.

#include <memory>

#include "foundation/NotifyingObject.h"
#include "library/MenuOptions.h"
#include "library/QueryOperation.h"

namespace tornel::library {

inline constexpr std::int32_t kQueryChangedCode = 20;
inline constexpr std::int32_t kQueryOperationCode = 21;
inline constexpr std::int32_t kQueryConditionCode = 22;

struct IQuery : com::IUnknown
{
    TORNEL_INTERFACE_ID("{6A1F3C88-D245-4E97-B0C6-8E2D5A7F1B39}");
    virtual bool CanUseField(const std::string& caption) = 0;
    virtual bool IsNewValue(const std::string& value) = 0;
    // Raises EDatabaseError when caption names no field.
    virtual void SelectField(const std::string& caption) = 0;
    virtual void AddValue(const std::string& value, bool notify) = 0;
    virtual void Back() = 0;
    virtual void FirstCondition() = 0;
    virtual void LastCondition() = 0;
    virtual void PrevCondition() = 0;
    virtual void NextCondition() = 0;
    virtual void NewCondition() = 0;
    virtual void RemoveCondition() = 0;
    virtual std::int32_t GetOperator() = 0;
    virtual void SetOperator(std::int32_t index) = 0;
    virtual void NewOperation() = 0;
    virtual void PrevOperation() = 0;
    virtual void NextOperation() = 0;
    virtual TQueryNode* GetCurrentCondition() = 0;
    virtual TQueryOperation* GetCurrentOperation() = 0;
    virtual TQueryOperation* GetRoot() = 0;
    // The tree through formatter (SQL), or the display text when formatter is null; with
    // leaveOutCurrent the current condition (and under OR its siblings) take no part.
    virtual TSqlText Render(IEquationFormat* formatter, bool leaveOutCurrent) = 0;
    virtual std::string GetText() = 0;
    // Removes every condition and sub-operation: all songs.
    virtual void Clear() = 0;
    // Batches change announcements: one general change when the last lock goes.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

protected:
    ~IQuery() = default;
};

class TQuery : public foundation::TInterfaced<foundation::TNotifyingObject<>, IQuery, IMenuOptions>,
               private ITreeOwner
{
public:
    // captions: the connection's caption source (outlives the query); may be null.
    explicit TQuery(IDisplayNames* captions = nullptr);
    ~TQuery() override;

    bool CanUseField(const std::string& caption) override;
    bool IsNewValue(const std::string& value) override;
    void SelectField(const std::string& caption) override;
    void AddValue(const std::string& value, bool notify) override;
    void Back() override;
    void FirstCondition() override;
    void LastCondition() override;
    void PrevCondition() override;
    void NextCondition() override;
    void NewCondition() override;
    void RemoveCondition() override;
    std::int32_t GetOperator() override;
    void SetOperator(std::int32_t index) override;
    void NewOperation() override;
    void PrevOperation() override;
    void NextOperation() override;
    TQueryNode* GetCurrentCondition() override { return m_condition; }
    TQueryOperation* GetCurrentOperation() override { return CurrentOperation(); }
    TQueryOperation* GetRoot() override { return m_root.get(); }
    TSqlText Render(IEquationFormat* formatter, bool leaveOutCurrent) override;
    std::string GetText() override;
    void Clear() override;
    void Lock() override;
    void Unlock() override;

    // IMenuOptions ("menuQuery")
    std::int32_t OptionCount() override;
    TMenuOption GetOption(std::int32_t index) override;
    void RunOption(std::int32_t index) override;

    void SetCaptionSource(IDisplayNames* captions);

private:
    void TreeChanged() override;
    TQueryOperation* CurrentOperation() const { return m_operation ? m_operation : m_root.get(); }
    void SetCondition(TQueryNode* condition);
    void SetOperation(TQueryOperation* operation);
    void Announce(std::int32_t code);
    std::vector<TQueryOperation*> OperationsInOrder() const;

    // Marks the operands Render and CanUseField leave out; the destructor lets them take part.
    class TLeaveOut
    {
    public:
        explicit TLeaveOut(TQuery& query);
        ~TLeaveOut();

    private:
        TQueryOperation* m_operation;
        TQueryNode* m_condition;
    };

    IDisplayNames* m_captions;
    std::shared_ptr<TQueryOperation> m_root;
    TQueryOperation* m_operation = nullptr; // null: the root
    TQueryNode* m_condition = nullptr;
    std::int32_t m_lockCount = 0;
    bool m_changedWhileLocked = false;
    std::int32_t m_silent = 0;
};

} // namespace tornel::library
