#pragma once
// Menu options: named commands with caption, visibility, check mark and sub-choices that objects
// publish to the skin's menus through the menu manager.

#include <cstdint>
#include <string>

#include "foundation/InterfacedObject.h"

namespace tornel::library {

enum TMenuOptionKind : std::uint8_t { mkCommand = 0, mkChoice = 3, mkTextEntry = 4 };
inline constexpr std::uint8_t kMenuGroup = 4;   // an option of a menu
inline constexpr std::uint8_t kChoiceGroup = 0; // a sub-choice of an option

struct TMenuOption
{
    std::string Name;
    std::string Caption; // English
    bool Visible = true;
    bool Checked = false;
    bool Enabled = true;
    std::uint8_t ItemCount = 0;
    std::uint8_t Kind = mkCommand;
    std::int32_t Current = 0;
    std::uint8_t Group = kMenuGroup;
};

struct IMenuOptions : com::IUnknown
{
    TORNEL_INTERFACE_ID("{B8E27F14-3D6A-4C59-9A02-5F1C7E3D8B46}");
    virtual std::int32_t OptionCount() = 0;
    virtual TMenuOption GetOption(std::int32_t index) = 0;
    virtual void RunOption(std::int32_t index) = 0;

protected:
    ~IMenuOptions() = default;
};

// The value of a text-entry option (value number 1 is its text).
struct IMenuOptionValue : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5E9A1C73-4B28-4D6F-8A30-2C7F9B1E6D54}");
    virtual std::string GetOptionValue(std::int32_t index, std::int32_t valueNumber) = 0;
    virtual void SetOptionValue(std::int32_t index, std::int32_t valueNumber, const std::string& value) = 0;

protected:
    ~IMenuOptionValue() = default;
};

// The skin side: collects the option lists of several objects under menu names ("menuQuery",
// "menuDatabase").
struct IMenuManager : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0C5D9E37-8A14-4B26-B7F3-2E6A1D9C4F85}");
    virtual void RegisterOptions(const std::string& menu, IMenuOptions* options) = 0;
    virtual void UnregisterOptions(const std::string& menu, IMenuOptions* options) = 0;
    virtual void UpdateMenu(const std::string& menu) = 0;

protected:
    ~IMenuManager() = default;
};

} // namespace tornel::library
