#pragma once

#include "editor/WebViewPlatform.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <optional>

class KarvelonAudioProcessor;
class KarvelonWebBrowserComponent;

// The editor window. Its whole face is a web view showing the embedded page; the relays and
// attachments keep the page's controls and the parameters in step, four native functions give
// the page gestures, the support link and focus return, and a timer feeds it the peak levels.
// Member order matters: relays are built before the web view and destroyed after it, and the
// attachments go first.
class KarvelonAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     private juce::Timer
{
public:
    explicit KarvelonAudioProcessorEditor (KarvelonAudioProcessor& processorToEdit);
    ~KarvelonAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    // For tests and hosts' diagnostics: the web view, or nullptr when the runtime is missing.
    juce::WebBrowserComponent* getWebView() const noexcept;
    const juce::Label& getRuntimeMissingLabel() const noexcept { return runtimeMissingLabel; }
    // The telemetry timer's interval, 0 while it is stopped.
    int getTelemetryIntervalMs() const noexcept { return getTimerInterval(); }
    // How many times the telemetry timer has ticked: each tick offers the page one event.
    uint64_t getTelemetryTickCount() const noexcept { return telemetryTicks; }

private:
    void timerCallback() override;

    juce::WebBrowserComponent::Options createWebViewOptions();
    void scheduleWebViewRelayout();
    void relayoutWebView();
    static std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

    using GestureAction = void (KarvelonAudioProcessorEditor::*) (const juce::String&);
    juce::WebBrowserComponent::NativeFunction gestureFunction (GestureAction action);

    void beginParameterGesture (const juce::String& parameterId);
    void endParameterGesture (const juce::String& parameterId);
    void endAllParameterGestures();

    KarvelonAudioProcessor& processorRef;

    juce::WebComboBoxRelay modeRelay { "mode" };
    juce::WebComboBoxRelay aTypeRelay { "aType" };
    juce::WebComboBoxRelay cSensRelay { "cSens" };
    juce::WebSliderRelay driveRelay { "drive" };
    juce::WebSliderRelay followRelay { "follow" };
    juce::WebSliderRelay mixRelay { "mix" };
    juce::WebSliderRelay outputRelay { "output" };
    juce::WebToggleButtonRelay bypassRelay { "bypass" };

    // Destroyed after the web view, so it removes what the view's helper left on disk.
    karvelon::editor::platform::WebViewLeftovers webViewLeftovers;
    std::unique_ptr<KarvelonWebBrowserComponent> webComponent;
    juce::Label runtimeMissingLabel;

    juce::WebComboBoxParameterAttachment modeAttachment, aTypeAttachment, cSensAttachment;
    juce::WebSliderParameterAttachment driveAttachment, followAttachment, mixAttachment, outputAttachment;
    juce::WebToggleButtonParameterAttachment bypassAttachment;

    // The parameters the page brackets with gestures of its own: drive, mix, output.
    std::array<juce::RangedAudioParameter*, 3> gestureParameters {};
    std::array<bool, 3> gestureActive {};

    uint64_t telemetryTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KarvelonAudioProcessorEditor)
};
