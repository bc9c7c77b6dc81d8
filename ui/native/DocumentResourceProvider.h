#pragma once

#include "QuorvelWebResource.h"

/** Hands the embedded document to the browser view: the whole packed HTML text, freshly
    copied, for "/" and "/index.html"; nothing for any other path. Called by the view on the
    message thread, once per resource request.
*/
extern const QuorvelWebResourceProvider documentResourceProvider;
