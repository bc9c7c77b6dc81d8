// The browser view with its real helper program (GTK 3 and WebKitGTK) under a private
// display: pages load in the helper's window inside a JUCE window, every navigation the page
// makes is decided by the view, and the view's life (start, close, a helper that dies or
// cannot start) never holds up or ends the program.
#include "QuorvelBrowserAvailability.h"
#include "QuorvelBrowserComponent.h"
#include "TestMessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace
{
using namespace std::chrono_literals;

bool waitUntil (std::function<bool()> condition, int milliseconds = 20000)
{
    for (int waited = 0; waited < milliseconds; waited += 20)
    {
        bool met = false;
        onMessageThread ([&] { met = condition(); });

        if (met)
            return true;

        std::this_thread::sleep_for (20ms);
    }

    return false;
}

juce::StringArray childProcesses()
{
    juce::StringArray children;

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        children.addTokens (task.getChildFile ("children").loadFileAsString(), " ", "");

    children.removeEmptyStrings();
    return children;
}

// The pixels of the view, as it paints itself, that differ from its background (its corner,
// which the text never reaches): the text it shows in place of a page that cannot be shown.
int pixelsOffBackground (QuorvelBrowserComponent& view)
{
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    const auto background = image.getPixelAt (0, 0);
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getARGB() != background.getARGB();

    return count;
}

// What the page's side asked of the view and of its resource provider.
struct Record
{
    juce::StringArray served, navigations, newWindows;
};

// A view of a small site, shown in a window of its own as an editor is.
struct SiteView : QuorvelBrowserComponent
{
    SiteView (std::map<juce::String, juce::String> pages, std::shared_ptr<Record> r)
        : QuorvelBrowserComponent (Options().withNativeIntegrationEnabled().withResourceProvider (
              [pages, r] (const juce::String& path) -> std::optional<Resource>
              {
                  r->served.add (path);
                  const auto found = pages.find (path);

                  if (found == pages.end())
                      return std::nullopt;

                  const auto text = found->second.toStdString();
                  Resource resource { std::vector<std::byte> (text.size()), "text/html" };
                  std::memcpy (resource.data.data(), text.data(), text.size());
                  return resource;
              })),
          record (std::move (r))
    {
        setSize (400, 300);
        window.setUsingNativeTitleBar (true);
        window.setContentNonOwned (this, true);
        window.setVisible (true);
    }

    ~SiteView() override { window.clearContentComponent(); }

    bool pageAboutToLoad (const juce::String& url) override
    {
        record->navigations.add (url);
        return url.startsWith (getResourceProviderRoot());
    }

    void newWindowAttemptingToLoad (const juce::String& url) override { record->newWindows.add (url); }

    std::shared_ptr<Record> record;
    juce::DocumentWindow window { "site", juce::Colours::black, 0 };
};

const std::map<juce::String, juce::String> plainSite { { "/", "<html><body style='background:#123456'></body></html>" } };

// Opens a view of the site on the message thread, as an editor does, and goes to its root.
std::unique_ptr<SiteView> openSite (const std::map<juce::String, juce::String>& site, std::shared_ptr<Record> record)
{
    std::unique_ptr<SiteView> view;
    onMessageThread ([&]
    {
        view = std::make_unique<SiteView> (site, std::move (record));
        view->goToURL (view->getResourceProviderRoot());
    });
    return view;
}
} // namespace

TEST (BrowserView, EveryNavigationOfThePageIsDecidedByTheView)
{
    auto record = std::make_shared<Record>();

    // The first page tries to leave for another site, then moves on inside the root; the
    // second page is one link over the whole page that wants a new window.
    const std::map<juce::String, juce::String> site {
        { "/", "<html><body><script>"
               "setTimeout (function () { location.href = 'https://example.invalid/away'; }, 200);"
               "setTimeout (function () { location.href = 'second.html'; }, 1200);"
               "</script></body></html>" },
        { "/second.html", "<html><body style='margin:0'><a id='out' target='_blank' href='https://example.invalid/new'"
                          " style='display:block;width:100vw;height:100vh'>new</a></body></html>" } };

    auto view = openSite (site, record);

    ASSERT_TRUE (waitUntil ([&] { return record->served.contains ("/second.html"); }))
        << "asked: " << record->navigations.joinIntoString (" ").toStdString();

    juce::String root;
    onMessageThread ([&] { root = view->getResourceProviderRoot(); });
    EXPECT_EQ (record->navigations[0], root);
    EXPECT_TRUE (record->navigations.contains ("https://example.invalid/away"));
    EXPECT_TRUE (record->navigations.contains (root + "second.html"));
    EXPECT_FALSE (record->served.contains ("/away"));

    // A click on the link, as a person makes it: no window opens, and the view is told.
    juce::Rectangle<int> area;
    onMessageThread ([&] { area = view->getScreenBounds(); });
    std::this_thread::sleep_for (500ms);
    const auto click = "xdotool mousemove " + juce::String (area.getCentreX()) + " " + juce::String (area.getCentreY()) + " click 1";
    ASSERT_EQ (std::system (click.toRawUTF8()), 0);

    EXPECT_TRUE (waitUntil ([&] { return record->newWindows.size() == 1; }));
    EXPECT_EQ (record->newWindows[0], "https://example.invalid/new");
    EXPECT_FALSE (record->navigations.contains ("https://example.invalid/new"));

    onMessageThread ([&] { view.reset(); });
}

