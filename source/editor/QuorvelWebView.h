#pragma once

#include "QuorvelBrowserComponent.h"

/** The editor's browser view: keeps navigation inside the embedded document and hands
    https links outside it to the system's default browser.
*/
class QuorvelWebView : public QuorvelBrowserComponent
{
public:
    using QuorvelBrowserComponent::QuorvelBrowserComponent;

    /** Called before every navigation: the document's own addresses load; any other https
        address opens in the default browser instead; everything else is refused.
    */
    bool pageAboutToLoad (const juce::String& newURL) override;
};
