#pragma once

namespace quorvel {

// Checks the whole recognition path of the built app the way the app drives it: starts the
// engine through the app's launcher, warms it up, transcribes the check recording
// (SelfTestRecording) one-shot and as a stream of 0.5 s blocks, and prints the engine's facts,
// both texts and their timings. Returns 0 when both texts are its sentence, 1 when not, and 2 when
// the check could not run. Without a recording (a model set that brings none) it returns 0 when
// the engine answers a second of silence. Needs no window; blocks until done.
int runEngineSelfTest();

}  // namespace quorvel
