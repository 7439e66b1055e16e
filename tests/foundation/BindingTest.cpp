// The skin-object protocol: every binding kind, refusals, dotted names and parameters, linking
// element trees, and the view and application objects.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ApplicationObject.h"
#include "foundation/Bindings.h"
#include "foundation/ElementLinker.h"
#include "foundation/IdResolver.h"
#include "foundation/NotifyingObject.h"
#include "foundation/PropertyNotify.h"
#include "foundation/SkinObject.h"
#include "foundation/ViewObject.h"
#include "tests/foundation/TestObjects.h"

namespace tornel::foundation {
namespace {

using test::TCommandOnlyElement;
using test::TFullElement;

// A model object with one property of every binding kind, children by name, and parameterised
// "Field[...]" names answered through IFieldBinder.
class TTestObject : public TInterfaced<TNotifyingObject<>, ISkinObject, IFieldBinder>
{
public:
    explicit TTestObject(std::string label = {}) : label(std::move(label)) {}

    // A name that is not in the map leaves child untouched and returns false.
    bool GetChild(const std::string& name, TComPtr<ISkinObject>& child) override
    {
        const auto it = children.find(name);
        if (it == children.end()) return false;
        child = it->second;
        return true;
    }

    // Each known name installs lambdas on the element through the matching Bind helper; an unknown
    // name returns false, and the resolver then reports the ID as unknown.
    bool Bind(const std::string& name, IUnknown* element) override
    {
        if (name == "Visible")
            BindVisible(element, [this] { return flag; });
        else if (name == "Command")
            BindCommand(element, [this] { log.push_back("command"); });
        else if (name == "Switch")
            BindSwitch(element, [this] { return flag; });
        else if (name == "Index")
            BindIndex(
                element, [this] { return index; }, [this](std::int32_t& v) { index = v = std::min(v, 3); });
        else if (name == "IndexParam")
            BindIndexParam(element, [](const std::string& p) { return std::int32_t(p.size()); });
        else if (name == "Toggle")
            BindToggle(
                element, [this] { return flag; }, [this](bool down) { flag = down; });
        else if (name == "ParamCommand")
            BindParamCommand(element, [this](const std::string& p) { log.push_back("param:" + p); });
        else if (name == "AltCommand")
            BindAltCommand(element, [this](const std::string& p, std::int32_t v) {
                log.push_back("alt:" + p + std::to_string(v));
            });
        else if (name == "Press")
            BindPress(
                element, [this] { log.push_back("press"); }, [this] { log.push_back("release"); });
        else if (name == "Value")
            BindValue(
                element, [this] { return value; }, [this](double& v) { value = v; });
        else if (name == "Range")
            BindRange(
                element, -8, 8, [this] { return value; },
                [this](double& v) { value = v = std::clamp(v, -8.0, 8.0); });
        else if (name == "Text")
            BindText(
                element, [this](std::string& t) { t = text; }, [this](const std::string& t) { text = t; });
        else if (name == "ParamText")
            BindParamText(
                element, [](const std::string& p, std::string& t) { t = "<" + p + ">"; },
                [this](const std::string& p, const std::string& t) { log.push_back(p + "=" + t); });
        else if (name == "DataSource")
            BindDataSource(element, [this](TComPtr<IUnknown>& source) {
                // The object hands out itself through its ISkinObject base, so the data source can
                // be queried for ISkinObject.
                source = TComPtr<IUnknown>(static_cast<ISkinObject*>(this));
            });
        else if (name == "List")
            BindList(
                element, [] { return 2; },
                [](std::int32_t row, std::string& c) { c = "row" + std::to_string(row); },
                [](std::int32_t row) { return row == 1; },
                [this](std::int32_t row, bool selected) {
                    log.push_back("select" + std::to_string(row) + (selected ? "+" : "-"));
                });
        else if (name == "ListImage")
            BindListImage(element, [](std::int32_t row) { return row * 10; });
        else if (name == "ListDrag")
            BindListDrag(
                element, [](IUnknown* record, bool& accept) { accept = record != nullptr; },
                [this](IUnknown*) { log.push_back("drop"); },
                [this](std::int32_t row, IUnknown*) { log.push_back("dropAt" + std::to_string(row)); });
        else if (name == "ListKey")
            BindListKey(element, [this](std::uint16_t& key, std::uint32_t shift) {
                log.push_back("key" + std::to_string(key) + "/" + std::to_string(shift));
                // The key is zeroed after logging, and the element reads it back as 0.
                key = 0;
            });
        else if (name == "Paint")
            BindPaint(element, [](const TRect& area, ICanvas& canvas) {
                canvas.FillRect(area, kColorBlack);
                // The line sits at Width() / 2 and runs from top to bottom; a 100-wide area
                // starting at 0 gives x = 50.
                canvas.Line(area.Width() / 2, area.top, area.Width() / 2, area.bottom, kColorBlue);
            });
        else if (name == "WheelGuard")
            BindWheelGuard(element, [](double& v) { v = std::max(v, 0.0); });
        else if (name == "Waveform")
            BindWaveform(
                element,
                [](TEKGArray& l, TEKGArray& r) {
                    // The left channel gets two samples and the right gets one, so a swap of the
                    // two would be caught.
                    l = {1, -2};
                    r = {3};
                },
                [this](std::int32_t w) { width = w; });
        else if (name == "Unbindable")
            BindValue(element, [] { return 0.0; });
        else
            return false;
        return true;
    }

