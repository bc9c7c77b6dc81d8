#include "QuorvelWebView.h"
#include "QuorvelPlatformFolders.h"

bool QuorvelWebView::pageAboutToLoad (const juce::String& newURL)
{
    const auto root = getResourceProviderRoot();

    // No root (the page's server did not start) means no page: nothing may load.
    if (root.isEmpty())
        return false;

    // The root comes first: on some platforms it is itself an https address.
    if (newURL.startsWith (root))
        return true;

    if (newURL.startsWith ("https://"))
        launchQuorvelUrlInDefaultBrowser (newURL);

    return false;
}
