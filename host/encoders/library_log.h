// The host's encoders sit over libavcodec, whose log lines ("[aac @ 0x...]
// ...") are its own notes, not messages for the host's user: what a user
// must know comes back as a result code and the host's own words.
#pragma once

namespace host {

// Drops every libavcodec log line from here on (once per process; any
// thread).
void SilenceLibraryLog();

}  // namespace host
