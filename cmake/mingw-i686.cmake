# Cross-compiling for Windows with mingw-w64 (i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZV_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ZV_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZV_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${ZV_TRIPLE}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
