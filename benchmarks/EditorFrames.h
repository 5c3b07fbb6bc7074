#pragma once

namespace ovrex::bench
{

// Writes the editor's frames into folder and compares them with an earlier
// run's in reference (may be null); returns 0 when none differs.
int writeEditorFrames (const char* folder, const char* reference);

} // namespace ovrex::bench
