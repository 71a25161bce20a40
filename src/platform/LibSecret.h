#pragma once

// libsecret's header, safe beside Qt's: GLib's headers use names that Qt's
// keywords are macros of (signals, slots, emit), which a unity build or an
// earlier include may have defined. Only files that link libsecret include it.
#pragma push_macro("signals")
#pragma push_macro("slots")
#pragma push_macro("emit")
#undef signals
#undef slots
#undef emit
#include <libsecret/secret.h>
#pragma pop_macro("emit")
#pragma pop_macro("slots")
#pragma pop_macro("signals")
