# cmake -DIN=<x.def> -DOUT=<copy> -P UndecoratedDef.cmake
# The x86_64 copy of a def that names __stdcall functions as on i686
# (Sleep@4 -> Sleep). C++ names of the Windows compiler (?...) and ordinals
# (" @3") are left as they are.
file(READ ${IN} text)
string(REGEX REPLACE "(\n[ \t]*[A-Za-z_][^ \t\n;=@?]*)@[0-9]+" "\\1" text "\n${text}")
string(SUBSTRING "${text}" 1 -1 text)
file(WRITE ${OUT} "${text}")
