// The host services the test program exports: the stand-in host's table
// and music-file test, with controls that the shipped hosts do not carry.
#pragma once

namespace itdb::test {

// The next KORUSzHashAlloc returns no table.
void FailNextTableAlloc();

// From now on KORUSzHashSetValue calls are counted from 1 and the one
// numbered count fails (stores nothing, returns -1); 0 lets every one
// succeed.
void FailTableInsertAfter(unsigned long count);

// How many times BlMAVOIndexIsMusicFile has been asked so far.
unsigned long MusicTestCalls();

// Called before each answer of BlMAVOIndexIsMusicFile (null: none), which
// the export asks while it writes a file: a look into a save under way.
void OnMusicTest(void (*hook)(void *context), void *context);

}  // namespace itdb::test
