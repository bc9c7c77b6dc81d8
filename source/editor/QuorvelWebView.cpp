#include "QuorvelWebView.h"
#include "QuorvelPlatformFolders.h"

bool QuorvelWebView::pageAboutToLoad (const juce::String& newURL)
{
    // The root comes first: on some platforms it is itself an https address.
    if (newURL.startsWith (getResourceProviderRoot()))
        return true;

    if (newURL.startsWith ("https://"))
        launchQuorvelUrlInDefaultBrowser (newURL);

    return false;
}
