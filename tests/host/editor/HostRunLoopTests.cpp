/*
 * Loads the built plug-in module by hand, creates its audio effect component and edit controller
 * through the module's factory, connects them, and opens the editor twice inside a bare X11
 * window. The editor's frame hands the plug-in a run loop that only records registrations and
 * never dispatches anything. Each unregister call removes exactly one recorded registration, so
 * once an editor is removed and released the list is empty only if every registration got its own
 * unregister call.
 */
#include "tests/host/HostedPlugin.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// A VST3 host of our own, as small as a host can be, for what JUCE's hosting cannot show: how the
// plug-in treats the run loop a Linux host hands its editor. Steinberg's own editor host removes
// one registration of an event handler per unregisterEventHandler call; a plug-in that calls it
// once for a handler registered on several descriptors leaves registrations behind that point into
// the module, and the host crashes in its run loop once the module is unloaded.
namespace karvelon::test
{
namespace
{
using namespace Steinberg;

// Objects that live on the test's stack: reference counts mean nothing to them.
template <typename Interface>
struct StackObject : Interface
{
    // Constant counts, so a release from the plug-in never frees these objects, and their
    // lifetimes follow the test's scope instead.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class OneAtATimeRunLoop final : public StackObject<Linux::IRunLoop>
{
public:
    // One entry per registration, duplicates kept: a handler registered on three descriptors has
    // three entries, and one unregister call leaves two.
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
    std::vector<Linux::ITimerHandler*> timers;
    // Only ever incremented, so the failure message can set what was left against everything
    // registered so far.
    int registrationsMade = 0;

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        // A null handler is refused before it is recorded or counted.
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.emplace_back (handler, fd);
        ++registrationsMade;
        return kResultTrue;
    }

    // Removes one registration of the handler, as Steinberg's editor host does.
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        // Matches on the handler alone and ignores the descriptor, so only the earliest of several
        // registrations goes.
        const auto found = std::find_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.first == handler; });
        // Once every registration of the handler is gone, further calls report false.
        if (found == handlers.end())
            return kResultFalse;
        handlers.erase (found);
        return kResultTrue;
    }

    // The interval is dropped and timers never fire; the test checks only event handlers, so this
    // list is recorded but never asserted on.
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        timers.push_back (handler);
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        const auto found = std::find (timers.begin(), timers.end(), handler);
        if (found == timers.end())
            return kResultFalse;
        timers.erase (found);
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        // The loop answers for itself as IRunLoop and as FUnknown, and for nothing else.
        if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
};

// The editor's frame: it offers the host's run loop, as a Linux host must.
class Frame final : public StackObject<IPlugFrame>
{
public:
    // Holds a reference, so the loop must outlive the frame; in the test the loop is declared
    // first.
    explicit Frame (OneAtATimeRunLoop& l) : loop (l) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        // A resize request is passed straight back to the view's onSize; a null view or size is
        // refused.
        return view != nullptr && size != nullptr ? view->onSize (size) : kInvalidArgument;
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual (wanted, IPlugFrame::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        // The plug-in reaches the run loop by querying the frame, so this returns the loop object
        // rather than the frame.
        if (FUnknownPrivate::iidEqual (wanted, Linux::IRunLoop::iid))
        {
            *object = &loop;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }

private:
    OneAtATimeRunLoop& loop;
};

class HostApplication final : public StackObject<Vst::IHostApplication>
{
public:
    // Zeroes all 128 char16 slots, then widens each ASCII byte into one, so the name is terminated
    // by the zeros that follow it.
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* ours = "KARVELON test host";
        std::fill (name, name + 128, 0);
        std::copy (ours, ours + std::strlen (ours), name);
        return kResultOk;
    }

