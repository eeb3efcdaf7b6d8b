#pragma once

#include "editor/KarvelonAudioProcessorEditor.h"
#include "processor/KarvelonAudioProcessor.h"
#include "tests/editor/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>

namespace karvelon::test
{

// A processor with its editor open in a real window, and a way to run script in the editor's
// page through the real web view.
class EditorWindowTest : public ::testing::Test
{
protected:
    KarvelonAudioProcessor processor;
    std::unique_ptr<KarvelonAudioProcessorEditor> editor;

    void TearDown() override { closeEditor(); }

    void openEditor()
    {
        editor.reset (dynamic_cast<KarvelonAudioProcessorEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void closeEditor()
    {
        editor.reset();
        runMessageLoopFor (50);
    }

    // Opens the editor as a top-level window and waits until its page and JUCE's front-end script
    // have loaded; the script's module is then reachable from evaluated code as window.frontEnd.
    void openEditorWithPage()
    {
        openEditor();
        ASSERT_NE (editor->getWebView(), nullptr) << "a web view, not the runtime-missing message";
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        ASSERT_TRUE (waitForScript (pageLoadedCondition(), 20000))
            << "the page did not load";
        evaluate ("import('./juce-frontend.js').then(m => { window.frontEnd = m; }, e => { window.frontEnd = null; window.importError = String(e); }); true");
        ASSERT_TRUE (waitForScript ("window.frontEnd !== undefined", 10000));
        ASSERT_TRUE (evaluate ("window.frontEnd !== null").equals (true)) << evaluate ("window.importError").toString();
    }

    // JUCE's bridge script runs in every document, the blank one shown before navigation too, so
    // the page counts as loaded once the document at the resource root has finished.
    static juce::String pageLoadedCondition()
    {
        return "location.href.startsWith(" + juce::JSON::toString (juce::WebBrowserComponent::getResourceProviderRoot())
             + ") && document.readyState === 'complete' && typeof window.__JUCE__ === 'object'";
    }

    // Runs script in the page and returns its value (void when it failed or timed out).
    juce::var evaluate (const juce::String& script, int timeoutMs = 5000)
    {
        bool done = false;
        juce::var value;
        editor->getWebView()->evaluateJavascript (script, [&] (juce::WebBrowserComponent::EvaluationResult result)
        {
            if (const auto* v = result.getResult())
                value = *v;
            done = true;
        });
        runMessageLoopUntil ([&] { return done; }, timeoutMs);
        return value;
    }

    bool waitForScript (const juce::String& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            if (evaluate ("Boolean(" + condition + ")", 1000).equals (true))
                return true;
            runMessageLoopFor (20);
        }
        return false;
    }

    // Calls one of the editor's native functions from the page and waits for its answer.
    juce::var callNative (const juce::String& name, const juce::String& argumentList = {})
    {
        evaluate ("window.nativeAnswer = undefined; window.frontEnd.getNativeFunction('" + name + "')(" + argumentList
                  + ").then(r => { window.nativeAnswer = (r === undefined ? null : r); }); true");
        waitForScript ("window.nativeAnswer !== undefined", 5000);
        return evaluate ("window.nativeAnswer");
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor.valueTreeState.getParameter (id); }
};

} // namespace karvelon::test