TEST (BrowserView, ClosingAtAnyMomentIsPromptAndLeavesNoHelper)
{
    juce::Random random (4711);
    double longestClose = 0;

    for (int cycle = 0; cycle < 15; ++cycle)
    {
        auto view = openSite (plainSite, std::make_shared<Record>());

        // Closed before the helper is up, while the page loads, or once it shows.
        std::this_thread::sleep_for (std::chrono::milliseconds (random.nextInt (1500)));

        double closeMs = 0;
        onMessageThread ([&]
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            view.reset();
            closeMs = juce::Time::getMillisecondCounterHiRes() - start;
        });

        longestClose = juce::jmax (longestClose, closeMs);
    }

    EXPECT_LT (longestClose, 250.0) << "closing a view held the message thread";
    EXPECT_TRUE (waitForClosedViews()) << "helpers of closed views never ended";
    EXPECT_TRUE (childProcesses().isEmpty()) << childProcesses().joinIntoString (" ");
}

TEST (BrowserView, AHelperThatDiesLeavesAMessageAndNoXErrorEndsTheProgram)
{
    auto record = std::make_shared<Record>();
    auto view = openSite (plainSite, record);

    ASSERT_TRUE (waitUntil ([&] { return record->served.contains ("/"); }));
    std::this_thread::sleep_for (300ms);

    const auto children = childProcesses();
    ASSERT_FALSE (children.isEmpty());

    // The view writes to the dead helper before it has heard that it died: the write must
    // fail, not raise SIGPIPE, which ends a host that leaves the signal at its default.
    const auto previousSigpipe = std::signal (SIGPIPE, SIG_DFL);

    onMessageThread ([&]
    {
        for (const auto& child : children)
            kill (child.getIntValue(), SIGKILL);

        // Dead means every thread of it has gone, and with them its end of the channels.
        const auto gone = [] (const juce::String& pid)
        {
            return juce::File ("/proc/" + pid + "/stat").loadFileAsString().contains (") Z ")
                   && juce::File ("/proc/" + pid + "/task").getNumberOfChildFiles (juce::File::findDirectories) <= 1;
        };

        for (const auto& child : children)
            for (int i = 0; i < 400 && ! gone (child); ++i)
                std::this_thread::sleep_for (5ms);

        for (int i = 0; i < 3; ++i)
            view->goToURL (view->getResourceProviderRoot());
    });

    std::signal (SIGPIPE, previousSigpipe);

    // JUCE still holds the dead helper's window: resizing asks the X server about it. The
    // X error that answers must not reach the default handler, which ends the process.
    for (int i = 0; i < 20; ++i)
    {
        onMessageThread ([&] { view->window.setSize (300 + i * 10, 200 + i * 5); });
        std::this_thread::sleep_for (20ms);
    }

    EXPECT_TRUE (waitUntil ([&] { return view->isBrowserUnavailable(); }));
    onMessageThread ([&]
    {
        EXPECT_EQ (view->getUnavailableMessage(), describeStoppedQuorvelWebViewHelper());
        EXPECT_GT (pixelsOffBackground (*view), 200) << "the message is not drawn";

        bool started = true;
        view->startFileDrag (juce::File ("/tmp/none.mid"), [&] (bool s) { started = s; });
        EXPECT_FALSE (started);
        view.reset();
    });
}

TEST (BrowserView, SaysWhatIsMissingWhenTheHelperCannotStart)
{
    const auto original = getQuorvelWebViewHelperProgram();
    const auto folder = juce::File::createTempFile ("helper");
    ASSERT_TRUE (folder.createDirectory());

    // The real helper, needing one more library than the system has: the system's loader
    // refuses to start it, as on a machine without WebKitGTK.
    const auto broken = folder.getChildFile (original.getFileName());
    ASSERT_TRUE (original.copyFileTo (broken));
    ASSERT_TRUE (broken.setExecutePermission (true));
    const auto patch = "patchelf --add-needed libquorvel-missing-webkit.so.37 '" + broken.getFullPathName() + "'";
    ASSERT_EQ (std::system (patch.toRawUTF8()), 0);

    struct Case { juce::File program; juce::String expected; };
    const std::vector<Case> cases { { broken, describeMissingQuorvelBrowserLibraries ({ "libquorvel-missing-webkit.so.37" }) },
                                    { folder.getChildFile ("absent"), describeMissingQuorvelWebViewHelper (folder.getChildFile ("absent")) } };

    for (const auto& c : cases)
    {
        setQuorvelWebViewHelperProgram (c.program);
        std::unique_ptr<SiteView> view;
        onMessageThread ([&] { view = std::make_unique<SiteView> (plainSite, std::make_shared<Record>()); });

        EXPECT_TRUE (waitUntil ([&] { return view->isBrowserUnavailable(); })) << c.program.getFullPathName();
        onMessageThread ([&]
        {
            EXPECT_EQ (view->getUnavailableMessage(), c.expected);
            EXPECT_GT (pixelsOffBackground (*view), 200) << "the message is not drawn";
            view.reset();
        });
    }

    EXPECT_TRUE (describeMissingQuorvelBrowserLibraries ({ "x" }).contains ("sudo apt install libgtk-3-0 libwebkit2gtk-4.0-37"));

    setQuorvelWebViewHelperProgram (original);
    folder.deleteRecursively();

    auto record = std::make_shared<Record>();
    auto view = openSite (plainSite, record);
    EXPECT_TRUE (waitUntil ([&] { return record->served.contains ("/"); }));
    onMessageThread ([&] { EXPECT_FALSE (view->isBrowserUnavailable()); view.reset(); });
}
