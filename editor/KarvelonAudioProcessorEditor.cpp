/*
 * Builds the editor: a web view whose page is served from embedded files, relays bound to the
 * processor's parameters, native functions the page can call, and a timer that pushes peak levels
 * to the page. The constructor sets up the attachments first. It then creates either the web view
 * or, when no view can be made, a centred message label. The leftovers tracker is told just before
 * and just after the view is created, and again before it is destroyed. Gesture state for drive,
 * mix and output lives in two parallel arrays, so begin and end calls pair up and any still open
 * are ended in the destructor.
 */
#include "editor/KarvelonAudioProcessorEditor.h"

#include "editor/EditorConstants.h"
#include "editor/EmbeddedResources.h"
#include "editor/ScopedBrowserArguments.h"
#include "editor/TelemetryEvent.h"
#include "processor/KarvelonAudioProcessor.h"
#include "processor/ParameterIds.h"

#include <optional>
#include <utility>

// The web view, telling the editor when a page has loaded: WebKit and WebView2 may lay the page
// out before the window has its final size, and a relayout then fixes it.
class KarvelonWebBrowserComponent : public juce::WebBrowserComponent
{
public:
    KarvelonWebBrowserComponent (const Options& options, std::function<void()> pageFinished)
        : juce::WebBrowserComponent (options),
          onPageFinished (std::move (pageFinished))
    {
    }

    // Runs the editor's callback after each page load, whatever the URL; an empty callback is
    // skipped.
    void pageFinishedLoading (const juce::String&) override
    {
        if (onPageFinished)
            onPageFinished();
    }

    std::function<void()> onPageFinished;
};

namespace
{
using namespace karvelon::editor;
using SafeEditor = juce::Component::SafePointer<KarvelonAudioProcessorEditor>;

// Looks a parameter up by ID in the processor's value tree state; the ID is expected to exist, as
// the assertion checks in debug builds.
juce::RangedAudioParameter& parameterFor (KarvelonAudioProcessor& processor, const char* id)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    jassert (parameter != nullptr);
    return *parameter;
}

// Entry i matches gestureParameters[i] and gestureActive[i], so this order fixes which slot each
// ID owns, and its length must equal those arrays' size of 3.
const char* const gestureParameterIds[] { karvelon::ParameterIds::drive,
                                          karvelon::ParameterIds::mix,
                                          karvelon::ParameterIds::output };
} // namespace

// The attachments are built in the initialiser list, so each relay is bound to its parameter
// before createWebViewOptions takes the relays' options into the view.
KarvelonAudioProcessorEditor::KarvelonAudioProcessorEditor (KarvelonAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      processorRef (processorToEdit),
      modeAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::mode), modeRelay, nullptr),
      aTypeAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::aType), aTypeRelay, nullptr),
      cSensAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::cSens), cSensRelay, nullptr),
      driveAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::drive), driveRelay, nullptr),
      followAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::follow), followRelay, nullptr),
      mixAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::mix), mixRelay, nullptr),
      outputAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::output), outputRelay, nullptr),
      bypassAttachment (parameterFor (processorToEdit, karvelon::ParameterIds::bypass), bypassRelay, nullptr)
{
    // Resolves the three gesture parameters once, so gesture calls from the page need no lookup by
    // ID.
    for (size_t i = 0; i < gestureParameters.size(); ++i)
    {
        gestureParameters[i] = &parameterFor (processorToEdit, gestureParameterIds[i]);
        gestureActive[i] = false;
    }

    const auto options = createWebViewOptions();

    // When no view can be made, the label takes the editor's place and webComponent stays null,
    // which the timer, the relayout, resized, the destructor and getWebView all check.
    if (! platform::canCreateWebView (options))
    {
        runtimeMissingLabel.setText (runtimeMissingMessage(), juce::dontSendNotification);
        runtimeMissingLabel.setJustificationType (juce::Justification::centred);
        runtimeMissingLabel.setColour (juce::Label::textColourId, juce::Colour (messageTextArgb));
        addAndMakeVisible (runtimeMissingLabel);
    }
    else
    {
        // The guard holds its process-wide lock and the extended variable only until the end of
        // this block, covering the view's creation and both leftover notes; it exists only where
        // the backend reads that variable.
        std::optional<ScopedBrowserArguments> browserArguments;
        if (platform::backendTakesSwitchesAndDataFolder())
            browserArguments.emplace();
        webViewLeftovers.noteBeforeCreation();

        // The page-loaded callback holds a safe pointer, so a load reported after the editor has
        // gone does nothing.
        webComponent = std::make_unique<KarvelonWebBrowserComponent> (options, [safeThis = SafeEditor (this)]
        {
            if (safeThis != nullptr)
                safeThis->scheduleWebViewRelayout();
        });
        webViewLeftovers.noteAfterCreation();
        addAndMakeVisible (*webComponent);
        // Loads the resource provider's root, which the embedded resources answer with index.html.
        webComponent->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());
    }

    setResizable (true, true);
    setResizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    if (auto* boundsConstrainer = getConstrainer())
        boundsConstrainer->setFixedAspectRatio (aspectRatio);
    setSize (initialWidth, initialHeight);

    // The timer starts even without a web view; ticks are then still counted but nothing is sent.
    startTimer (telemetryIntervalMs);
}

