#pragma once
// A button of a group: buttons with the same non-zero GroupIndex under one parent. Putting one
// down puts the others up (DownExclusive); without AllowAllUp the last down button stays down.

#include "skin/GlyphButton.h"

namespace tornel::skin {

class TGroupButton : public TGlyphButton
{
    Q_OBJECT
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool DownExclusive READ DownExclusive WRITE SetDownExclusive)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)

public:
    explicit TGroupButton(QWidget* parent = nullptr);

    bool AllowAllUp() const { return m_allowAllUp; }
    void SetAllowAllUp(bool allow);
    bool DownExclusive() const { return m_downExclusive; }
    void SetDownExclusive(bool exclusive);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int index);

protected:
    bool CanSetDown(bool value) override;
    void Loaded() override;

private:
    // One button's answer to a group exchange started by sender; count tallies the buttons
    // that are (still) down.
    void GroupMessage(TGroupButton* sender, bool requested, int& count);
    void Revalidate();

    bool m_allowAllUp = false;
    bool m_downExclusive = true;
    int m_groupIndex = 0;
    bool m_inExchange = false;
};

} // namespace tornel::skin
