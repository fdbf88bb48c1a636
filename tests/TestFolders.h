// The folders of the checkout and of its build that the test programs (and some Windows benchmarks)
// read: absolute paths, with drive "Z:" (Wine's drive for /) on Windows builds. CMake writes them
// into one source file of each program in the build folder (zv_test_folders() in CMakeLists.txt),
// which defines those that program's files use; naming another fails at the link. The test files
// themselves then hold no path of the checkout, so that a clone at another path reuses their
// compiler cache entries.
#pragma once

namespace zv_test_folders {
extern const char fixtures[];                 // tests/fixtures: the frozen fixtures
extern const char shaders[];                  // <build>/shaders: the programs the shader packs hold
extern const char sound_data[];               // <build>/sound-data: cmake/SoundTestData.cmake
extern const char test_images[];              // the image libraries' test images (scripts/deps.sh)
extern const char image_data[];               // <build>/image-data: cmake/ImageTestData.cmake
extern const char zip_data[];                 // <build>/zip-data: cmake/ZipTestData.cmake
extern const char demo[];                     // demo
extern const char test_games[];               // tests/games
extern const char demo_sounds[];              // <build>/demo-sounds: the demo's sounds
extern const char conformance[];              // tests/conformance
extern const char conformance_artifacts[];    // <build>/conformance-artifacts: the captures
extern const char midi_stand_in[];            // the MIDI player stand-in DLL's folder
extern const char live2d_stand_in[];          // the Cubism Core stand-in DLL's folder
extern const char live2d_partial_stand_in[];  // the one without the first two entry points
} // namespace zv_test_folders

#define ZV_FIXTURE_DIR zv_test_folders::fixtures
#define ZV_SOUND_DATA_DIR zv_test_folders::sound_data
#define ZV_TEST_IMAGE_DIR zv_test_folders::test_images
#define ZV_IMAGE_DATA_DIR zv_test_folders::image_data
#define ZV_ZIP_DATA_DIR zv_test_folders::zip_data
#define ZV_DEMO_DIR zv_test_folders::demo
#define ZV_TEST_GAMES_DIR zv_test_folders::test_games
#define ZV_DEMO_SOUND_DIR zv_test_folders::demo_sounds
#define ZV_CONFORMANCE_DIR zv_test_folders::conformance
#define ZV_CONFORMANCE_ARTIFACTS zv_test_folders::conformance_artifacts
#define ZV_MIDI_STAND_IN_DIR zv_test_folders::midi_stand_in
#define ZV_LIVE2D_STAND_IN_DIR zv_test_folders::live2d_stand_in
#define ZV_LIVE2D_PARTIAL_STAND_IN_DIR zv_test_folders::live2d_partial_stand_in
#ifdef _WIN32
// Only the Windows builds build the shader packs.
#define ZV_SHADER_DIR zv_test_folders::shaders
#endif
