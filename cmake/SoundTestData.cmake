# Ogg Vorbis and Opus files for the sound tests, made at build time by Debian's oggenc and opusenc
# (packages vorbis-tools and opus-tools, scripts/setup.sh) from WAVE files of the project's writer
# (tools/wavegen over tools/lib/WaveWriter). The files land in ${ZV_SOUND_DATA_DIR}; the tests
# report a missing file, and the tool that makes it, as a failure.
#
# The cross builds compile wavegen for the build machine with its own C++ compiler (the writer
# uses the standard library only).
set(ZV_SOUND_DATA_DIR ${CMAKE_BINARY_DIR}/sound-data)
find_program(ZV_OGGENC oggenc)
find_program(ZV_OPUSENC opusenc)

if(ZV_WINDOWS)
  find_program(ZV_HOST_CXX NAMES c++ g++ clang++)
  set(zv_wavegen ${CMAKE_BINARY_DIR}/host/wavegen)
  add_custom_command(
    OUTPUT ${zv_wavegen}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${ZV_HOST_CXX} -std=c++17 -O2 -I${CMAKE_SOURCE_DIR}/tools/lib ${CMAKE_SOURCE_DIR}/tools/wavegen/WaveGen.cpp
            ${CMAKE_SOURCE_DIR}/tools/lib/WaveWriter.cpp -o ${zv_wavegen}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/wavegen/WaveGen.cpp ${CMAKE_SOURCE_DIR}/tools/lib/WaveWriter.cpp
            ${CMAKE_SOURCE_DIR}/tools/lib/WaveWriter.h
    COMMENT "Building wavegen for the build machine")
  set(zv_wavegen_dep ${zv_wavegen})
else()
  set(zv_wavegen $<TARGET_FILE:wavegen>)
  set(zv_wavegen_dep wavegen)
endif()

set(zv_sound_files)
# zv_sound_file(<name> <encoder> "<wavegen arguments>" "<encoder arguments>")
function(zv_sound_file name encoder wave_args encoder_args)
  set(out ${ZV_SOUND_DATA_DIR}/${name})
  set(wav ${ZV_SOUND_DATA_DIR}/${name}.wav)
  separate_arguments(wave_list UNIX_COMMAND "${wave_args}")
  separate_arguments(encoder_list UNIX_COMMAND "${encoder_args}")
  if(encoder STREQUAL "oggenc")
    set(encode ${ZV_OGGENC} -Q ${encoder_list} -o ${out} ${wav})
  else()
    set(encode ${ZV_OPUSENC} --quiet ${encoder_list} ${wav} ${out})
  endif()
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZV_SOUND_DATA_DIR}
    COMMAND ${zv_wavegen} ${wav} ${wave_list}
    COMMAND ${encode}
    COMMAND ${CMAKE_COMMAND} -E remove ${wav}
    DEPENDS ${zv_wavegen_dep}
    COMMENT "Making the sound test file ${name}"
    VERBATIM)
  set(zv_sound_files ${zv_sound_files} ${out} PARENT_SCOPE)
endfunction()

if(ZV_OGGENC)
  zv_sound_file(vorbis-stereo.ogg oggenc "--channels 2 --rate 44100 --frames 220500 --seed 1"
                "-q 3 -c LOOPSTART=44100 -c LOOPLENGTH=88200")
  zv_sound_file(vorbis-mono.ogg oggenc "--channels 1 --rate 22050 --frames 33075 --seed 2" "-q 1 -c LOOPSTART=1000")
  # Half a second of silence, a second of a 400 Hz tone that the tags loop, half a second of silence.
  zv_sound_file(vorbis-looped-tone.ogg oggenc "--channels 2 --rate 44100 --frames 88200 --tone 400 --tone-range 22050 66150"
                "-q 4 -c LOOPSTART=22050 -c LOOPLENGTH=44100")
  zv_sound_file(vorbis-lowercase.ogg oggenc "--channels 1 --rate 8000 --frames 4000 --seed 3"
                "-q 0 -c loopstart=10 -c looplength=20")
  # The Ogg file of the table of sound files as games ship them (tests/unit/SoundFileCases.h): a
  # quarter second of silence and the test signal (a tone would fit on one page), two seconds on
  # several pages.
  zv_sound_file(signal.ogg oggenc "--channels 1 --rate 44100 --frames 88200 --seed 12 --tone-range 11025 88200" "-q 2")
else()
  message(STATUS "oggenc not found (package vorbis-tools): the Ogg Vorbis sound tests will fail")
endif()
if(ZV_OPUSENC)
  zv_sound_file(opus-stereo.opus opusenc "--channels 2 --rate 44100 --frames 88200 --seed 4"
                "--bitrate 96 --max-delay 100")
  zv_sound_file(opus-mono.opus opusenc "--channels 1 --rate 16000 --frames 16000 --seed 5" "--bitrate 24")
else()
  message(STATUS "opusenc not found (package opus-tools): the Opus sound tests will fail")
endif()

# The platform decoders' files: IMA ADPCM made by sox and MP3 made by lame from wavegen's signal,
# each with its reference decode as raw 16-bit PCM (sox for ADPCM; libmpg123 through the project's
# mp3decode for MP3, of every frame and, in <name>.gapless.raw, without the encoder's delay and
# padding). The cross builds compile mp3decode for the build machine like wavegen.
find_program(ZV_SOX sox)
find_program(ZV_LAME lame)
if(ZV_WINDOWS)
  set(zv_mp3decode ${CMAKE_BINARY_DIR}/host/mp3decode)
  add_custom_command(
    OUTPUT ${zv_mp3decode}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${ZV_HOST_CXX} -std=c++17 -O2 ${CMAKE_SOURCE_DIR}/tools/mp3decode/Mp3Decode.cpp -lmpg123 -o ${zv_mp3decode}
    DEPENDS ${CMAKE_SOURCE_DIR}/tools/mp3decode/Mp3Decode.cpp
    COMMENT "Building mp3decode for the build machine")
  set(zv_mp3decode_dep ${zv_mp3decode})
