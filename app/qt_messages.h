#pragma once

namespace ostvale::app {

// Keeps Qt's complaint about a missing desktop session off standard error,
// which carries the program's own lines; every other message of Qt goes on
// to Qt's own handler. Call before any Qt object exists.
void keepSessionNoiseOffStandardError();

}  // namespace ostvale::app
