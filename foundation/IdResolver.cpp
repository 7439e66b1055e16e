/*
 * Resolves dotted IDs by walking child objects from a context and, for control elements, binding
 * the last component by name.
 */
#include "foundation/IdResolver.h"

#include "foundation/InterfacedObject.h"
#include "foundation/TextUtils.h"

namespace tornel::foundation {

namespace {

class ESyntaxError : public std::runtime_error
{
public:
    explicit ESyntaxError(std::string_view component)
        : std::runtime_error("Syntax error : " + std::string(component))
    {}
};

bool Resolve(ISkinObject* context, std::string_view id, TElementCategory category, com::IUnknown* element,
             const TBoundRefresh& refresh, TResolvedId& result)
{
    result = TResolvedId{};
    com::TComPtr<ISkinObject> current(context);
    // A null context or an empty ID counts as resolved to the context itself, which is how
    // detaching with one empty context succeeds for every element.
    if (!context || id.empty()) {
        result.object = current;
        return true;
    }
    const TStringArray components = Split(id, ".");
    if (components.empty()) return false; // "." alone, or only separators
    // Every component but the last names a child. For "Player1.Pitch" the walk steps into Player1
    // and keeps "Pitch" for the category switch.
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        com::TComPtr<ISkinObject> child;
        if (!current->GetChild(components[i], child) || !child) return false;
        current = child;
    }
    const std::string& last = components.back();
    switch (category) {
    case TElementCategory::Window: {
        com::TComPtr<ISkinObject> child;
        if (!current->GetChild(last, child) || !child) return false;
        result.object = child;
        return true;
    }
    case TElementCategory::Data:
        result.object = current;
        return true;
    case TElementCategory::Control:
        break;
    }
    std::string name;
    std::string parameter;
    // For "Field[Title]", name becomes Field and parameter becomes Title. The plain Bind by name
    // is tried first, and the IFieldBinder form runs only when that refuses and a parameter was
    // given.
    if (!SplitNameParameter(last, name, parameter)) throw ESyntaxError(last);
    bool bound = current->Bind(name, element);
    if (!bound && !parameter.empty()) {
        if (auto binder = QueryAs<IFieldBinder>(current.Get()))
            bound = binder->Bind(name, parameter, element);
    }
    if (!bound) return false;
    result.object = current;
    result.name = name;
    result.parameter = parameter;
    // Runs before success is reported, so an exception from the refresh escapes to
    // ResolveInContext and counts as not resolving.
    if (refresh) refresh(result);
    return true;
}

} // namespace

bool SplitNameParameter(std::string_view component, std::string& name, std::string& parameter)
{
    parameter.clear();
    if (component.find('[') == std::string_view::npos) {
        name = std::string(component);
        return true;
    }
    std::string after;
    // The component is malformed when SplitBracket returns 0 or leaves text after the closing
    // bracket.
    if (SplitBracket(component, name, parameter, after, '[', ']') == 0) return false;
    return after.empty();
}

bool ResolveInContext(ISkinObject* context, std::string_view id, TElementCategory category,
                      com::IUnknown* element, const TBoundRefresh& refresh, TResolvedId& result)
{
    try {
        if (Resolve(context, id, category, element, refresh, result)) return true;
    } catch (const std::exception&) {
    }
    // Cleared so that a partial result from a failed attempt never reaches the next context.
    result = TResolvedId{};
    return false;
}

TResolvedId ResolveId(std::span<const com::TComPtr<ISkinObject>> contexts, std::string_view id,
                      TElementCategory category, com::IUnknown* element, const TBoundRefresh& refresh)
{
    TResolvedId result;
    // Walks the contexts backward, so the last one in the array, the innermost, is tried first.
    for (std::size_t i = contexts.size(); i-- > 0;)
        if (ResolveInContext(contexts[i].Get(), id, category, element, refresh, result)) return result;
    throw NotLinkedException(std::string(id));
}

} // namespace tornel::foundation
