// Export decoration of the platform stand-in library.  libbrisk_platform.so
// is shared by the host and the plug-in, which is built with hidden
// visibility; everything it offers is marked so that both sides bind to the
// one copy.
#pragma once

#define BRISK_PLATFORM_API __attribute__((visibility("default")))