    // This host creates no objects for the plug-in, and the out pointer is cleared before the
    // refusal.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID wanted, void** object) override
    {
        if (FUnknownPrivate::iidEqual (wanted, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (wanted, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
};

// Yields null if the source is null or the query fails; a successful query hands back a reference
// the caller releases.
template <typename Interface, typename From>
Interface* queried (From* from)
{
    void* object = nullptr;
    return from != nullptr && from->queryInterface (Interface::iid, &object) == kResultOk ? static_cast<Interface*> (object) : nullptr;
}

TEST (HostRunLoop, NoEventHandlerRegistrationOutlivesTheEditor)
{
    const auto module = builtBundle().getChildFile ("Contents/x86_64-linux/KARVELON.so");
    // The module stays loaded: its JUCE keeps threads and a display connection for the process.
    auto* library = ::dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (library, nullptr) << ::dlerror();
    using ModuleEntry = bool (*) (void*);
    using GetFactory = IPluginFactory* (*)();
    // ModuleEntry must succeed, given the library handle, before the factory is fetched.
    auto moduleEntry = reinterpret_cast<ModuleEntry> (::dlsym (library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (library, "GetPluginFactory"));
    ASSERT_TRUE (moduleEntry != nullptr && getFactory != nullptr);
    ASSERT_TRUE (moduleEntry (library));
    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    TUID componentId {};
    bool found = false;
    // Stops at the first class whose category is an audio effect, and its class ID becomes the
    // component to create.
    for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
        if (PClassInfo info; factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    ASSERT_TRUE (found);

    HostApplication host;
    Vst::IComponent* component = nullptr;
    // The component is created and initialised first because it is what names the controller
    // class.
    ASSERT_EQ (factory->createInstance (componentId, Vst::IComponent::iid, reinterpret_cast<void**> (&component)), kResultOk);
    ASSERT_EQ (component->initialize (&host), kResultOk);
    TUID controllerId {};
    ASSERT_EQ (component->getControllerClassId (controllerId), kResultOk);
    Vst::IEditController* controller = nullptr;
    ASSERT_EQ (factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)), kResultOk);
    ASSERT_EQ (controller->initialize (&host), kResultOk);
    auto* componentPoint = queried<Vst::IConnectionPoint> (component);
    auto* controllerPoint = queried<Vst::IConnectionPoint> (controller);
    ASSERT_TRUE (componentPoint != nullptr && controllerPoint != nullptr);
    // Connected in both directions, so messages can pass either way between the two halves.
    componentPoint->connect (controllerPoint);
    controllerPoint->connect (componentPoint);

    // Takes the display from the environment, so the test needs a reachable X server.
    auto* display = ::XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    // The window is mapped and synced before any editor attaches, so it already exists on the
    // server.
    const auto parent = ::XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 560, 360, 0, 0, 0);
    ::XMapWindow (display, parent);
    ::XSync (display, False);

    OneAtATimeRunLoop loop;
    Frame frame (loop);
    // A second opening shows that an editor reopened in the same process also leaves nothing
    // registered.
    for (int opening = 0; opening < 2; ++opening)
    {
        auto* view = controller->createView (Vst::ViewType::kEditor);
        ASSERT_NE (view, nullptr);
        ASSERT_EQ (view->setFrame (&frame), kResultTrue);
        ASSERT_EQ (view->attached (reinterpret_cast<void*> (parent), kPlatformTypeX11EmbedWindowID), kResultTrue);
        // Several descriptors, each registered: the case a single unregister call cannot clean up.
        EXPECT_GE (loop.handlers.size(), 2u) << "opening " << opening;
        // Removed first, then cut off from the frame, then released, and only after that are the
        // leftovers counted.
        view->removed();
        view->setFrame (nullptr);
        view->release();
        EXPECT_TRUE (loop.handlers.empty()) << loop.handlers.size() << " of " << loop.registrationsMade
                                            << " registrations left after closing the editor, opening " << opening;
    }

    // The connections are undone before either side is terminated and released.
    componentPoint->disconnect (controllerPoint);
    controllerPoint->disconnect (componentPoint);
    componentPoint->release();
    controllerPoint->release();
    controller->terminate();
    controller->release();
    component->terminate();
    component->release();
    ::XDestroyWindow (display, parent);
    ::XCloseDisplay (display);
}

} // namespace
} // namespace karvelon::test
