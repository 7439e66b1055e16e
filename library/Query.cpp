/*
 * Keeps a query's expression tree together with a current operation and a current condition, and
 * moves and edits them for the navigator. Moves of the current position go through SetCondition or
 * SetOperation, which send their own code and then a general change through TreeChanged; the root
 * also calls TreeChanged as its tree owner. General changes are dropped while m_silent is raised
 * and merged into one while locked. TLeaveOut switches operands out of the tree for the length of
 * a CanUseField or Render call. Menu indices 0 to 4 run fixed commands and index 5 onward pick the
 * operator.
 */
#include "library/Query.h"

#include <algorithm>

namespace tornel::library {

namespace {

// Whether a taking-part condition of operation (or of its sub-operations) has field.
bool UsesField(const TQueryOperation& operation, const std::string& field)
{
    // Operands that take no part are skipped, so what TLeaveOut has switched off does not count.
    // Sub-operations are searched recursively, and fields are compared with foundation::SameText.
    for (const auto& operand : operation.Operands()) {
        if (!operand->TakingPart()) continue;
        if (operand->IsOperation()) {
            if (UsesField(static_cast<const TQueryOperation&>(*operand), field)) return true;
        } else if (foundation::SameText(static_cast<const TQueryNode&>(*operand).GetField(), field)) {
            return true;
        }
    }
    return false;
}

// Pre-order: an operation comes before its sub-operations. For a root with sub-operations A
// (holding A1) and B, the list is root, A, A1, B, which is the order PrevOperation and
// NextOperation walk.
void CollectOperations(TQueryOperation* operation, std::vector<TQueryOperation*>& list)
{
    list.push_back(operation);
    for (auto* sub : operation->SubOperations()) CollectOperations(sub, list);
}

} // namespace

// The root gets the same caption source, and the query becomes its owner so that tree edits reach
// TreeChanged.
TQuery::TQuery(IDisplayNames* captions) : m_captions(captions), m_root(std::make_shared<TQueryOperation>(captions))
{
    m_root->SetOwner(this);
}

TQuery::~TQuery()
{
    // The back-pointer is cleared so the root stops reporting changes to a query that is being
    // destroyed.
    m_root->SetOwner(nullptr);
}

// Passed down the whole tree so every condition rebuilds its display text with the new captions.
void TQuery::SetCaptionSource(IDisplayNames* captions)
{
    m_captions = captions;
    m_root->SetCaptionSource(captions);
}

void TQuery::TreeChanged()
{
    // Silence wins over locking: a change made while silent is dropped, not deferred to Unlock.
    if (m_silent > 0) return;
    if (m_lockCount > 0) {
        m_changedWhileLocked = true;
        return;
    }
    NotifyData(kQueryChangedCode, static_cast<IQuery*>(this));
}

void TQuery::Announce(std::int32_t code)
{
    // The specific code goes out at once, even under a lock; only the general change that follows
    // is held back or dropped.
    NotifyData(code, static_cast<IQuery*>(this));
    TreeChanged();
}

void TQuery::Lock()
{
    ++m_lockCount;
}

void TQuery::Unlock()
{
    // An Unlock without a matching Lock is ignored. Only the outermost Unlock sends anything, and
    // it sends a single general change however many edits were made.
    if (m_lockCount == 0) return;
    if (--m_lockCount == 0 && m_changedWhileLocked) {
        m_changedWhileLocked = false;
        TreeChanged();
    }
}

void TQuery::SetCondition(TQueryNode* condition)
{
    if (condition == m_condition) return;
    m_condition = condition;
    Announce(kQueryConditionCode);
}

void TQuery::SetOperation(TQueryOperation* operation)
{
    // The root is stored as null, because CurrentOperation falls back to the root; passing the
    // root and passing null therefore mean the same.
    if (operation == m_root.get()) operation = nullptr;
    if (operation == m_operation) return;
    m_operation = operation;
    Announce(kQueryOperationCode);
}

// Under OR the siblings are alternatives to the current condition, so all operands of the current
// operation are switched off along with the condition.
TQuery::TLeaveOut::TLeaveOut(TQuery& query) : m_operation(query.CurrentOperation()), m_condition(query.m_condition)
{
    if (m_condition) m_condition->SetTakingPart(false);
    if (m_operation->OperatorSet().IsDisjunction())
        for (const auto& operand : m_operation->Operands()) operand->SetTakingPart(false);
}

TQuery::TLeaveOut::~TLeaveOut()
{
    // Every operand of the operation is switched back on, whatever the operator, and then the
    // condition. Any operand that was already off before the TLeaveOut ends up on.
    for (const auto& operand : m_operation->Operands()) operand->SetTakingPart(true);
    if (m_condition) m_condition->SetTakingPart(true);
}

bool TQuery::CanUseField(const std::string& caption)
{
    // Without a caption source, the caption is taken as the field name itself.
    const std::string field = m_captions ? m_captions->FieldOfCaption(caption) : caption;
    // A field is usable when no other taking-part condition in the current operation,
    // sub-operations included, uses it. Under AND with a condition on Artist present elsewhere,
    // "Artist" is refused; under OR every field passes, because all operands are off.
    TLeaveOut leaveOut(*this);
    return !UsesField(*CurrentOperation(), field);
}

bool TQuery::IsNewValue(const std::string& value)
{
    // With no current condition, every value counts as new.
    return !m_condition || m_condition->IsNewValue(value);
}

void TQuery::SelectField(const std::string& caption)
{
    const std::string field = m_captions ? m_captions->FieldOfCaption(caption) : caption;
    TQueryOperation* operation = CurrentOperation();
    // Under OR, an existing condition on the same field becomes current instead of a second one
    // being added.
    if (operation->OperatorSet().IsDisjunction())
        if (TQueryNode* existing = operation->ConditionForField(field)) SetCondition(existing);
    if (!m_condition) SetCondition(operation->NewCondition());
    // Setting a different field clears the condition's values.
    m_condition->SetField(field);
}

void TQuery::AddValue(const std::string& value, bool notify)
{
    // Values only go to a condition that has a field. With notify false, the general change the
    // edit causes is dropped rather than deferred.
    if (!m_condition || m_condition->GetField().empty()) return;
    if (!notify) ++m_silent;
    m_condition->AddValue(value);
    if (!notify) --m_silent;
}

void TQuery::Back()
{
    // Back works in three stages. With no current condition, the last condition becomes current
    // and is emptied. A current condition without values is removed. A current condition with
    // values is emptied. Pressing it repeatedly therefore empties a condition, removes it, then
    // picks up and empties the one before it.
    if (!m_condition) {
        const auto conditions = CurrentOperation()->Conditions();
        if (conditions.empty()) return;
        SetCondition(conditions.back());
        m_condition->ClearValues();
    } else if (m_condition->ValueCount() == 0) {
        RemoveCondition();
    } else {
        m_condition->ClearValues();
    }
}

void TQuery::FirstCondition()
{
    const auto conditions = CurrentOperation()->Conditions();
    if (!conditions.empty()) SetCondition(conditions.front());
}

void TQuery::LastCondition()
{
    const auto conditions = CurrentOperation()->Conditions();
    if (!conditions.empty()) SetCondition(conditions.back());
}

void TQuery::PrevCondition()
{
    const auto conditions = CurrentOperation()->Conditions();
    if (conditions.empty()) return;
    // A null or foreign current condition is not found, so the move starts from the last
    // condition. At the first condition nothing changes.
    const auto it = std::find(conditions.begin(), conditions.end(), m_condition);
    if (it == conditions.end())
        SetCondition(conditions.back());
    else if (it != conditions.begin())
        SetCondition(*(it - 1));
}

void TQuery::NextCondition()
{
    const auto conditions = CurrentOperation()->Conditions();
    if (conditions.empty()) return;
    // When not found, the move starts from the first condition; at the last condition nothing
    // changes.
    const auto it = std::find(conditions.begin(), conditions.end(), m_condition);
    if (it == conditions.end())
        SetCondition(conditions.front());
    else if (it + 1 != conditions.end())
        SetCondition(*(it + 1));
}

void TQuery::NewCondition()
{
    SetCondition(CurrentOperation()->NewCondition());
}

void TQuery::RemoveCondition()
{
    if (!m_condition) return;
    TQueryNode* condition = m_condition;
    // Cleared before the removal, so anything reacting to the removal already sees no current
    // condition.
    m_condition = nullptr;
    if (TOperation* parent = condition->Parent()) parent->RemoveOperand(condition);
    Announce(kQueryConditionCode);
}

std::int32_t TQuery::GetOperator()
{
    // The operator is an index into TOperatorSet.
    return CurrentOperation()->OperatorIndex();
}

void TQuery::SetOperator(std::int32_t index)
{
    CurrentOperation()->SetOperatorIndex(index);
}

void TQuery::NewOperation()
{
    // The new sub-operation is appended but not made current; NextOperation reaches it.
    CurrentOperation()->NewOperation();
}

std::vector<TQueryOperation*> TQuery::OperationsInOrder() const
{
    std::vector<TQueryOperation*> list;
    CollectOperations(m_root.get(), list);
    return list;
}

void TQuery::PrevOperation()
{
    // At the first entry, which is the root, nothing happens. The condition is dropped first, so
    // its announcement comes before the operation's.
    const auto list = OperationsInOrder();
    const auto it = std::find(list.begin(), list.end(), CurrentOperation());
    if (it == list.end() || it == list.begin()) return;
    SetCondition(nullptr);
    SetOperation(*(it - 1));
}

void TQuery::NextOperation()
{
    const auto list = OperationsInOrder();
    const auto it = std::find(list.begin(), list.end(), CurrentOperation());
    if (it == list.end() || it + 1 == list.end()) return;
    SetCondition(nullptr);
    SetOperation(*(it + 1));
}

TSqlText TQuery::Render(IEquationFormat* formatter, bool leaveOutCurrent)
{
    // Without leaving anything out, the whole tree is rendered as it stands.
    if (!leaveOutCurrent) return m_root->Render(formatter);
    ++m_silent; // taking part is not a change of the query
    TSqlText text;
    {
        TLeaveOut leaveOut(*this);
        text = m_root->Render(formatter);
    }
    --m_silent;
    return text;
}

std::string TQuery::GetText()
{
    // A null formatter yields the display text, not SQL.
    return m_root->Render(nullptr).text;
}

void TQuery::Clear()
{
    // The lock merges the general changes from RemoveAll and both announcements into one at
    // Unlock. The two specific codes still go out, operation first.
    Lock();
    m_condition = nullptr;
    m_operation = nullptr;
    m_root->RemoveAll();
    Announce(kQueryOperationCode);
    Announce(kQueryConditionCode);
    Unlock();
}

std::int32_t TQuery::OptionCount()
{
    // Five fixed entries (0 to 4), the operator choice header (5), then one entry per operator
    // from 6. With 2 operators the count is 8, and 6 and 7 are the operator items.
    return 6 + TOperatorSet::Instance().Count();
}

TMenuOption TQuery::GetOption(std::int32_t index)
{
    static const char* const kNames[] = {"optRoot", "optBack", "optPrev", "optNext", "optOperDiv"};
    static const char* const kCaptions[] = {"Root", "Back", "Prev", "Next", "-"};
    TMenuOption option;
    if (index >= 0 && index < 5) {
        option.Name = kNames[index];
        option.Caption = kCaptions[index];
        return option;
    }
    const std::int32_t operators = TOperatorSet::Instance().Count();
    option.Name = "optOperator";
    if (index == 5) {
        option.Caption = "Operator";
        option.Kind = mkChoice;
        // The choice is enabled only when there is more than one operator to switch between.
        option.ItemCount = static_cast<std::uint8_t>(operators);
        option.Current = GetOperator();
        option.Enabled = operators > 1;
        return option;
    }
    // Item index - 6 is operator index - 6, checked when it is the current operator.
    option.Group = kChoiceGroup;
    option.Current = index - 6;
    option.Checked = index - 6 == GetOperator();
    return option;
}

void TQuery::RunOption(std::int32_t index)
{
    const std::int32_t operators = TOperatorSet::Instance().Count();
    switch (index) {
    case 0:
        Clear();
        break;
    case 1:
        Back();
        break;
    case 2:
        PrevCondition();
        break;
    case 3:
        NextCondition();
        break;
    // Index 4 is the divider and does nothing.
    case 4:
        break;
    case 5:
        // Cycles through the operators: with 3 operators, current 2 becomes 0.
        SetOperator((GetOperator() + 1) % operators);
        break;
    default:
        // Indices past the last operator item are ignored.
        if (index >= 6 && index < 6 + operators) SetOperator(index - 6);
        break;
    }
}

} // namespace tornel::library
