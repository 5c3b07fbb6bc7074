# Runs OvrexLayoutDump at the 930 x 601 design size into OUT and checks what
# it wrote: a description of that size with components in it, and a PNG of
# that size.
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${TOOL}" "${OUT}" 930 601 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "OvrexLayoutDump failed (${rc})")
endif()

file(READ "${OUT}/layout.json" json)
string(JSON width GET "${json}" width)
string(JSON height GET "${json}" height)
string(JSON count LENGTH "${json}" components)
if(NOT width EQUAL 930 OR NOT height EQUAL 601 OR count EQUAL 0)
  message(FATAL_ERROR "layout.json describes ${width} x ${height} with ${count} components")
endif()

# The PNG signature, then the IHDR chunk's width and height (big-endian).
file(READ "${OUT}/window.png" header LIMIT 24 HEX)
string(SUBSTRING "${header}" 0 16 signature)
string(SUBSTRING "${header}" 32 8 pngWidth)
string(SUBSTRING "${header}" 40 8 pngHeight)
math(EXPR pngWidth "0x${pngWidth}")
math(EXPR pngHeight "0x${pngHeight}")
if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT pngWidth EQUAL 930 OR NOT pngHeight EQUAL 601)
  message(FATAL_ERROR "window.png is not a 930 x 601 PNG (${header})")
endif()
message(STATUS "${count} components at 930 x 601")