else()
  set(zv_mp3decode $<TARGET_FILE:mp3decode>)
  set(zv_mp3decode_dep mp3decode)
endif()
# zv_platform_sound(<name> "<wavegen arguments>" <sox|lame> "<encoder arguments>")
function(zv_platform_sound name wave_args encoder encoder_args)
  set(out ${ZV_SOUND_DATA_DIR}/${name})
  set(wav ${ZV_SOUND_DATA_DIR}/${name}.source.wav)
  separate_arguments(wave_list UNIX_COMMAND "${wave_args}")
  separate_arguments(encoder_list UNIX_COMMAND "${encoder_args}")
  if(encoder STREQUAL "sox")
    set(encode ${ZV_SOX} -V1 ${wav} ${encoder_list} ${out})
    set(reference ${ZV_SOX} -V1 ${out} -t raw -e signed-integer -b 16 ${out}.raw)
    set(second_reference ${CMAKE_COMMAND} -E true)
    set(reference_dep)
  else()
    set(encode ${ZV_LAME} --quiet ${encoder_list} ${wav} ${out})
    set(reference ${zv_mp3decode} ${out} ${out}.raw)
    set(second_reference ${zv_mp3decode} ${out} ${out}.gapless.raw --gapless)
    set(reference_dep ${zv_mp3decode_dep})
  endif()
  add_custom_command(
    OUTPUT ${out} ${out}.raw
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZV_SOUND_DATA_DIR}
    COMMAND ${zv_wavegen} ${wav} ${wave_list}
    COMMAND ${encode}
    COMMAND ${reference}
    COMMAND ${second_reference}
    COMMAND ${CMAKE_COMMAND} -E remove ${wav}
    DEPENDS ${zv_wavegen_dep} ${reference_dep}
    COMMENT "Making the sound test file ${name}"
    VERBATIM)
  set(zv_sound_files ${zv_sound_files} ${out} ${out}.raw PARENT_SCOPE)
endfunction()
if(ZV_SOX AND ZV_LAME)
  zv_platform_sound(ima-adpcm.wav "--channels 2 --rate 44100 --frames 132300 --seed 7" sox "-e ima-adpcm")
  zv_platform_sound(mp3-stereo44.mp3 "--channels 2 --rate 44100 --frames 132300 --seed 8" lame "-b 128")
  zv_platform_sound(mp3-mono22.mp3 "--channels 1 --rate 22050 --frames 66150 --seed 9" lame
                    "-b 48 --tt Zevud --add-id3v2")
  zv_platform_sound(mp3-mono11.mp3 "--channels 1 --rate 11025 --frames 33075 --seed 10" lame "-b 24")
  # The MP3 files of the table of sound files as games ship them (tests/unit/SoundFileCases.h): a
  # quarter second of silence and a 600 Hz tone, and the tone alone to join after it, each with
  # lame's ID3v2 and ID3v1 tags; and the first one at 22,050 Hz with a 900 Hz tone, to join before
  # the second (the tones tell which part plays).
  zv_platform_sound(tone-a.mp3 "--channels 1 --rate 44100 --frames 44100 --tone 600 --tone-range 11025 44100" lame
                    "-b 96 --tt A --add-id3v2")
  zv_platform_sound(tone-b.mp3 "--channels 1 --rate 44100 --frames 44100 --tone 600" lame "-b 96 --tt B --add-id3v2")
  zv_platform_sound(tone-a22k.mp3 "--channels 1 --rate 22050 --frames 22050 --tone 900 --tone-range 5512 22050" lame
                    "-b 48 --tt A22 --add-id3v2")
else()
  message(STATUS "sox or lame not found: the platform decoder tests will fail")
endif()
# The demo game's BGM and sound effect ("sounds" of demo/demo.json), made as scripts/run-demo.sh
# makes them, for the program test that plays the demo: into ${ZV_DEMO_SOUND_DIR}.
set(ZV_DEMO_SOUND_DIR ${CMAKE_BINARY_DIR}/demo-sounds)
find_program(ZV_PYTHON3 python3)
if(ZV_OGGENC AND ZV_PYTHON3)
  add_custom_command(
    OUTPUT ${ZV_DEMO_SOUND_DIR}.made
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${ZV_DEMO_SOUND_DIR}
    COMMAND ${ZV_PYTHON3} ${CMAKE_SOURCE_DIR}/scripts/make-game-sounds.py ${CMAKE_SOURCE_DIR}/demo/demo.json
            ${ZV_DEMO_SOUND_DIR} ${zv_wavegen}
    COMMAND ${CMAKE_COMMAND} -E touch ${ZV_DEMO_SOUND_DIR}.made
    DEPENDS ${zv_wavegen_dep} ${CMAKE_SOURCE_DIR}/demo/demo.json ${CMAKE_SOURCE_DIR}/scripts/make-game-sounds.py
    COMMENT "Making the demo game's sounds"
    VERBATIM)
  list(APPEND zv_sound_files ${ZV_DEMO_SOUND_DIR}.made)
else()
  message(STATUS "oggenc or python3 not found: the program test of the demo will fail")
endif()
add_custom_target(sound_test_data ALL DEPENDS ${zv_sound_files})