    bool Bind(const std::string& name, const std::string& parameter, IUnknown* element) override
    {
        if (name != "Field") return false;
        BindText(element, [parameter](std::string& t) { t = "field:" + parameter; });
        return true;
    }

    std::string label;
    std::map<std::string, TComPtr<ISkinObject>> children;
    // One flag serves Visible, Switch and Toggle, which is why the loop resets it before each
    // kind.
    bool flag = false;
    std::int32_t index = 1;
    double value = 0.5;
    std::string text = "hello";
    std::int32_t width = 0;
    // Commands, presses, drops, keys and ParamText writes append here, and the checks read the
    // last entry or the whole list.
    std::vector<std::string> log;
};

// Only the right edge of a fill and the first x of a line are recorded, each with its colour,
// which is enough to check Paint's output.
class TRecordingCanvas : public ICanvas
{
public:
    void FillRect(const TRect& area, TColor color) override
    {
        calls.push_back("fill" + std::to_string(area.right) + ":" + std::to_string(color));
    }
    void Line(std::int32_t x1, std::int32_t, std::int32_t, std::int32_t, TColor color) override
    {
        calls.push_back("line" + std::to_string(x1) + ":" + std::to_string(color));
    }
    std::vector<std::string> calls;
};

// The ISkinObject base pointer is the one put in contexts and compared against resolved objects.
TComPtr<ISkinObject> AsSkin(const TComPtr<TTestObject>& object)
{
    return TComPtr<ISkinObject>(static_cast<ISkinObject*>(object.Get()));
}

// This wraps ResolveId for the Control category; the refresh callback counts calls only when a
// counter is passed.
TResolvedId ResolveControl(const std::vector<TComPtr<ISkinObject>>& contexts, const std::string& id,
                           IUnknown* element, int* refreshes = nullptr)
{
    return ResolveId(contexts, id, TElementCategory::Control, element, [refreshes](const TResolvedId&) {
        if (refreshes) ++*refreshes;
    });
}

TEST(Binding, EveryKindReachesTheElement)
{
    auto object = NewObject<TTestObject>();
    const std::vector<TComPtr<ISkinObject>> contexts{AsSkin(object)};
    struct TKind
    {
        const char* name;
        std::function<void(TFullElement&, TTestObject&)> check;
    };
    // Each entry names a binding in TTestObject::Bind and checks that calling the element's
    // installed functions reaches the model and returns its values.
    const std::vector<TKind> kinds = {
        {"Visible",
         [](TFullElement& e, TTestObject& o) {
             o.flag = true;
             EXPECT_TRUE(e.visible());
         }},
        {"Command",
         [](TFullElement& e, TTestObject& o) {
             e.command();
             EXPECT_EQ(o.log.back(), "command");
         }},
        {"Switch",
         [](TFullElement& e, TTestObject& o) {
             EXPECT_FALSE(e.switchGetter());
             o.flag = true;
             EXPECT_TRUE(e.switchGetter());
         }},
        {"Index",
         [](TFullElement& e, TTestObject& o) {
             EXPECT_EQ(e.indexGetter(), 1);
             std::int32_t v = 7;
             e.indexChange(v); // the handler may change the value it receives
             // The clamped 3 comes back to the caller, not the 7 that was requested.
             EXPECT_EQ(v, 3);
             EXPECT_EQ(o.index, 3);
         }},
        {"IndexParam", [](TFullElement& e, TTestObject&) { EXPECT_EQ(e.indexParamGetter("abc"), 3); }},
        {"Toggle",
         [](TFullElement& e, TTestObject& o) {
             e.downChange(true);
             EXPECT_TRUE(o.flag);
             EXPECT_TRUE(e.downGetter());
         }},
        {"ParamCommand",
         [](TFullElement& e, TTestObject& o) {
             e.paramCommand("x");
             EXPECT_EQ(o.log.back(), "param:x");
         }},
        {"AltCommand",
         [](TFullElement& e, TTestObject& o) {
             e.altCommand("p", 4);
             EXPECT_EQ(o.log.back(), "alt:p4");
         }},
        {"Press",
         [](TFullElement& e, TTestObject& o) {
             e.press();
             e.release();
             EXPECT_EQ(o.log, (std::vector<std::string>{"press", "release"}));
         }},
        {"Value",
         [](TFullElement& e, TTestObject& o) {
             double v = 0.25;
             e.valueChange(v);
             // The getter returns the value the setter just stored.
             EXPECT_EQ(e.valueGetter(), 0.25);
         }},
        {"Range",
         [](TFullElement& e, TTestObject& o) {
             EXPECT_EQ(e.rangeStart, -8);
             EXPECT_EQ(e.rangeEnd, 8);
             double v = 20;
             e.positionChange(v);
             // The clamp writes 8 back into v, and the getter then reads the same 8.
             EXPECT_EQ(v, 8);
             EXPECT_EQ(e.positionGetter(), 8);
         }},
        {"Text",
         [](TFullElement& e, TTestObject& o) {
             std::string t;
             e.textGetter(t);
             EXPECT_EQ(t, "hello");
             e.textChange("new");
             EXPECT_EQ(o.text, "new");
         }},
        {"ParamText",
         [](TFullElement& e, TTestObject& o) {
             std::string t;
             e.paramTextGetter("p", t);
             EXPECT_EQ(t, "<p>");
             e.paramTextChange("p", "v");
             EXPECT_EQ(o.log.back(), "p=v");
         }},
        {"DataSource",
         [](TFullElement& e, TTestObject& o) {
             TComPtr<IUnknown> s;
             e.dataSource(s);
             EXPECT_TRUE(QueryAs<ISkinObject>(s.Get()));
         }},
        {"List",
         [](TFullElement& e, TTestObject& o) {
             EXPECT_EQ(e.rowCount(), 2);
             std::string c;
             e.caption(1, c);
             EXPECT_EQ(c, "row1");
             EXPECT_TRUE(e.focus(1));
             e.selection(0, true);
             EXPECT_EQ(o.log.back(), "select0+");
         }},
        {"ListImage", [](TFullElement& e, TTestObject&) { EXPECT_EQ(e.image(2), 20); }},
        {"ListDrag",
         [](TFullElement& e, TTestObject& o) {
             bool accept = true;
             e.dragOver(nullptr, accept);
             EXPECT_FALSE(accept);
             e.drop(nullptr);
             // Row -1 goes to the handler unchanged and is logged as "dropAt-1".
             e.dropAt(-1, nullptr);
             EXPECT_EQ(o.log, (std::vector<std::string>{"drop", "dropAt-1"}));
         }},
        {"ListKey",
         [](TFullElement& e, TTestObject& o) {
             std::uint16_t key = 13;
             e.key(key, kCtrlKey);
             EXPECT_EQ(key, 0);
             // The log holds the key code and the numeric value of kCtrlKey as passed.
             EXPECT_EQ(o.log.back(), "key13/4");
         }},
        {"Paint",
         [](TFullElement& e, TTestObject&) {
             TRecordingCanvas canvas;
             e.painter(TRect{0, 0, 100, 20}, canvas);
             // The fill records right edge 100, and the line records x = 100 / 2 = 50, each with
             // its colour's numeric value.
             EXPECT_EQ(canvas.calls, (std::vector<std::string>{"fill100:0", "line50:16711680"}));
         }},
        {"WheelGuard",
         [](TFullElement& e, TTestObject&) {
             double v = -1;
             e.beforeChange(v);
             EXPECT_EQ(v, 0);
         }},
        {"Waveform",
         [](TFullElement& e, TTestObject& o) {
             TEKGArray l, r;
             e.waveform(l, r);
             EXPECT_EQ(l, (TEKGArray{1, -2}));
             EXPECT_EQ(r, (TEKGArray{3}));
             e.width(320);
             EXPECT_EQ(o.width, 320);
         }},
    };
    // Each kind gets a fresh element and a cleared log and flag, so no check sees another's state.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        object->log.clear();
        object->flag = false;
        auto element = NewObject<TFullElement>();
        int refreshes = 0;
        const TResolvedId resolved = ResolveControl(contexts, kind.name, element->AsUnknown(), &refreshes);
        EXPECT_EQ(resolved.name, kind.name);
        EXPECT_EQ(resolved.object.Get(), AsSkin(object).Get());
        // A successful resolution refreshes the element exactly once.
        EXPECT_EQ(refreshes, 1);
        kind.check(*element, *object);
    }
}

TEST(Binding, MissingInterfaceOrNameIsAnUnresolvedElement)
{
    auto object = NewObject<TTestObject>();
    const std::vector<TComPtr<ISkinObject>> contexts{AsSkin(object)};
    auto button = NewObject<TCommandOnlyElement>();
    // Binding straight onto an element that lacks the interface throws the cast error.
    EXPECT_THROW(BindValue(button->AsUnknown(), [] { return 0.0; }), EIntfCastError);
    int refreshes = 0;
    try {
        // Through the resolver, the same refusal becomes NotLinkedException with the unresolved ID
        // in its message.
        ResolveControl(contexts, "Value", button->AsUnknown(), &refreshes);
        FAIL() << "resolved";
    } catch (const NotLinkedException& e) {
        EXPECT_STREQ(e.what(), "Unknown ID: Value");
    }
    EXPECT_THROW(ResolveControl(contexts, "Nothing", button->AsUnknown()), NotLinkedException);
    EXPECT_THROW(ResolveControl(contexts, "command", button->AsUnknown()),
                 NotLinkedException); // names are exact
    // None of the failed resolutions refreshed the element.
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(button->command);
    EXPECT_NO_THROW(ResolveControl(contexts, "Command", button->AsUnknown()));
    EXPECT_TRUE(button->command);
    // With no contexts at all, even a valid name cannot resolve.
    EXPECT_THROW(ResolveId({}, "Command", TElementCategory::Control, button->AsUnknown()),
                 NotLinkedException);
}

TEST(Binding, DottedNamesAndParameters)
{
    auto first = NewObject<TTestObject>("first");
    auto second = NewObject<TTestObject>("second");
    auto a = NewObject<TTestObject>("A");
    auto b = NewObject<TTestObject>("B");
    a->children["B"] = AsSkin(b);
    first->children["A"] = AsSkin(a);
    second->children["Other"] = AsSkin(a);
    const std::vector<TComPtr<ISkinObject>> contexts{AsSkin(first), AsSkin(second)};

    // "A" is unknown to the last context, so the first one resolves it.
    auto element = NewObject<TFullElement>();
    // The path "A" finds child a, "B" finds child b, and "Field[x]" goes to the parameterised Bind
    // because the plain Bind refuses "Field".
    TResolvedId resolved = ResolveControl(contexts, "A.B.Field[x]", element->AsUnknown());
    EXPECT_EQ(resolved.object.Get(), AsSkin(b).Get());
    EXPECT_EQ(resolved.name, "Field");
    EXPECT_EQ(resolved.parameter, "x");
    std::string text;
    element->textGetter(text);
    EXPECT_EQ(text, "field:x");

    // Nested brackets belong to the parameter; the plain Bind wins when it accepts the name.
    resolved = ResolveControl(contexts, "Other.B.Field[a[1]]", element->AsUnknown());
    EXPECT_EQ(resolved.parameter, "a[1]");
    // The plain Bind accepts "Text", so the parameter is still reported but the plain text getter
    // is the one installed.
    resolved = ResolveControl(contexts, "A.Text[p]", element->AsUnknown());
    EXPECT_EQ(resolved.name, "Text");
    EXPECT_EQ(resolved.parameter, "p");
    element->textGetter(text);
    EXPECT_EQ(text, "hello");

    // These IDs have trailing text after the bracket, an unclosed bracket, a missing child, a
    // first component no context knows, "Field" with no parameter, and an empty component.
    const char* unresolved[] = {"A.B.Field[x]y", "A.B.Field[x", "A.Missing.Text",
                                "Missing.Text",  "A.B.Field",   "A..Text"};
    for (const char* id : unresolved) {
        SCOPED_TRACE(id);
        EXPECT_THROW(ResolveControl(contexts, id, element->AsUnknown()), NotLinkedException);
    }

    // Windows take the last component as a child; data elements stay on the current object; an
    // empty ID shares the context.
    resolved = ResolveId(contexts, "A.B", TElementCategory::Window, element->AsUnknown());
    EXPECT_EQ(resolved.object.Get(), AsSkin(b).Get());
    EXPECT_THROW(ResolveId(contexts, "A.Nothing", TElementCategory::Window, element->AsUnknown()),
                 NotLinkedException);
    // For a data element, the last component is not looked up, so the object is a even though it
    // has no "Anything" child.
    resolved = ResolveId(contexts, "A.Anything", TElementCategory::Data, element->AsUnknown());
    EXPECT_EQ(resolved.object.Get(), AsSkin(a).Get());
    resolved = ResolveId(contexts, "", TElementCategory::Control, element->AsUnknown());
    EXPECT_EQ(resolved.object.Get(), AsSkin(second).Get());

    // A failing refresh fails the resolution in that context.
    EXPECT_THROW(ResolveId(contexts, "A.Text", TElementCategory::Control, element->AsUnknown(),
                           [](const TResolvedId&) { throw std::runtime_error("getter failed"); }),
                 NotLinkedException);
}

// A skin element for the linker: a tree node that listens on the property channel.
class TLinkNode : public TFullElement,
                  public ILinkElement,
                  public IObserver,
                  public IPropertyObserver,
                  public TObserverLinks
{
public:
    TLinkNode(std::string id, TElementCategory category) : m_id(std::move(id)), m_category(category) {}

    // IObserver and IPropertyObserver are answered here and every other IID goes to TFullElement;
    // each success adds a reference.
    HRESULT QueryInterface(const GUID& iid, void** object) noexcept override
    {
        if (!object) return com::E_POINTER;
        if (iid == IObserver::IID)
            *object = static_cast<IObserver*>(this);
        else if (iid == IPropertyObserver::IID)
            *object = static_cast<IPropertyObserver*>(this);
        else
            return TFullElement::QueryInterface(iid, object);
        AddRef();
        return com::S_OK;
    }
    // Both overrides route to TFullElement, so every base of this node counts on the same object.
    std::uint32_t AddRef() noexcept override { return TFullElement::AddRef(); }
    std::uint32_t Release() noexcept override { return TFullElement::Release(); }

    const std::string& LinkId() const override { return m_id; }
    TElementCategory LinkCategory() const override { return m_category; }
    // Bindings are installed on this node's own element interface.
    IUnknown* BindingTarget() override { return AsUnknown(); }
    IObserver* LinkObserver() override { return this; }
    TComPtr<ISkinObject> LinkedObject() const override { return m_object; }
    void SetLinkedObject(const TComPtr<ISkinObject>& object) override { m_object = object; }
    // Stores the resolved name and parameter, which PropertyChanged compares against, and counts
    // each refresh.
    void BoundRefresh(const std::string& n, const std::string& p) override
    {
        name = n;
        parameter = p;
        ++refreshes;
    }
    // Only these four members are reset, which is enough for the linking test to see bindings
    // removed.
    void ClearBindings() override
    {
        command = nullptr;
        textGetter = nullptr;
        visible = nullptr;
        switchGetter = nullptr;
    }
    std::size_t LinkChildCount() const override { return children.size(); }
    ILinkElement* LinkChild(std::size_t i) override { return children[i].Get(); }

    void Update(std::int32_t, INotifier*, void*) override {}
    void PropertyChanged(const std::string& changed) override
    {
        // Only a notification carrying exactly the bound name counts as a refresh.
        if (changed == name) ++refreshes; // exact name, as elements compare it
    }
    void PropertiesChanged(std::span<const std::string>) override {}

    // The child is owned by its TComPtr in children, so the returned raw pointer stays valid even
    // when the vector reallocates.
    TLinkNode* Add(const std::string& id, TElementCategory category)
    {
        children.push_back(NewObject<TLinkNode>(id, category));
        return children.back().Get();
    }

    std::vector<TComPtr<TLinkNode>> children;
    std::string name, parameter;
    int refreshes = 0;

private:
    std::string m_id;
    TElementCategory m_category;
    TComPtr<ISkinObject> m_object;
};

TEST(Binding, IdentityIsTheSameThroughEveryInterface)
{
    auto object = NewObject<TTestObject>();
    IUnknown* identity = object->AsUnknown();
    EXPECT_EQ(QueryAs<IUnknown>(static_cast<ISkinObject*>(object.Get())).Get(), identity);
    EXPECT_EQ(QueryAs<IUnknown>(static_cast<INotifier*>(object.Get())).Get(), identity);
    EXPECT_EQ(QueryAs<IUnknown>(static_cast<IFieldBinder*>(object.Get())).Get(), identity);
}

TEST(Linking, TreeLinksRelinksAndDetaches)
{
    auto registry = NewObject<TTestObject>("registry");
    auto view = NewObject<TTestObject>("view");
    auto deck = NewObject<TTestObject>("deck");
    registry->children["Main"] = AsSkin(view);
    registry->children["Player1"] = AsSkin(deck);
    view->children["Inner"] = AsSkin(deck);

    auto root = NewObject<TLinkNode>("Main", TElementCategory::Window);
    // The root's view is searched first, so "Text" binds on the view object.
    TLinkNode* own = root->Add("Text", TElementCategory::Control);              // the view's own name
    // "Player1" is not a child of the view, so the outer registry context resolves it to the deck.
    TLinkNode* outer = root->Add("Player1.Command", TElementCategory::Control); // an outer context
    TLinkNode* broken = root->Add("Nowhere.Text", TElementCategory::Control);
    TLinkNode* brokenChild = broken->Add("Text", TElementCategory::Control);
    // An empty ID shares the parent's object.
    TLinkNode* data = root->Add("", TElementCategory::Data);

    const std::vector<TComPtr<ISkinObject>> contexts{AsSkin(registry)};
    // The broken child fails without stopping its siblings, while a failing root raises, as the
    // end of this test shows.
    LinkElement(*root, contexts);

    EXPECT_EQ(root->LinkedObject().Get(), AsSkin(view).Get());
    EXPECT_EQ(own->LinkedObject().Get(), AsSkin(view).Get());
    EXPECT_EQ(outer->LinkedObject().Get(), AsSkin(deck).Get());
    EXPECT_TRUE(outer->command);
    EXPECT_FALSE(broken->LinkedObject());
    EXPECT_FALSE(brokenChild->LinkedObject()); // the failed element's subtree stays unbound
    EXPECT_EQ(data->LinkedObject().Get(), AsSkin(view).Get());
    // Linking refreshed the bound element once.
    EXPECT_EQ(own->refreshes, 1);

    // Bound elements listen on the property channel by exact name.
    NotifyPropertyChanged(view->Notifier(), "Text");
    // A name that differs only in case does not refresh.
    NotifyPropertyChanged(view->Notifier(), "text");
    EXPECT_EQ(own->refreshes, 2);

    // Relinking leaves the previous object: now "Main" is the deck.
    registry->children["Main"] = AsSkin(deck);
    LinkElement(*root, contexts);
    EXPECT_EQ(own->LinkedObject().Get(), AsSkin(deck).Get());
    // Relinking removed the element's registration from the view it left.
    EXPECT_FALSE(view->Notifier().IsObserved(kPropertyCode));
    EXPECT_TRUE(deck->Notifier().IsAttached(own));

    UnlinkElement(*root);
    EXPECT_FALSE(outer->command);
    // Unlinking clears bindings but leaves the notifier registration in place.
    EXPECT_TRUE(deck->Notifier().IsAttached(own)); // registrations stay until the next link

    DetachElement(*root);
    EXPECT_FALSE(own->LinkedObject());
    // Detaching drops both the linked object and the registration.
    EXPECT_FALSE(deck->Notifier().IsObserved(kPropertyCode));

    // A root that resolves nowhere raises.
    auto lost = NewObject<TLinkNode>("Nowhere", TElementCategory::Window);
    EXPECT_THROW(LinkElement(*lost, contexts), NotLinkedException);
}

// Show and Hide update the visible flag, and every command is recorded in call order.
class TFakeWindow : public IViewWindow
{
public:
    bool IsVisible() const override { return visible; }
    bool IsActive() const override { return active; }
    void Show() override
    {
        visible = true;
        calls.push_back("show");
    }
    void Hide() override
    {
        visible = false;
        calls.push_back("hide");
    }
    void Close() override { calls.push_back("close"); }
    void Minimize() override { calls.push_back("minimize"); }
    void MoveTo(std::int32_t l, std::int32_t t) override
    {
        calls.push_back("move" + std::to_string(l) + "," + std::to_string(t));
    }
    void SetEventListener(IViewWindowEvents* l) override { listener = l; }
    bool visible = false, active = false;
    IViewWindowEvents* listener = nullptr;
    std::vector<std::string> calls;
};

TEST(ViewObject, NamesEventsAndALostWindow)
{
    TFakeWindow window;
    auto view = NewObject<TViewObject>(&window);
    // The view object registers itself as the window's event listener when it is built.
    ASSERT_NE(window.listener, nullptr);
    auto observer = NewObject<test::TRecordingObserver>("O");
    static_cast<INotifier*>(view.Get())->Attach(kPropertyCode, observer->AsObserver());

    std::map<std::string, TComPtr<TFullElement>> elements;
    for (const char* name : {"Show", "Hide", "Visible", "Close", "Minimize", "FitToScreen", "ViewActive"}) {
        elements[name] = NewObject<TFullElement>();
        EXPECT_TRUE(view->Bind(name, elements[name]->AsUnknown())) << name;
    }
    // Names outside the view's fixed set are refused, and the view has no children.
    EXPECT_FALSE(view->Bind("Other", elements["Show"]->AsUnknown()));
    TComPtr<ISkinObject> child;
    EXPECT_FALSE(view->GetChild("Show", child));

    elements["Show"]->command();
    EXPECT_TRUE(elements["Visible"]->switchGetter());
    // Visible's command flips the window's state, so the shown window is hidden.
    elements["Visible"]->command(); // toggles
    EXPECT_FALSE(window.visible);
    elements["Close"]->command();
    elements["Minimize"]->command();
    elements["FitToScreen"]->command();
    // FitToScreen shows up as a move to 0,0.
    EXPECT_EQ(window.calls, (std::vector<std::string>{"show", "hide", "close", "minimize", "move0,0"}));
    window.active = true;
    EXPECT_TRUE(elements["ViewActive"]->visible());

    window.listener->WindowActivated();
    window.listener->WindowShown();
    window.listener->WindowHidden();
    window.listener->WindowDeactivated();
    // Activation changes notify "ViewActive" and show or hide changes notify "Visible", in the
    // order the events arrive.
    EXPECT_EQ(observer->properties,
              (std::vector<std::string>{"ViewActive", "Visible", "Visible", "ViewActive"}));

    window.listener->WindowDestroyed();
    window.calls.clear();
    elements["Show"]->command();
    elements["Visible"]->command();
    // After the window is destroyed, getters report false even though window.active is still true,
    // and commands no longer reach the window.
    EXPECT_FALSE(elements["ViewActive"]->visible());
    EXPECT_FALSE(elements["Visible"]->switchGetter());
    EXPECT_TRUE(window.calls.empty());
}

class TFakeHost : public IApplicationHost
{
public:
    bool IsActive() const override { return active; }
    void CloseMainWindow() override { calls.push_back("close"); }
    void Minimize() override { calls.push_back("minimize"); }
    void SetEventListener(IApplicationEvents* l) override { listener = l; }
    bool active = true;
    IApplicationEvents* listener = nullptr;
    std::vector<std::string> calls;
};

TEST(ApplicationObject, OneInstanceWithItsNames)
{
    TApplicationObject& app = TApplicationObject::Instance();
    EXPECT_EQ(&app, &TApplicationObject::Instance());
    TFakeHost host;
    // Setting the host registers the application object as its listener.
    app.SetHost(&host);
    auto observer = NewObject<test::TRecordingObserver>("O");
    static_cast<INotifier*>(&app)->Attach(kPropertyCode, observer->AsObserver());

    auto close = NewObject<TFullElement>();
    auto minimize = NewObject<TFullElement>();
    auto active = NewObject<TFullElement>();
    EXPECT_TRUE(app.Bind("Close", close->AsUnknown()));
    EXPECT_TRUE(app.Bind("Minimize", minimize->AsUnknown()));
    EXPECT_TRUE(app.Bind("ViewActive", active->AsUnknown()));
    EXPECT_FALSE(app.Bind("Show", close->AsUnknown()));
    close->command();
    minimize->command();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"close", "minimize"}));
    EXPECT_TRUE(active->visible());
    // Deactivation notifies observers with the single property name "ViewActive".
    host.listener->ApplicationDeactivated();
    EXPECT_EQ(observer->properties, std::vector<std::string>{"ViewActive"});

    app.SetHost(nullptr);
    EXPECT_EQ(host.listener, nullptr);
    // Without a host, ViewActive reads false.
    EXPECT_FALSE(active->visible());
    // The instance is shared and outlives this test, so the observer is detached before the
    // observer object is destroyed.
    static_cast<INotifier*>(&app)->DetachAll(observer->AsObserver());
}

} // namespace
} // namespace tornel::foundation