// The timer stops first so no tick runs during teardown, and open gestures are closed so the host
// sees each begin matched. The writer processes are noted while the view still exists; the view is
// then destroyed before the leftovers tracker, which is declared earlier.
KarvelonAudioProcessorEditor::~KarvelonAudioProcessorEditor()
{
    stopTimer();
    endAllParameterGestures();
    if (webComponent != nullptr)
        webViewLeftovers.noteBeforeDestruction();
}

juce::WebBrowserComponent::Options KarvelonAudioProcessorEditor::createWebViewOptions()
{
    // The data folder is created only where the backend uses it; a failure to create it is
    // ignored.
    const auto userDataFolder = platform::roamingApplicationDataFolder()
                                    .getChildFile ("Dravo Audio")
                                    .getChildFile ("KARVELON")
                                    .getChildFile ("WebView2");
    if (platform::backendTakesSwitchesAndDataFolder())
    {
        [[maybe_unused]] const auto created = userDataFolder.createDirectory();
    }

    using Options = juce::WebBrowserComponent::Options;
    // Every native function answers through its completion; the two that touch the window or the
    // browser post to the message thread and answer "failed" when posting fails.
    return Options {}
        .withBackend (platform::webViewBackend())
        .withWinWebView2Options (Options::WinWebView2 {}
                                     .withUserDataFolder (userDataFolder)
                                     .withBackgroundColour (juce::Colour (backgroundArgb)))
        .withNativeIntegrationEnabled()
        .withOptionsFrom (modeRelay)
        .withOptionsFrom (driveRelay)
        .withOptionsFrom (followRelay)
        .withOptionsFrom (mixRelay)
        .withOptionsFrom (outputRelay)
        .withOptionsFrom (bypassRelay)
        .withOptionsFrom (aTypeRelay)
        .withOptionsFrom (cSensRelay)
        .withNativeFunction ("returnFocusToHost", [safeThis = SafeEditor (this)] (const juce::Array<juce::var>&, auto completion)
        {
            // Answers "ok" only when focus actually moved to the host window; "skipped" when the
            // editor is gone, has no peer, or focus was elsewhere.
            const auto posted = juce::MessageManager::callAsync ([safeThis, completion]
            {
                juce::String result ("skipped");

                if (safeThis != nullptr)
                    if (auto* peer = safeThis->getPeer())
                        if (platform::returnKeyboardFocusToHost (peer->getNativeHandle()) == platform::FocusHandBack::moved)
                            result = "ok";

                completion (result);
            });

            if (! posted)
                completion ("failed");
        })
        .withNativeFunction ("openSupportUrl", [safeThis = SafeEditor (this)] (const juce::Array<juce::var>&, auto completion)
        {
            // Answers "failed" if the editor has gone before the posted call runs, or if the
            // default browser could not be opened.
            const auto posted = juce::MessageManager::callAsync ([safeThis, completion]
            {
                if (safeThis == nullptr)
                {
                    completion ("failed");
                    return;
                }
                completion (supportUrl().launchInDefaultBrowser() ? "ok" : "failed");
            });

            if (! posted)
                completion ("failed");
        })
        .withNativeFunction ("beginGesture", gestureFunction (&KarvelonAudioProcessorEditor::beginParameterGesture))
        .withNativeFunction ("endGesture", gestureFunction (&KarvelonAudioProcessorEditor::endParameterGesture))
        .withResourceProvider ([] (const juce::String& path) { return getResource (path); });
}

