#pragma once

namespace quorvel {

// Asserts (in builds with assertions) that the caller runs on the thread of the application
// object, where all app state lives. Does nothing before an application object exists.
void assertGuiThread();

}  // namespace quorvel
