// Compiled, not run: the audio side builds against JUCE's audio and core
// modules alone, so none of the engine's headers may bring in the graphics
// module, directly or through another header. StutterEngine.h reaches every
// part of the engine; the other two are included only by engine sources.
#include "engine/LaneMath.h"
#include "engine/StutterEngine.h"
#include "engine/TempoDivisionCalculator.h"

#if defined(JUCE_GRAPHICS_H_INCLUDED) || defined(JUCE_GUI_BASICS_H_INCLUDED)
    #error "an engine header includes the graphics module"
#endif
