#include "tests/editor/EditorFixture.h"

#include <X11/Xlib.h>

namespace karvelon::test
{
namespace
{

// A host's window with the editor embedded in it, as plug-in hosts show editors, and another
// window that may hold the keyboard focus instead.
class FocusReturnTest : public EditorWindowTest
{
protected:
    juce::Component hostWindow, otherWindow;
    Display* display = nullptr;

    void SetUp() override
    {
        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        for (auto* window : { &hostWindow, &otherWindow })
        {
            window->setSize (800, 500);
            window->addToDesktop (0);
            window->setVisible (true);
        }
        openEditor();
        ASSERT_NE (editor->getWebView(), nullptr);
        editor->addToDesktop (0, hostWindow.getPeer()->getNativeHandle());
        editor->setVisible (true);
        ASSERT_TRUE (waitForScript (pageLoadedCondition(), 20000));
        evaluate ("import('./juce-frontend.js').then(m => { window.frontEnd = m; }); true");
        ASSERT_TRUE (waitForScript ("window.frontEnd !== undefined", 10000));
    }

    void TearDown() override
    {
        closeEditor();
        if (display != nullptr)
            XCloseDisplay (display);
    }

    static Window windowOf (juce::Component& c) { return (Window) (juce::pointer_sized_uint) c.getPeer()->getNativeHandle(); }

    void focus (Window window)
    {
        XSetInputFocus (display, window, RevertToParent, CurrentTime);
        XSync (display, False);
    }

    // The last viewable window found going down the first viewable child at each level.
    Window deepestViewableWindowBelow (Window window)
    {
        for (;;)
        {
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                return window;
            Window next = None;
            for (unsigned int i = count; i > 0 && next == None; --i)
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (display, children[i - 1], &attributes) != 0 && attributes.map_state == IsViewable)
                    next = children[i - 1];
            }
            if (children != nullptr)
                XFree (children);
            if (next == None)
                return window;
            window = next;
        }
    }

    Window focusedWindow()
    {
        Window focused = None;
        int revertTo = 0;
        XGetInputFocus (display, &focused, &revertTo);
        return focused;
    }
};

TEST_F (FocusReturnTest, FocusInsideTheEditorGoesToTheHostWindow)
{
    focus (windowOf (*editor));
    ASSERT_EQ (focusedWindow(), windowOf (*editor));

    EXPECT_EQ (callNative ("returnFocusToHost", "'ignored'"), "ok");
    EXPECT_EQ (focusedWindow(), windowOf (hostWindow));
}

// After any click on the page the focus is in the web view's own window, which its helper process
// made inside the editor's: the case that matters.
TEST_F (FocusReturnTest, FocusInTheWebViewsOwnWindowGoesToTheHostWindow)
{
    // The web view's window, embedded by its helper somewhere below the editor's.
    Window webViewWindow = None;
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        webViewWindow = deepestViewableWindowBelow (windowOf (*editor));
        return webViewWindow != None && webViewWindow != windowOf (*editor);
    }, 10000)) << "the web view's window is not inside the editor's";

    focus (webViewWindow);
    ASSERT_EQ (focusedWindow(), webViewWindow);

    EXPECT_EQ (callNative ("returnFocusToHost"), "ok");
    EXPECT_EQ (focusedWindow(), windowOf (hostWindow));
}

TEST_F (FocusReturnTest, FocusElsewhereIsLeftAlone)
{
    focus (windowOf (otherWindow));

    EXPECT_EQ (callNative ("returnFocusToHost"), "skipped");
    EXPECT_EQ (focusedWindow(), windowOf (otherWindow));
}

} // namespace
} // namespace karvelon::test
