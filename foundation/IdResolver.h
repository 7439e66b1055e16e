#pragma once
// Resolution of a skin element's dotted ID ("Player1.Pitch", "Media.Query.Field[Title]")
// against the context objects it is linked in. The skin engine and the headless driver both link
// through this, so both bind the same names the same way.

#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/SkinObject.h"

namespace tornel::foundation {

// An element's ID resolves in no context ("Unknown ID: <id>").
class NotLinkedException : public std::runtime_error
{
public:
    explicit NotLinkedException(const std::string& id) : std::runtime_error("Unknown ID: " + id), m_id(id) {}
    const std::string& Id() const { return m_id; }

private:
    std::string m_id;
};

// What an element's tag makes it: windows (Theme, View, Message) stand for sub-objects, controls
// (Template and all control tags) bind a property, data elements share their context's object.
enum class TElementCategory
{
    Window,
    Control,
    Data
};

struct TResolvedId
{
    com::TComPtr<ISkinObject> object; // empty when the context was empty
    std::string name;                 // control elements: the bound name
    std::string parameter;            // and its bracketed parameter
};

// Called once a control element was bound, before resolution reports success: the element
// stores name and parameter and refreshes itself. An error it raises fails the resolution.
using TBoundRefresh = std::function<void(const TResolvedId& resolved)>;

// Splits "Name[Parameter]" (brackets nest); false for text after the closing bracket or an
// unclosed bracket.
bool SplitNameParameter(std::string_view component, std::string& name, std::string& parameter);

// Resolution against one context; false when the ID does not resolve there (an error raised on
// the way, such as a missing binding interface, counts as not resolving).
bool ResolveInContext(ISkinObject* context, std::string_view id, TElementCategory category,
                      com::IUnknown* element, const TBoundRefresh& refresh, TResolvedId& result);

// Tries the contexts from the last to the first; the first that resolves wins. Raises
// NotLinkedException when none does.
TResolvedId ResolveId(std::span<const com::TComPtr<ISkinObject>> contexts, std::string_view id,
                      TElementCategory category, com::IUnknown* element, const TBoundRefresh& refresh = {});

} // namespace tornel::foundation