// "beginGesture" and "endGesture" act within the call, so their parameter calls stay in order with
// the page's value changes; any name or argument answers "ok".
juce::WebBrowserComponent::NativeFunction KarvelonAudioProcessorEditor::gestureFunction (GestureAction action)
{
    // Answers an empty value, not "ok", when the editor has gone; an empty argument list does
    // nothing yet still answers "ok"; only the first argument is read, as a parameter ID.
    return [safeThis = SafeEditor (this), action] (const juce::Array<juce::var>& arguments, auto completion)
    {
        if (safeThis == nullptr)
        {
            completion ({});
            return;
        }
        if (! arguments.isEmpty())
            (safeThis.getComponent()->*action) (arguments.getReference (0).toString());
        completion ("ok");
    };
}

std::optional<juce::WebBrowserComponent::Resource> KarvelonAudioProcessorEditor::getResource (const juce::String& path)
{
    return karvelon::editor::getResource (path);
}

// Only an inactive slot with a matching ID begins a gesture, so unknown IDs do nothing and repeats
// are ignored. Example: begin("drive") twice, then end("drive") once, sends one begin and one end
// to the host.
void KarvelonAudioProcessorEditor::beginParameterGesture (const juce::String& parameterId)
{
    for (size_t i = 0; i < gestureParameters.size(); ++i)
    {
        if (parameterId == gestureParameterIds[i] && ! gestureActive[i])
        {
            gestureParameters[i]->beginChangeGesture();
            gestureActive[i] = true;
            return;
        }
    }
}

// An end without a matching begin is ignored, so the host never receives an unpaired end.
void KarvelonAudioProcessorEditor::endParameterGesture (const juce::String& parameterId)
{
    for (size_t i = 0; i < gestureParameters.size(); ++i)
    {
        if (parameterId == gestureParameterIds[i] && gestureActive[i])
        {
            gestureParameters[i]->endChangeGesture();
            gestureActive[i] = false;
            return;
        }
    }
}

// Ends each gesture still open, so the host is not left inside a gesture when the editor closes.
void KarvelonAudioProcessorEditor::endAllParameterGestures()
{
    for (size_t i = 0; i < gestureParameters.size(); ++i)
    {
        if (gestureActive[i])
        {
            gestureParameters[i]->endChangeGesture();
            gestureActive[i] = false;
        }
    }
}

// The tick is counted before the event is built, so the count advances even with no view; the
// event is sent only while the view is visible.
void KarvelonAudioProcessorEditor::timerCallback()
{
    ++telemetryTicks;
    const auto event = makeTelemetryEvent (processorRef);

    if (webComponent != nullptr)
        webComponent->emitEventIfBrowserIsVisible (telemetryEventId, event);
}

// Posted rather than run at once, so the relayout happens after the current host change has
// finished; the safe pointer drops it if the editor has gone.
void KarvelonAudioProcessorEditor::scheduleWebViewRelayout()
{
    juce::MessageManager::callAsync ([safeThis = SafeEditor (this)]
    {
        if (safeThis != nullptr)
            safeThis->relayoutWebView();
    });
}

void KarvelonAudioProcessorEditor::relayoutWebView()
{
    if (webComponent == nullptr)
        return;

    // Example: at 600x400 with the view already at 0,0,600,400, it is set to 599x400 and then back
    // to 600x400, forcing a relayout. With other bounds, the single final call already changes the
    // size; jmax keeps the temporary width at least 1.
    const auto width = getWidth();
    const auto height = getHeight();

    // WebKit and WebView2 do not always redraw after the host reparents or shows the window;
    // a one-pixel size change makes them lay the page out again.
    if (webComponent->getBounds() == juce::Rectangle<int> (0, 0, width, height))
        webComponent->setBounds (0, 0, juce::jmax (width - 1, 1), height);

    webComponent->setBounds (0, 0, width, height);
}

void KarvelonAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundArgb));
}

// The label is inset by messageInset on every side and clamped at zero, so a tiny window gives it
// an empty size rather than a negative one; it is sized whether or not it is shown.
void KarvelonAudioProcessorEditor::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (webComponent != nullptr)
        webComponent->setBounds (0, 0, width, height);

    runtimeMissingLabel.setBounds (messageInset, messageInset,
                                   juce::jmax (width - 2 * messageInset, 0),
                                   juce::jmax (height - 2 * messageInset, 0));
}

// Showing or hiding can leave the native view drawn at a stale layout, so a relayout is posted.
void KarvelonAudioProcessorEditor::visibilityChanged()
{
    scheduleWebViewRelayout();
}

// Reparenting by the host can leave the native view drawn at a stale layout, so a relayout is
// posted.
void KarvelonAudioProcessorEditor::parentHierarchyChanged()
{
    scheduleWebViewRelayout();
}

juce::WebBrowserComponent* KarvelonAudioProcessorEditor::getWebView() const noexcept
{
    return webComponent.get();
}
